/*
 * Reaches Windows volumes through CreateFileA and DeviceIoControl. The drive paths are candidates,
 * the descriptor query tells which of them is wanted, and a volume that was opened then takes
 * command blocks through its handle. The query opens and closes a handle of its own, while a
 * handle returned by open belongs to the caller until close. The control codes and structures are
 * declared here by hand, so their values and layouts must match what the drivers expect byte for
 * byte. Volume changes take a separate path: they are decoded from a window message.
 */
#include "device/CWindowsStorageAccess.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

// The storage and pass-through declarations this file needs, written from the documented
// interface so that only <windows.h> is required.
namespace
{
// Packs the four fields into one code: device type from bit 16, access in bits 14 and 15, function
// from bit 2, method in bits 0 and 1. For the storage query, 0x2D << 16 gives 0x2D0000 and 0x500
// << 2 gives 0x1400, together 0x2D1400.
constexpr DWORD make_ctl_code(DWORD deviceType, DWORD function, DWORD method, DWORD access)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr DWORD IOCTL_STORAGE_BASE_ = 0x0000002D;
constexpr DWORD IOCTL_SCSI_BASE_ = 0x00000004;
constexpr DWORD METHOD_BUFFERED_ = 0;
constexpr DWORD FILE_ANY_ACCESS_ = 0;
constexpr DWORD FILE_READ_WRITE_ACCESS_ = 0x0001 | 0x0002;
constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY_ =
    make_ctl_code(IOCTL_STORAGE_BASE_, 0x0500, METHOD_BUFFERED_, FILE_ANY_ACCESS_);
constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT_ =
    make_ctl_code(IOCTL_SCSI_BASE_, 0x0405, METHOD_BUFFERED_, FILE_READ_WRITE_ACCESS_);
// A slip in a shift or constant stops the build here instead of turning up as a failing request at
// run time.
static_assert(IOCTL_STORAGE_QUERY_PROPERTY_ == 0x002D1400, "storage query code");
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT_ == 0x0004D014, "pass-through code");

constexpr ULONG STORAGE_DEVICE_PROPERTY = 0; // StorageDeviceProperty
constexpr ULONG PROPERTY_STANDARD_QUERY = 0; // PropertyStandardQuery
constexpr ULONG BUS_TYPE_USB = 7;
constexpr DWORD DESCRIPTOR_BUFFER_SIZE = 551;

struct SStoragePropertyQuery
{
    ULONG PropertyId;
    ULONG QueryType;
    UCHAR AdditionalParameters[1];
};

// Mirrors the start of the driver's reply. The offset members count bytes from the start of the
// reply buffer, where the texts follow the fixed fields; they are not pointers.
struct SStorageDeviceDescriptor
{
    ULONG Version;
    ULONG Size;
    UCHAR DeviceType;
    UCHAR DeviceTypeModifier;
    BOOLEAN RemovableMedia;
    BOOLEAN CommandQueueing;
    ULONG VendorIdOffset;
    ULONG ProductIdOffset;
    ULONG ProductRevisionOffset;
    ULONG SerialNumberOffset;
    ULONG BusType;
    ULONG RawPropertiesLength;
    UCHAR RawDeviceProperties[1];
};

// Natural alignment is part of the layout, so no packing may be added: DataBuffer sits at byte 20
// on a 32-bit build and at byte 24 on a 64-bit one.
struct SScsiPassThroughDirect
{
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    PVOID DataBuffer;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};

// The request and its sense data share one buffer: 80 bytes with the sense data at 48 on a
// 32-bit build (44-byte header); the 64-bit header is 56 bytes, so there it moves up.
constexpr ULONG SENSE_OFFSET =
    sizeof(SScsiPassThroughDirect) <= 48 ? 48 : ULONG((sizeof(SScsiPassThroughDirect) + 7) & ~7u);
// On a 64-bit build the 56-byte header puts the sense data at 56 and makes the buffer 88 bytes.
constexpr ULONG REQUEST_BUFFER_SIZE = SENSE_OFFSET + 32;
constexpr UCHAR SENSE_LENGTH = 26;
static_assert(SENSE_OFFSET + SENSE_LENGTH <= REQUEST_BUFFER_SIZE, "sense fits the buffer");

constexpr UINT WM_DEVICECHANGE_ = 0x0219;
constexpr WPARAM DBT_DEVICEARRIVAL_ = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE_ = 0x8004;
constexpr DWORD DBT_DEVTYP_VOLUME_ = 0x00000002;

struct SDevBroadcastHeader
{
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

// Copies the text up to its NUL but never beyond size, so a missing terminator is harmless: with
// size 100 and offset 95 at most 5 characters are taken. Blank padding is kept, so comparisons
// must allow for it.
std::string descriptor_text(const UCHAR* buffer, DWORD size, ULONG offset)
{
    // The storage stack leaves an absent identification at offset 0.
    if (offset == 0)
        return "(NULL)";
    if (offset >= size)
        return std::string();
    const char* begin = reinterpret_cast<const char*>(buffer) + offset;
    size_t length = 0;
    while (offset + length < size && begin[length] != '\0')
        ++length;
    return std::string(begin, length);
}

// intptr_t is as wide as a pointer, so a handle survives the trip through the platform-neutral
// interface unchanged.
HANDLE to_handle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}
} // namespace

// Lists all 26 letters without checking that a volume exists; a letter not in use fails later,
// when it is opened.
std::vector<std::string> CWindowsStorageAccess::drive_paths()
{
    std::vector<std::string> paths;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        paths.push_back(std::string("\\\\.\\") + letter + ':');
    return paths;
}

