/*
 * Starts a helper process on one end of a socket pair and exchanges one request and one reply at a
 * time over the other. A failed write, an undecodable or late reply, or a refusal marks the
 * session broken, and it then fails every further request without sending, since the two ends may
 * no longer agree on where a message begins. Destroying the session closes the socket and then
 * waits for the process.
 */
#include "device/CScsiHelperClient.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Longest wait for a reply: the slowest command's own timeout and some slack.
constexpr int REPLY_TIMEOUT_MS = int(SCSI_VENDOR_TIMEOUT_MS) + 30 * 1000;
} // namespace

// Takes over fd, which the destructor closes; onEnd may be empty.
CScsiHelperSession::CScsiHelperSession(int fd, std::function<void()> onEnd)
    : m_fd(fd), m_fnEnd(std::move(onEnd))
{
}

CScsiHelperSession::~CScsiHelperSession()
{
    // The helper sees the end of its input and leaves.
    ::close(m_fd);
    // Must come after the close: the callback waits for the process, which leaves only when its
    // input ends.
    if (m_fnEnd)
        m_fnEnd();
}

bool CScsiHelperSession::exchange(const SRelayRequest& request, uint32_t maxData,
                                  SRelayReply& reply)
{
    std::vector<uint8_t> bytes;
    // A request that cannot be encoded fails before anything is sent, so the session stays usable.
    if (m_bBroken || !encode_request(request, bytes))
        return false;
    if (!write_all(m_fd, bytes.data(), bytes.size()) ||
        decode_reply(fd_reader(m_fd, REPLY_TIMEOUT_MS), maxData, reply) != RELAY_DECODED)
    {
        m_bBroken = true;
        return false;
    }
    m_eReason = reply.reason;
    // The helper ends the session after a refusal.
    if (reply.status == RELAY_STATUS_REFUSED)
        m_bBroken = true;
    // A status that is neither OK nor a refusal gives false but leaves the session open for the
    // next command.
    return reply.status == RELAY_STATUS_OK;
}

bool CScsiHelperSession::open_node(const std::string& path)
{
    SRelayRequest request;
    request.kind = RELAY_OPEN;
    request.path = path;
    SRelayReply reply;
    return exchange(request, 0, reply);
}

bool CScsiHelperSession::command(const SCommandBlock& cdb, bool dataIn, uint8_t* data,
                                 uint32_t length)
{
    // Checked before sending, so an oversized command does not break the session.
    if (length > RELAY_MAX_DATA)
        return false;
    SRelayRequest request;
    request.kind = RELAY_COMMAND;
    request.cdbLength = sizeof(cdb.bytes);
    std::memcpy(request.cdb, cdb.bytes, sizeof(cdb.bytes));
    // Without data the direction is NONE, whatever dataIn says.
    request.direction = length == 0 ? SCSI_DIRECTION_NONE
                        : dataIn    ? SCSI_DIRECTION_IN
                                    : SCSI_DIRECTION_OUT;
    request.dataLength = length;
    if (request.direction == SCSI_DIRECTION_OUT)
        request.data.assign(data, data + length);
    SRelayReply reply;
    if (!exchange(request, request.direction == SCSI_DIRECTION_IN ? length : 0, reply))
        return false;
    // Copies as much as the reply holds; a shorter one leaves the rest of data as it was. This
    // relies on decode_reply keeping the reply within the length passed as maxData.
    if (request.direction == SCSI_DIRECTION_IN && !reply.data.empty())
        std::memcpy(data, reply.data.data(), reply.data.size());
    return true;
}

CProcessScsiHelperStarter::CProcessScsiHelperStarter(std::string program)
    : m_strProgram(std::move(program))
{
}

std::string CProcessScsiHelperStarter::default_program()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return "/usr/libexec/kestrova/zuvivi-scsi";
    // readlink adds no terminating zero, so the length comes from n.
    std::string dir(self, size_t(n));
    // /opt/app/bin/zuvivi leads to /opt/app/bin/../libexec/kestrova/zuvivi-scsi.
    dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
    return dir + "/../libexec/kestrova/zuvivi-scsi";
}

// Null means that the socket pair or the spawn failed. A helper that starts but does not answer
// shows up in the first exchange.
std::unique_ptr<CScsiHelperSession> CProcessScsiHelperStarter::start()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on 0 and 1; every other descriptor of ours is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(m_strProgram.c_str()), nullptr};
    // The helper gets an empty environment, so none of our variables reach it.
    char* envp[] = {nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, m_strProgram.c_str(), &actions, nullptr, argv, envp);
    // Once our copy of pair[1] is closed below, only the helper holds that end, and its exit shows
    // as end of input on pair[0].
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0)
    {
        ::close(pair[0]);
        return nullptr;
    }
    return std::make_unique<CScsiHelperSession>(pair[0],
                                                [pid]
                                                {
                                                    int status = 0;
                                                    // Collects the exit status, without which the ended
                                                    // helper would stay a zombie; a signal only restarts
                                                    // the wait.
                                                    while (::waitpid(pid, &status, 0) < 0 &&
                                                           errno == EINTR)
                                                    {
                                                    }
                                                });
}
