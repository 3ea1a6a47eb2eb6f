/*
 * Lists, identifies, opens and commands the sd* drives, and reports their coming and going one
 * change per poll. Each open handle has a map entry that decides the route of its commands:
 * directly to the kernel at first, and through a helper session once the kernel has refused one
 * for lack of permission. Two mutexes guard separate state, one the open handles and the other the
 * names known from earlier polls. Helpers are started and ended by open-handle calls outside the
 * lock, so an entry has to be looked up again after a start.
 */
#include "device/CLinuxStorageAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace
{
// A file that is missing or cannot be read gives an empty text, not an error.
std::string read_sys_text(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text; // blank padding kept: the product texts are compared with it
}
} // namespace

// A given system is only referred to and must outlive this object; the starter is owned.
CLinuxStorageAccess::CLinuxStorageAccess(const std::string& sysRoot, const std::string& devRoot,
                                         CScsiSystem* system,
                                         std::unique_ptr<CScsiHelperStarter> starter)
    : m_strSysRoot(sysRoot), m_strDevRoot(devRoot),
      m_system(system ? *system : kernel_scsi_system()), m_pStarter(std::move(starter))
{
    if (!m_pStarter)
        m_pStarter = std::make_unique<CProcessScsiHelperStarter>();
    // Drives present at the start count as known, so the first poll does not report them as
    // arrivals.
    m_setKnown = block_devices();
}

CLinuxStorageAccess::~CLinuxStorageAccess()
{
    // Handles a caller left open: end their helpers, then close the nodes.
    for (auto& entry : m_mapOpen)
    {
        entry.second.helper.reset();
        ::close(static_cast<int>(entry.first));
    }
}

// The error_code forms keep filesystem errors from throwing: an unreadable directory gives an
// empty set. The block directory lists whole disks, so sda appears but sda1 does not.
std::set<std::string> CLinuxStorageAccess::block_devices() const
{
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(m_strSysRoot) / "block", error), end;
         !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (name.rfind("sd", 0) == 0)
            names.insert(name);
    }
    return names;
}

std::vector<std::string> CLinuxStorageAccess::drive_paths()
{
    std::vector<std::string> paths;
    for (const std::string& name : block_devices())
        paths.push_back((fs::path(m_strDevRoot) / name).string());
    return paths;
}

bool CLinuxStorageAccess::query_descriptor(const std::string& path, SStorageDescriptor& descriptor)
{
    // Only the last part of the path counts: with the default roots, /dev/sdb is looked up as
    // /sys/block/sdb.
    const fs::path block = fs::path(m_strSysRoot) / "block" / fs::path(path).filename();
    std::error_code error;
    // The block device's sysfs link runs through the USB host's tree for a USB drive.
    const fs::path real = fs::canonical(block, error);
    if (error)
        return false;
    const std::string text = real.string();
    descriptor.usb = text.find("/usb") != std::string::npos;
    descriptor.vendor = read_sys_text(block / "device" / "vendor");
    descriptor.product = read_sys_text(block / "device" / "model");
    // The descriptor is already filled in when this gives false, so callers use it only after
    // true.
    return fs::exists(block / "device", error);
}

intptr_t CLinuxStorageAccess::open(const std::string& path, uint32_t access, uint32_t share)
{
    (void)share;
    // Stays read-only when neither access bit is set.
    int flags = O_RDONLY;
    if ((access & STORAGE_ACCESS_READ) && (access & STORAGE_ACCESS_WRITE))
        flags = O_RDWR;
    else if (access & STORAGE_ACCESS_WRITE)
        flags = O_WRONLY;
    // O_NONBLOCK lets a drive without a medium be opened; O_CLOEXEC keeps the descriptor out of
    // the helper process.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(m_mtxOpen);
    // The new entry has no helper, so the handle's first command tries the kernel directly.
    m_mapOpen[fd].path = path;
    return fd;
}

void CLinuxStorageAccess::close(intptr_t handle)
{
    if (handle == INVALID_HANDLE)
        return;
    std::shared_ptr<CScsiHelperSession> helper;
    {
        std::lock_guard<std::mutex> lock(m_mtxOpen);
        const auto it = m_mapOpen.find(handle);
        if (it == m_mapOpen.end())
            return; // not ours, or closed already
        // Moved out under the lock but ended after it, because ending a session can wait for its
        // process to exit. A command still running on another thread holds its own reference, and
        // the session then ends with that one.
        helper = std::move(it->second.helper);
        m_mapOpen.erase(it);
    }
    helper.reset(); // ends the helper before the node closes
    ::close(static_cast<int>(handle));
}

