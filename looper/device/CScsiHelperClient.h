// Zuvivi's side of the zuvivi-scsi helper, used where the kernel refuses the pedal's vendor
// commands to Zuvivi itself (SG_IO fails with EPERM or EACCES for want of CAP_SYS_RAWIO).
// A session is one helper process for one opened device: it opens the same node and relays
// the commands (protocol in scsi_helper/RelayProtocol.h); every reply is bounded by what
// was asked.
// Ownership: a session owns its socket and ends the helper when destroyed. Thread: one user at
// a time per session. Failures: false; last_reason() says what the helper refused.
#pragma once

#include "device/CStorageAccess.h"
#include "scsi_helper/RelayProtocol.h"

#include <functional>
#include <memory>
#include <string>

class CScsiHelperSession
{
public:
    // fd: a connected stream socket to the helper; onEnd runs once the socket is closed
    // (it waits for the helper process or thread).
    CScsiHelperSession(int fd, std::function<void()> onEnd);
    ~CScsiHelperSession();
    CScsiHelperSession(const CScsiHelperSession&) = delete;
    CScsiHelperSession& operator=(const CScsiHelperSession&) = delete;

    bool open_node(const std::string& path);
    bool command(const SCommandBlock& cdb, bool dataIn, uint8_t* data, uint32_t length);

    ERelayReason last_reason() const { return m_eReason; }
    // The socket or the helper failed; the session takes no further requests.
    bool broken() const { return m_bBroken; }

private:
    bool exchange(const SRelayRequest& request, uint32_t maxData, SRelayReply& reply);

    int m_fd;
    std::function<void()> m_fnEnd;
    bool m_bBroken = false;
    ERelayReason m_eReason = RELAY_REASON_NONE;
};

class CScsiHelperStarter
{
public:
    virtual ~CScsiHelperStarter() = default;
    // A new session, or null when the helper cannot be started.
    virtual std::unique_ptr<CScsiHelperSession> start() = 0;
};

// Starts the helper program with one socket as its standard input and output, an empty
// environment and no other descriptors.
class CProcessScsiHelperStarter : public CScsiHelperStarter
{
public:
    explicit CProcessScsiHelperStarter(std::string program = default_program());
    std::unique_ptr<CScsiHelperSession> start() override;

    // The helper installed beside the running program: <prefix>/libexec/kestrova/zuvivi-scsi
    // for <prefix>/bin/Zuvivi (the build tree has the same layout).
    static std::string default_program();

private:
    std::string m_strProgram;
};
