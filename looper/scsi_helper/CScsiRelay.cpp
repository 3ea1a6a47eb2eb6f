/*
 * Runs the helper's side of a session as a loop: decode one request, check it, act on it, answer
 * it. The open request fills the session's node, and commands are then checked against the page
 * size of the model found there. Whether node.fd is negative is what tells the time before the
 * open from the time after it.
 */
#include "scsi_helper/CScsiRelay.h"

#include "device/LooperModels.h"

namespace
{
bool send_reply(int fd, const SRelayReply& reply)
{
    const std::vector<uint8_t> bytes = encode_reply(reply);
    return write_all(fd, bytes.data(), bytes.size());
}

ERelayReason refuse(int fd, ERelayReason reason)
{
    SRelayReply reply;
    reply.status = RELAY_STATUS_REFUSED;
    reply.reason = reason;
    send_reply(fd, reply); // the session ends either way
    return reason;
}
} // namespace

ERelayReason CScsiRelay::serve(const FRelayRead& read, int fdOut)
{
    // Closes the node however the session ends.
    struct SNodeCloser
    {
        CScsiSystem& system;
        SPedalNode node;
        ~SNodeCloser() { system.close_fd(node.fd); }
    } open{m_system, SPedalNode()};
    // A reference, so the fd that open_pedal_node stores is the one the closer sees. Until then it
    // is -1, which close_fd ignores.
    SPedalNode& node = open.node;
    std::vector<uint8_t> incoming;

    for (;;)
    {
        SRelayRequest request;
        switch (decode_request(read, request))
        {
        case RELAY_END:
            return RELAY_REASON_NONE;
        case RELAY_TRUNCATED:
            return refuse(fdOut, RELAY_REASON_TRUNCATED);
        case RELAY_MALFORMED:
            return refuse(fdOut, RELAY_REASON_MALFORMED);
        case RELAY_DECODED:
            break;
        }

        if (request.kind == RELAY_OPEN)
        {
            if (node.fd >= 0)
                return refuse(fdOut, RELAY_REASON_ALREADY_OPEN);
            const ERelayReason reason = open_pedal_node(m_system, request.path, node);
            if (reason != RELAY_REASON_NONE)
                return refuse(fdOut, reason);
            if (!send_reply(fdOut, SRelayReply()))
                return RELAY_REASON_NONE;
            continue;
        }

        if (node.fd < 0)
            return refuse(fdOut, RELAY_REASON_NOT_OPEN);
        const ERelayReason reason = check_relay_command(request, looper_model(node.model).pageSize);
        if (reason != RELAY_REASON_NONE)
            return refuse(fdOut, reason);

        uint8_t* data = request.data.data();
        if (request.direction == SCSI_DIRECTION_IN)
        {
            // Zero filled, so bytes the device leaves out of a short transfer reach the reply as
            // zeros, not as data of an earlier command.
            incoming.assign(request.dataLength, 0);
            data = incoming.data();
        }
        const SScsiResult result =
            send_scsi_command(m_system, node.fd, request.cdb, request.cdbLength, request.direction,
                              data, request.dataLength, SCSI_VENDOR_TIMEOUT_MS);
        SRelayReply reply;
        // This stays 0 when the kernel took the command but the device faulted it, so only status
        // tells that case from success.
        reply.error = result.error;
        if (result.error != 0 || !result.good)
            reply.status = RELAY_STATUS_FAILED;
        else if (request.direction == SCSI_DIRECTION_IN)
            reply.data.swap(incoming);
        if (!send_reply(fdOut, reply))
            return RELAY_REASON_NONE;
    }
}
