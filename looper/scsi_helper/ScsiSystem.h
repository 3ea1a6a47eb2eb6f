// The kernel calls behind SCSI pass-through on Linux, in one replaceable place: Zuvivi's
// storage access and the zuvivi-scsi helper both send commands through it, and tests put a
// simulated device node behind it.
// Ownership: the kernel implementation is a process-wide object (kernel_scsi_system()).
// Thread: any; the kernel calls keep no state here. Failures: -errno, never an exception.
#pragma once

#include <cstdint>
#include <string>

#include <scsi/sg.h>
#include <sys/stat.h>

class CScsiSystem
{
public:
    virtual ~CScsiSystem() = default;

    // stat(2), following links; 0 or -errno.
    virtual int stat_node(const std::string& path, struct stat& st);
    // access(2) for reading and writing, which checks the real user and group; 0 or -errno.
    virtual int access_read_write(const std::string& path);
    // open(2) read-write, non-blocking, close-on-exec, never as a controlling terminal.
    virtual int open_read_write(const std::string& path);
    virtual int stat_fd(int fd, struct stat& st);
    // ioctl(fd, SG_IO, &io); 0 or -errno.
    virtual int sg_io(int fd, sg_io_hdr_t& io);
    virtual void close_fd(int fd);
};

CScsiSystem& kernel_scsi_system();

enum EScsiDirection : uint8_t
{
    SCSI_DIRECTION_NONE = 0,
    SCSI_DIRECTION_IN = 1, // device to host
    SCSI_DIRECTION_OUT = 2 // host to device
};

struct SScsiResult
{
    int error = 0;         // -errno of the SG_IO call, 0 when the kernel took the command
    bool good = false;     // the command completed without a host, driver or SCSI fault
    uint32_t received = 0; // bytes that came in (direction in)
};

// Sends one command block with SG_IO. length bytes of data travel in the given direction.
SScsiResult send_scsi_command(CScsiSystem& system, int fd, const uint8_t* cdb, uint8_t cdbLength,
                              EScsiDirection direction, uint8_t* data, uint32_t length,
                              uint32_t timeoutMs);

// Timeout of the pedal's vendor commands: a firmware image write is slow.
constexpr uint32_t SCSI_VENDOR_TIMEOUT_MS = 400 * 1000;
