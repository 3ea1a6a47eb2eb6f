/*
 * Reduces the process's privileges in one pass that stops at the first failing step and puts the
 * reason in error. The order matters: the identity check comes first, and the bounding set is
 * trimmed while the capability that permits it is still effective.
 */
#include "scsi_helper/Capabilities.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::string failed(const char* step)
{
    return std::string(step) + ": " + std::strerror(errno);
}
} // namespace

bool keep_only_raw_io(std::string& error)
{
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
    {
        error = failed("getresuid");
        return false;
    }
    // A set-user-ID start shows as differing ids: user 1000 running a root-owned one has real 1000
    // but effective 0.
    if (ruid != euid || ruid != suid || rgid != egid || rgid != sgid)
    {
        error = "must not be installed set-user-ID or set-group-ID";
        return false;
    }

    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
    {
        error = failed("capget");
        return false;
    }
    const uint32_t rawIo = 1u << CAP_SYS_RAWIO; // CAP_SYS_RAWIO is in the first word
    const bool hadRawIo = (data[0].permitted & rawIo) != 0;

    // The bounding set needs CAP_SETPCAP, which only a process started by root has.
    if (data[CAP_SETPCAP / 32].effective & (1u << (CAP_SETPCAP % 32)))
        for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
            if (cap != CAP_SYS_RAWIO && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            {
                error = failed("dropping the bounding set");
                return false;
            }

    // This must follow the bounding-set loop, since capset takes CAP_SETPCAP away. Without
    // CAP_SYS_RAWIO at the start, the sets end up empty and the function still succeeds.
    for (auto& word : data)
        word = {};
    if (hadRawIo)
        data[0].permitted = data[0].effective = rawIo;
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capset, &header, data) != 0)
    {
        error = failed("capset");
        return false;
    }
    // EINVAL is let through because kernels without an ambient set answer that way, and then there
    // is nothing to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    {
        error = failed("clearing the ambient set");
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    {
        error = failed("prctl");
        return false;
    }
    return true;
}