// Returns the handle's session, starting it when first needed, or null for an unknown handle or
// after a failed start. It works in three steps: read the path under the lock, start the helper
// and open the node without it, then store the outcome under the lock. Other handles are thus not
// held up by a slow start.
std::shared_ptr<CScsiHelperSession> CLinuxStorageAccess::helper_for(intptr_t handle)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_mtxOpen);
        const auto it = m_mapOpen.find(handle);
        if (it == m_mapOpen.end() || it->second.helperFailed)
            return nullptr;
        if (it->second.helper)
            return it->second.helper;
        path = it->second.path;
    }
    std::shared_ptr<CScsiHelperSession> helper = m_pStarter->start();
    const bool opened = helper && helper->open_node(path);
    if (!opened)
    {
        // The kernel refused the command to Zuvivi and the helper cannot send it either.
        const std::string why =
            !helper ? "zuvivi-scsi could not be started"
            : helper->last_reason() != RELAY_REASON_NONE
                ? std::string("zuvivi-scsi refused: ") + relay_reason_text(helper->last_reason())
                : "zuvivi-scsi did not answer";
        std::cerr << "Zuvivi: " << path << ": the kernel refuses the pedal's commands, and " << why
                  << std::endl;
        helper.reset();
    }
    std::lock_guard<std::mutex> lock(m_mtxOpen);
    const auto it = m_mapOpen.find(handle);
    // The handle was closed during the start. The new session is dropped, and since helper is
    // declared before the lock, it ends after the lock is released.
    if (it == m_mapOpen.end())
        return nullptr;
    it->second.helper = helper;
    // With this flag set, later commands on the handle fail at once, without another start or
    // another message.
    it->second.helperFailed = !opened;
    return helper;
}

bool CLinuxStorageAccess::pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn,
                                       uint8_t* data, uint32_t length)
{
    if (handle == INVALID_HANDLE)
        return false;
    bool relayed = false;
    {
        std::lock_guard<std::mutex> lock(m_mtxOpen);
        const auto it = m_mapOpen.find(handle);
        // A failed helper also counts as relayed: the kernel is not asked again, and helper_for
        // returns null.
        relayed = it != m_mapOpen.end() && (it->second.helper || it->second.helperFailed);
    }
    if (!relayed)
    {
        const SScsiResult result = send_scsi_command(
            m_system, static_cast<int>(handle), cdb.bytes, sizeof(cdb.bytes),
            dataIn ? SCSI_DIRECTION_IN : SCSI_DIRECTION_OUT, data, length, SCSI_VENDOR_TIMEOUT_MS);
        // Any other outcome is final, be it success, a bad status from the drive or another error.
        // Only a permission refusal goes on to send the same command through the helper.
        if (result.error != -EPERM && result.error != -EACCES)
            return result.error == 0 && result.good;
    }
    // Refused for want of the capability: this handle's commands go through the helper.
    const std::shared_ptr<CScsiHelperSession> helper = helper_for(handle);
    return helper && helper->command(cdb, dataIn, data, length);
}

// Each call reports one change and records only that one. If sdc has replaced sdb, the first poll
// gives the removal, the second the arrival and the third none.
EDeviceChange CLinuxStorageAccess::poll_change()
{
    const std::set<std::string> now = block_devices();
    std::lock_guard<std::mutex> lock(m_mtxPoll);
    // Removals first, so that a replug within one poll is seen as removal then arrival.
    for (const std::string& name : m_setKnown)
        if (now.count(name) == 0)
        {
            // The erase invalidates the loop's iterator and name, so the return has to follow at
            // once.
            m_setKnown.erase(name);
            return DEVICE_CHANGE_REMOVAL;
        }
    for (const std::string& name : now)
        if (m_setKnown.count(name) == 0)
        {
            m_setKnown.insert(name);
            return DEVICE_CHANGE_ARRIVAL;
        }
    return DEVICE_CHANGE_NONE;
}