// The descriptor is written only on success; after a false return it still holds what the caller
// put there.
bool CWindowsStorageAccess::query_descriptor(const std::string& path,
                                             SStorageDescriptor& descriptor)
{
    // No access rights: the query needs none, and a non-USB disk is never opened for writing.
    HANDLE volume =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return false;

    SStoragePropertyQuery query = {};
    query.PropertyId = STORAGE_DEVICE_PROPERTY;
    query.QueryType = PROPERTY_STANDARD_QUERY;
    alignas(8) UCHAR buffer[DESCRIPTOR_BUFFER_SIZE] = {};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY_, &query, sizeof(query),
                                    buffer, sizeof(buffer), &returned, nullptr);
    // Closed before the result is looked at, so the failure path below cannot leak the handle.
    CloseHandle(volume);
    // RawPropertiesLength starts at byte 32, right after BusType; a shorter reply would leave the
    // fields used below unfilled.
    if (!ok || returned < offsetof(SStorageDeviceDescriptor, RawPropertiesLength))
        return false;

    // Only the first 32 bytes are copied; the members from RawPropertiesLength on stay
    // uninitialised and must not be read.
    SStorageDeviceDescriptor header;
    std::memcpy(&header, buffer, offsetof(SStorageDeviceDescriptor, RawPropertiesLength));
    const DWORD size = returned < DESCRIPTOR_BUFFER_SIZE ? returned : DESCRIPTOR_BUFFER_SIZE;
    descriptor.usb = header.BusType == BUS_TYPE_USB;
    descriptor.vendor = descriptor_text(buffer, size, header.VendorIdOffset);
    descriptor.product = descriptor_text(buffer, size, header.ProductIdOffset);
    return true;
}

// Translates the portable bits one by one. A handle meant for pass_through needs both the read and
// the write bit, because the pass-through control code demands both rights.
intptr_t CWindowsStorageAccess::open(const std::string& path, uint32_t access, uint32_t share)
{
    DWORD desired = 0;
    if (access & STORAGE_ACCESS_READ)
        desired |= GENERIC_READ;
    if (access & STORAGE_ACCESS_WRITE)
        desired |= GENERIC_WRITE;
    DWORD shareMode = 0;
    if (share & STORAGE_SHARE_READ)
        shareMode |= FILE_SHARE_READ;
    if (share & STORAGE_SHARE_WRITE)
        shareMode |= FILE_SHARE_WRITE;
    HANDLE volume =
        CreateFileA(path.c_str(), desired, shareMode, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE;
    return reinterpret_cast<intptr_t>(volume);
}

// Accepts INVALID_HANDLE, so the result of a failed open can be passed here without a test.
void CWindowsStorageAccess::close(intptr_t handle)
{
    if (handle != INVALID_HANDLE)
        CloseHandle(to_handle(handle));
}

// Sends header and sense area as one buffer that serves as both input and output. The data itself
// is not copied into it: the driver gets the caller's pointer, which must stay valid for length
// bytes until this blocking call returns.
bool CWindowsStorageAccess::pass_through(intptr_t handle, const SCommandBlock& cdb, bool dataIn,
                                         uint8_t* data, uint32_t length)
{
    if (handle == INVALID_HANDLE)
        return false;
    alignas(8) UCHAR request[REQUEST_BUFFER_SIZE] = {};
    SScsiPassThroughDirect header = {};
    header.Length = sizeof(SScsiPassThroughDirect);
    header.PathId = 0;
    header.TargetId = 1;
    header.Lun = 0;
    header.CdbLength = sizeof(cdb.bytes);
    header.SenseInfoLength = SENSE_LENGTH;
    header.DataIn = dataIn ? 1 : 0;
    header.DataTransferLength = length;
    // Counted in seconds, so a pedal that does not answer can hold the calling thread for minutes.
    header.TimeOutValue = 400;
    header.DataBuffer = data;
    header.SenseInfoOffset = SENSE_OFFSET;
    std::memcpy(header.Cdb, cdb.bytes, sizeof(cdb.bytes));
    std::memcpy(request, &header, sizeof(header));

    DWORD returned = 0;
    const BOOL ok =
        DeviceIoControl(to_handle(handle), IOCTL_SCSI_PASS_THROUGH_DIRECT_, request,
                        REQUEST_BUFFER_SIZE, request, REQUEST_BUFFER_SIZE, &returned, nullptr);
    if (!ok)
        return false;
    // The pedal's answer counts too: a check condition means the command did not happen.
    SScsiPassThroughDirect answer;
    // The driver writes its reply over the request buffer. The local header still has the zero
    // status it was initialised with, so testing that one would report success every time.
    std::memcpy(&answer, request, sizeof(answer));
    return answer.ScsiStatus == 0;
}

// The message must point to a MSG. A completed removal is reported whatever the device type, while
// an arrival has to name a volume; lParam is tested first because the broadcast header is read
// through it.
EDeviceChange CWindowsStorageAccess::native_change(const void* message)
{
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg == nullptr || msg->message != WM_DEVICECHANGE_)
        return DEVICE_CHANGE_NONE;
    if (msg->wParam == DBT_DEVICEREMOVECOMPLETE_)
        return DEVICE_CHANGE_REMOVAL;
    if (msg->wParam == DBT_DEVICEARRIVAL_ && msg->lParam != 0)
    {
        const SDevBroadcastHeader* header =
            reinterpret_cast<const SDevBroadcastHeader*>(msg->lParam);
        if (header->dbch_devicetype == DBT_DEVTYP_VOLUME_)
            return DEVICE_CHANGE_ARRIVAL;
    }
    return DEVICE_CHANGE_NONE;
}
