/*
 * Turns requests and replies into bytes and back, and moves those bytes over descriptors. The
 * decoders pull from an FRelayRead, so the same code serves memory and descriptors, and they take
 * a short read as the end of the input: clean if nothing of the message had arrived, truncated
 * otherwise. Encoders and decoders must agree on field order and width, so a change to one needs
 * the same change in its partner.
 */
#include "scsi_helper/RelayProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Indexed by ERelayReason, so the order must follow the enum. A reason added there without a text
// here would leave a null pointer at the end of the table.
const char* const REASON_TEXTS[RELAY_REASON_COUNT] = {
    "no reason",
    "malformed request",
    "request cut short",
    "command before the device was opened",
    "device already opened",
    "command block of the wrong length",
    "not one of the pedal's commands",
    "data in the wrong direction for the command",
    "transfer length the command never has",
    "device path is not an absolute path",
    "no such device",
    "the user cannot open the device for reading and writing",
    "not a SCSI disk or SCSI generic device",
    "the device changed while it was opened",
    "the device does not answer INQUIRY",
    "the device is not a looper pedal",
};

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit.
uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Zero bytes succeed without calling the reader, so a message with no data does not touch the
// input.
bool read_exact(const FRelayRead& read, uint8_t* buffer, size_t n)
{
    return n == 0 || read(buffer, n) == n;
}
} // namespace

const char* relay_reason_text(ERelayReason reason)
{
    return reason < RELAY_REASON_COUNT ? REASON_TEXTS[reason] : "unknown reason";
}

ERelayDecode decode_request(const FRelayRead& read, SRelayRequest& request)
{
    request = SRelayRequest();
    uint8_t kind = 0;
    // The one place where a missing byte is a clean end; once the kind is read, running out of
    // input means truncation.
    if (read(&kind, 1) != 1)
        return RELAY_END;
    if (kind == RELAY_OPEN)
    {
        request.kind = RELAY_OPEN;
        uint8_t length[2];
        if (!read_exact(read, length, 2))
            return RELAY_TRUNCATED;
        const uint16_t n = uint16_t(length[0] | length[1] << 8);
        // Checked before the resize, so the buffer is at most RELAY_MAX_PATH bytes and
        // &request.path[0] points at real storage.
        if (n == 0 || n > RELAY_MAX_PATH)
            return RELAY_MALFORMED;
        request.path.resize(n);
        if (!read_exact(read, reinterpret_cast<uint8_t*>(&request.path[0]), n))
            return RELAY_TRUNCATED;
        // The system calls take the path as a C string and would stop at an embedded NUL, using a
        // shorter path than the one received.
        if (request.path.find('\0') != std::string::npos)
            return RELAY_MALFORMED;
        return RELAY_DECODED;
    }
    if (kind != RELAY_COMMAND)
        return RELAY_MALFORMED;
    request.kind = RELAY_COMMAND;
    if (!read_exact(read, &request.cdbLength, 1))
        return RELAY_TRUNCATED;
    if (request.cdbLength == 0 || request.cdbLength > RELAY_MAX_CDB)
        return RELAY_MALFORMED;
    // One direction byte followed by the four bytes of the data length.
    uint8_t tail[5];
    if (!read_exact(read, request.cdb, request.cdbLength) || !read_exact(read, tail, 5))
        return RELAY_TRUNCATED;
    if (tail[0] > SCSI_DIRECTION_OUT)
        return RELAY_MALFORMED;
    request.direction = EScsiDirection(tail[0]);
    request.dataLength = get32(tail + 1);
    if (request.dataLength > RELAY_MAX_DATA)
        return RELAY_MALFORMED;
    // For the other directions dataLength is only the size asked for and no data follows, so the
    // next byte read is the kind of the next request.
    if (request.direction == SCSI_DIRECTION_OUT)
    {
        request.data.resize(request.dataLength);
        if (!read_exact(read, request.data.data(), request.dataLength))
            return RELAY_TRUNCATED;
    }
    return RELAY_DECODED;
}

