/*
 * Decides what may pass to the device, in two stages. open_pedal_node runs once per session and
 * combines the path, permission, node kind and INQUIRY checks into an open fd and a model index.
 * check_relay_command then judges each command, using the page size that belongs to that model.
 * Both answer with a reason code, where RELAY_REASON_NONE means agreed.
 */
#include "scsi_helper/RelayChecks.h"

#include "device/LooperModels.h"

#include <cctype>
#include <cerrno>
#include <sys/sysmacros.h>

namespace
{
constexpr unsigned SCSI_GENERIC_MAJOR = 21;

// The block majors of SCSI disks: 8, 65-71 and 128-135.
bool is_scsi_disk_major(unsigned major)
{
    return major == 8 || (major >= 65 && major <= 71) || (major >= 128 && major <= 135);
}

// Compares exactly length bytes, so neither side needs a terminator, but both must have that many
// readable bytes. The cast keeps tolower from getting a negative char, which is undefined.
bool same_text_ignoring_case(const uint8_t* field, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(field[i]) != std::tolower(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}
} // namespace

// Copies the command block into the form command_of classifies, then holds the request to that
// command's direction first and its length second, so a request wrong in both is refused for its
// direction.
ERelayReason check_relay_command(const SRelayRequest& request, uint32_t pageSize)
{
    if (request.cdbLength != sizeof(SCommandBlock::bytes))
        return RELAY_REASON_CDB_LENGTH;
    SCommandBlock cdb;
    for (size_t i = 0; i < sizeof(cdb.bytes); ++i)
        cdb.bytes[i] = request.cdb[i];
    const EVendorCommand command = command_of(cdb);
    const uint32_t length = request.dataLength;
    switch (command)
    {
    case CMD_READ_SONG_INFO:
        if (request.direction != SCSI_DIRECTION_IN)
            return RELAY_REASON_DIRECTION;
        return length == LOOPER_SONG_INFO_SIZE ? RELAY_REASON_NONE : RELAY_REASON_DATA_LENGTH;
    case CMD_READ_FIRMWARE_VERSION:
        if (request.direction != SCSI_DIRECTION_IN)
            return RELAY_REASON_DIRECTION;
        return length == 2 ? RELAY_REASON_NONE : RELAY_REASON_DATA_LENGTH;
    case CMD_SET_SONG_LENGTH:
        if (request.direction != SCSI_DIRECTION_OUT)
            return RELAY_REASON_DIRECTION;
        return length == LOOPER_SONG_INFO_SIZE ? RELAY_REASON_NONE : RELAY_REASON_DATA_LENGTH;
    case CMD_WRITE_FIRMWARE_IMAGE:
        if (request.direction != SCSI_DIRECTION_OUT)
            return RELAY_REASON_DIRECTION;
        return length == LOOPER_FIRMWARE_IMAGE_SIZE ? RELAY_REASON_NONE : RELAY_REASON_DATA_LENGTH;
    // With 4096-byte pages, a length of 12288 is three pages and passes, while 6144 is refused;
    // with 2048-byte pages 6144 passes as well. The zero test on pageSize must stay ahead of the
    // modulo, which would otherwise divide by zero.
    case CMD_READ_SONG_DATA:
    case CMD_WRITE_SONG_DATA:
        if (request.direction !=
            (command == CMD_READ_SONG_DATA ? SCSI_DIRECTION_IN : SCSI_DIRECTION_OUT))
            return RELAY_REASON_DIRECTION;
        // A full block, or a final block rounded up to whole pages.
        if (pageSize == 0 || length == 0 || length > LOOPER_SONG_BLOCK || length % pageSize != 0)
            return RELAY_REASON_DATA_LENGTH;
        return RELAY_REASON_NONE;
    case CMD_UNKNOWN:
        break;
    }
    return RELAY_REASON_COMMAND;
}

// For example, block device 8:16 is a whole disk and passes, while 8:17 is its first partition and
// is refused.
ERelayReason check_node_kind(const struct stat& st)
{
    if (S_ISCHR(st.st_mode) && major(st.st_rdev) == SCSI_GENERIC_MAJOR)
        return RELAY_REASON_NONE;
    // Whole disks only: partitions have minors that are not multiples of 16.
    if (S_ISBLK(st.st_mode) && is_scsi_disk_major(major(st.st_rdev)) && minor(st.st_rdev) % 16 == 0)
        return RELAY_REASON_NONE;
    return RELAY_REASON_NOT_SCSI_NODE;
}

ERelayReason check_inquiry(const uint8_t* answer, size_t length, uint8_t& model)
{
    // The product text ends at byte 31, so a shorter answer cannot be compared in full.
    if (length < 32)
        return RELAY_REASON_NO_INQUIRY;
    // Vendor identification: bytes 8 to 15, blank-padded.
    static const char VENDOR[8] = {'M', 'O', 'X', 'U', ' ', ' ', ' ', ' '};
    // The first four letters must match exactly, including case; each of the four padding bytes
    // may be a blank or a zero.
    for (size_t i = 0; i < sizeof(VENDOR); ++i)
        if (answer[8 + i] != VENDOR[i] && !(i >= 4 && answer[8 + i] == 0))
            return RELAY_REASON_NOT_PEDAL;
    // Product identification: bytes 16 to 31.
    for (uint8_t index = 0; index < LOOPER_MODEL_COUNT; ++index)
        if (same_text_ignoring_case(answer + 16, looper_model(index).product, 16))
        {
            model = index;
            return RELAY_REASON_NONE;
        }
    return RELAY_REASON_NOT_PEDAL;
}

ERelayReason open_pedal_node(CScsiSystem& system, const std::string& path, SPedalNode& node)
{
    // Cleared first, so every refusal leaves the caller with fd -1 and nothing to close.
    node = SPedalNode();
    if (path.empty() || path[0] != '/')
        return RELAY_REASON_PATH;
    struct stat before = {};
    if (system.stat_node(path, before) != 0)
        return RELAY_REASON_NO_NODE;
    // The helper holds no power over files: this is the user's own right to the node.
    if (system.access_read_write(path) != 0)
        return RELAY_REASON_NOT_PERMITTED;
    // Checked before the open, because merely opening some other kinds of device can have side
    // effects.
    const ERelayReason kind = check_node_kind(before);
    if (kind != RELAY_REASON_NONE)
        return kind;
    const int fd = system.open_read_write(path);
    if (fd < 0)
        return fd == -EACCES || fd == -EPERM || fd == -EROFS ? RELAY_REASON_NOT_PERMITTED
                                                             : RELAY_REASON_NO_NODE;
    // A link or node swapped between the checks and the open is caught here.
    struct stat after = {};
    // As the device number and file type must be unchanged, the kind check made on the first
    // record holds for the opened node too.
    if (system.stat_fd(fd, after) != 0 || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino || after.st_rdev != before.st_rdev ||
        (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT))
    {
        system.close_fd(fd);
        return RELAY_REASON_NODE_CHANGED;
    }

    // Standard INQUIRY: opcode 12h, allocation length in byte 4.
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, INQUIRY_LENGTH, 0};
    uint8_t answer[INQUIRY_LENGTH] = {};
    const SScsiResult result = send_scsi_command(system, fd, inquiry, sizeof(inquiry),
                                                 SCSI_DIRECTION_IN, answer, sizeof(answer), 10000);
    uint8_t model = 0;
    // Only the bytes that really arrived count as the answer's length, so a short one is refused
    // even though the buffer is full size.
    const ERelayReason reason = result.error != 0 || !result.good
                                    ? RELAY_REASON_NO_INQUIRY
                                    : check_inquiry(answer, result.received, model);
    if (reason != RELAY_REASON_NONE)
    {
        system.close_fd(fd);
        return reason;
    }
    // Ownership of fd passes to the caller only here; the refusals above close it themselves.
    node.fd = fd;
    node.model = model;
    return RELAY_REASON_NONE;
}
