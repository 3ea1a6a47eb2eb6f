// zuvivi-scsi: relays the looper pedal's vendor SCSI commands for Zuvivi, which cannot send
// them itself because the kernel keeps such commands for CAP_SYS_RAWIO. Installed with that
// one capability and nothing else (no set-user-ID). Speaks the protocol of RelayProtocol.h
// on standard input and output, one session per process; takes no arguments.
#include "scsi_helper/CScsiRelay.h"
#include "scsi_helper/Capabilities.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    (void)argv;
    std::string error;
    if (!keep_only_raw_io(error))
    {
        std::fprintf(stderr, "zuvivi-scsi: %s\n", error.c_str());
        return 1;
    }
    if (argc != 1)
    {
        std::fprintf(stderr, "zuvivi-scsi: started by Zuvivi; takes no arguments\n");
        return 2;
    }
    // Descriptors the caller left open are of no use here.
    ::close_range(3, ~0u, 0);
    std::signal(SIGPIPE, SIG_IGN);

    CScsiRelay relay(kernel_scsi_system());
    const ERelayReason reason = relay.serve(fd_reader(STDIN_FILENO), STDOUT_FILENO);
    if (reason != RELAY_REASON_NONE)
    {
        std::fprintf(stderr, "zuvivi-scsi: refused: %s\n", relay_reason_text(reason));
        return 1;
    }
    return 0;
}