ERelayDecode decode_reply(const FRelayRead& read, uint32_t maxData, SRelayReply& reply)
{
    reply = SRelayReply();
    // Status, reason, error and data length: 1 + 1 + 4 + 4 bytes.
    uint8_t head[10];
    const size_t got = read(head, sizeof(head));
    if (got == 0)
        return RELAY_END;
    if (got != sizeof(head))
        return RELAY_TRUNCATED;
    if (head[0] > RELAY_STATUS_REFUSED || head[1] >= RELAY_REASON_COUNT)
        return RELAY_MALFORMED;
    reply.status = ERelayStatus(head[0]);
    reply.reason = ERelayReason(head[1]);
    // The error travels as its 32-bit pattern: -5 is sent as 0xFFFFFFFB and becomes -5 again here.
    reply.error = int32_t(get32(head + 2));
    const uint32_t length = get32(head + 6);
    if (length > maxData || length > RELAY_MAX_DATA)
        return RELAY_MALFORMED;
    reply.data.resize(length);
    if (!read_exact(read, reply.data.data(), length))
        return RELAY_TRUNCATED;
    return RELAY_DECODED;
}

// Applies the same limits as decode_request, so what it encodes is not refused as malformed on the
// other side. For direction out, the data must also be exactly dataLength bytes, or the reader
// would lose its place in the stream.
bool encode_request(const SRelayRequest& request, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (request.kind == RELAY_OPEN)
    {
        if (request.path.empty() || request.path.size() > RELAY_MAX_PATH ||
            request.path.find('\0') != std::string::npos)
            return false;
        bytes.push_back(RELAY_OPEN);
        put16(bytes, uint16_t(request.path.size()));
        bytes.insert(bytes.end(), request.path.begin(), request.path.end());
        return true;
    }
    if (request.kind != RELAY_COMMAND || request.cdbLength == 0 ||
        request.cdbLength > RELAY_MAX_CDB || request.direction > SCSI_DIRECTION_OUT ||
        request.dataLength > RELAY_MAX_DATA ||
        (request.direction == SCSI_DIRECTION_OUT && request.data.size() != request.dataLength))
        return false;
    bytes.push_back(RELAY_COMMAND);
    bytes.push_back(request.cdbLength);
    bytes.insert(bytes.end(), request.cdb, request.cdb + request.cdbLength);
    bytes.push_back(request.direction);
    put32(bytes, request.dataLength);
    if (request.direction == SCSI_DIRECTION_OUT)
        bytes.insert(bytes.end(), request.data.begin(), request.data.end());
    return true;
}

std::vector<uint8_t> encode_reply(const SRelayReply& reply)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(10 + reply.data.size());
    bytes.push_back(reply.status);
    bytes.push_back(reply.reason);
    put32(bytes, uint32_t(reply.error));
    put32(bytes, uint32_t(reply.data.size()));
    bytes.insert(bytes.end(), reply.data.begin(), reply.data.end());
    return bytes;
}

FRelayRead memory_reader(const uint8_t* bytes, size_t size)
{
    // Shared, because std::function copies its target: copies of this reader then advance one
    // common position instead of each starting over.
    auto position = std::make_shared<size_t>(0);
    return [bytes, size, position](uint8_t* buffer, size_t n)
    {
        const size_t take = std::min(n, size - *position);
        if (take)
            std::memcpy(buffer, bytes + *position, take);
        *position += take;
        return take;
    };
}

FRelayRead fd_reader(int fd, int timeoutMs)
{
    return [fd, timeoutMs](uint8_t* buffer, size_t n)
    {
        using Clock = std::chrono::steady_clock;
        // The deadline covers the whole call, so data trickling in does not extend it; the next
        // call starts a new one.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < n)
        {
            if (timeoutMs >= 0)
            {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count();
                pollfd p = {fd, POLLIN, 0};
                const int ready = left > 0 ? ::poll(&p, 1, int(left)) : 0;
                if (ready < 0 && errno == EINTR)
                    continue;
                // A timeout or poll error leaves a short count, which the decoders cannot tell
                // from the end of the input.
                if (ready <= 0)
                    break;
            }
            // A pipe may hand over less than was asked, hence the loop: a 10-byte header may
            // arrive as 4 bytes and then 6.
            const ssize_t got = ::read(fd, buffer + done, n - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += size_t(got);
        }
        return done;
    };
}

bool write_all(int fd, const uint8_t* bytes, size_t size)
{
    bool socket = true;
    size_t done = 0;
    while (done < size)
    {
        // Starts by assuming a socket; the first ENOTSOCK switches the rest of the call to write.
        // Nothing has been sent at that point, so no byte is repeated.
        ssize_t put = socket ? ::send(fd, bytes + done, size - done, MSG_NOSIGNAL) : -1;
        if (put < 0 && socket && errno == ENOTSOCK)
        {
            socket = false;
            continue;
        }
        if (!socket)
            put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}
