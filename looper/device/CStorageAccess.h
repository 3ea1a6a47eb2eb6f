// Platform access to storage volumes: the list of volumes, their storage descriptor,
// opening and closing them, and vendor SCSI commands sent with pass-through.
//
// Ownership: created and owned by the tool's main (or a test); outlives every CDevice
// that uses it. Thread: called from the GUI thread (search, device changes) and from the
// transfer worker (commands), so implementations keep their own state thread-safe.
// Failures: false, INVALID_HANDLE or an empty list; nothing throws.
// Plain C++17 on purpose: the Windows implementation is compile-checked without Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SStorageDescriptor
{
    bool usb = false;    // bus type is USB
    std::string vendor;  // vendor identification as reported, blank-padded
    std::string product; // product identification as reported, blank-padded
};

// A 10-byte vendor command block.
struct SCommandBlock
{
    uint8_t bytes[10] = {};
};

enum EDeviceChange
{
    DEVICE_CHANGE_NONE,
    DEVICE_CHANGE_ARRIVAL, // a volume arrived
    DEVICE_CHANGE_REMOVAL  // a volume's removal completed
};

// Bits for CStorageAccess::open.
enum EStorageAccessBits : uint32_t
{
    STORAGE_ACCESS_READ = 1,
    STORAGE_ACCESS_WRITE = 2
};
enum EStorageShareBits : uint32_t
{
    STORAGE_SHARE_READ = 1,
    STORAGE_SHARE_WRITE = 2
};

class CStorageAccess
{
public:
    static constexpr intptr_t INVALID_HANDLE = -1;

    virtual ~CStorageAccess() = default;

    // Volume paths in search order (\\.\A: to \\.\Z: on Windows).
    virtual std::vector<std::string> drive_paths() = 0;

    // Reads the volume's storage descriptor without asking for access rights;
    // false when the volume cannot be opened or queried.
    virtual bool query_descriptor(const std::string& path, SStorageDescriptor& descriptor) = 0;

    // Opens an existing volume for synchronous requests; INVALID_HANDLE on failure.
    virtual intptr_t open(const std::string& path, uint32_t access, uint32_t share) = 0;
    virtual void close(intptr_t handle) = 0;

    // Sends one command block; data travels in (pedal to host) or out. Returns the
    // platform call's success; length bytes of data are read or written.
    virtual bool pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn, uint8_t* data,
                              uint32_t length) = 0;

    // Next pending volume change found by polling; DEVICE_CHANGE_NONE when there is none.
    virtual EDeviceChange poll_change() { return DEVICE_CHANGE_NONE; }

    // Turns a native window message (Windows MSG*) into a volume change.
    virtual EDeviceChange native_change(const void* message)
    {
        (void)message;
        return DEVICE_CHANGE_NONE;
    }
};

// The implementation for the platform this is built for (Windows or Linux). Owned by the caller.
CStorageAccess* create_platform_storage_access();
