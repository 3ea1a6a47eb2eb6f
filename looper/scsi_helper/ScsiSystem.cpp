/*
 * Wraps the system calls as virtual methods that return -errno, and builds SG_IO commands on top
 * of them. send_scsi_command reaches the device only through sg_io, so a replaced CScsiSystem sees
 * the complete header.
 */
#include "scsi_helper/ScsiSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int CScsiSystem::stat_node(const std::string& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0 ? 0 : -errno;
}

int CScsiSystem::access_read_write(const std::string& path)
{
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : -errno;
}

int CScsiSystem::open_read_write(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return fd >= 0 ? fd : -errno;
}

int CScsiSystem::stat_fd(int fd, struct stat& st)
{
    return ::fstat(fd, &st) == 0 ? 0 : -errno;
}

int CScsiSystem::sg_io(int fd, sg_io_hdr_t& io)
{
    return ::ioctl(fd, SG_IO, &io) == 0 ? 0 : -errno;
}

void CScsiSystem::close_fd(int fd)
{
    // Accepts a negative fd, so a holder can close without first checking that its open succeeded.
    if (fd >= 0)
        ::close(fd);
}

CScsiSystem& kernel_scsi_system()
{
    static CScsiSystem system;
    return system;
}

SScsiResult send_scsi_command(CScsiSystem& system, int fd, const uint8_t* cdb, uint8_t cdbLength,
                              EScsiDirection direction, uint8_t* data, uint32_t length,
                              uint32_t timeoutMs)
{
    unsigned char command[16] = {};
    SScsiResult result;
    // Bounds the copy into the 16-byte command buffer; nothing is sent for a bad length.
    if (cdbLength == 0 || cdbLength > sizeof(command))
    {
        result.error = -EINVAL;
        return result;
    }
    for (uint8_t i = 0; i < cdbLength; ++i)
        command[i] = cdb[i];
    unsigned char sense[32] = {};
    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    // A zero length means no transfer, whatever direction was given, and the data pointer below is
    // then null.
    io.dxfer_direction = length == 0 || direction == SCSI_DIRECTION_NONE ? SG_DXFER_NONE
                         : direction == SCSI_DIRECTION_IN                ? SG_DXFER_FROM_DEV
                                                                         : SG_DXFER_TO_DEV;
    io.cmd_len = cdbLength;
    io.mx_sb_len = sizeof(sense);
    io.dxfer_len = io.dxfer_direction == SG_DXFER_NONE ? 0 : length;
    io.dxferp = io.dxfer_len ? data : nullptr;
    io.cmdp = command;
    io.sbp = sense;
    io.timeout = timeoutMs;
    result.error = system.sg_io(fd, io);
    if (result.error != 0)
        return result;
    // A zero error only means that the kernel took the command; a SCSI status such as 02h, check
    // condition, still leaves good false.
    result.good =
        (io.info & SG_INFO_OK_MASK) == SG_INFO_OK && io.status == 0 && io.host_status == 0;
    // The residual is what did not arrive: 96 bytes asked with a residual of 60 gives 36 received.
    // A residual outside 0 to dxfer_len leaves received at 0.
    if (io.dxfer_direction == SG_DXFER_FROM_DEV && io.resid >= 0 &&
        uint32_t(io.resid) <= io.dxfer_len)
        result.received = io.dxfer_len - uint32_t(io.resid);
    return result;
}
