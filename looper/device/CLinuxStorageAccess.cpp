#include "device/CLinuxStorageAccess.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
std::string read_sys_text(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text; // blank padding kept: the product texts are compared with it
}
} // namespace

CLinuxStorageAccess::CLinuxStorageAccess(const std::string& sysRoot, const std::string& devRoot)
    : m_strSysRoot(sysRoot), m_strDevRoot(devRoot)
{
    m_setKnown = block_devices();
}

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
    return fs::exists(block / "device", error);
}

intptr_t CLinuxStorageAccess::open(const std::string& path, uint32_t access, uint32_t share)
{
    (void)share;
    int flags = O_RDONLY;
    if ((access & STORAGE_ACCESS_READ) && (access & STORAGE_ACCESS_WRITE))
        flags = O_RDWR;
    else if (access & STORAGE_ACCESS_WRITE)
        flags = O_WRONLY;
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? INVALID_HANDLE : fd;
}

void CLinuxStorageAccess::close(intptr_t handle)
{
    if (handle != INVALID_HANDLE)
        ::close(static_cast<int>(handle));
}

bool CLinuxStorageAccess::pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn,
                                       uint8_t* data, uint32_t length)
{
    if (handle == INVALID_HANDLE)
        return false;
    unsigned char command[sizeof(cdb.bytes)];
    std::copy(std::begin(cdb.bytes), std::end(cdb.bytes), command);
    unsigned char sense[32] = {};
    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    io.dxfer_direction =
        length == 0 ? SG_DXFER_NONE : (dataIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV);
    io.cmd_len = sizeof(command);
    io.mx_sb_len = sizeof(sense);
    io.dxfer_len = length;
    io.dxferp = data;
    io.cmdp = command;
    io.sbp = sense;
    io.timeout = 400 * 1000; // milliseconds
    if (::ioctl(static_cast<int>(handle), SG_IO, &io) < 0)
        return false;
    return (io.info & SG_INFO_OK_MASK) == SG_INFO_OK && io.status == 0 && io.host_status == 0;
}

EDeviceChange CLinuxStorageAccess::poll_change()
{
    const std::set<std::string> now = block_devices();
    std::lock_guard<std::mutex> lock(m_mtxPoll);
    // Removals first, so that a replug within one poll is seen as removal then arrival.
    for (const std::string& name : m_setKnown)
        if (now.count(name) == 0)
        {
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
