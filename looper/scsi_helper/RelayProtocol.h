// The zuvivi-scsi pipe protocol. Zuvivi writes requests to the helper's standard input and
// reads one reply per request from its standard output. Numbers are little-endian, and each
// side bounds every length field before it sizes a buffer.
//
//   request  u8 kind
//            'O' open     u16 path length (1..RELAY_MAX_PATH), the path (absolute, no NUL)
//            'C' command  u8 CDB length (1..RELAY_MAX_CDB), the CDB, u8 direction
//                         (0 none, 1 in, 2 out), u32 data length (0..RELAY_MAX_DATA),
//                         then the data when the direction is out
//   reply    u8 status, u8 reason, i32 error (-errno of a failed call, else 0),
//            u32 data length (0..RELAY_MAX_DATA, and at most what was asked), the data
//
// A session is one open followed by commands. The helper ends it at the end of its input
// and after any refusal, so a refused or malformed request is always the last one.
// Value functions and fd helpers: any thread, no shared state; failures are return values.
#pragma once

#include "scsi_helper/ScsiSystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint16_t RELAY_MAX_PATH = 1024;
constexpr uint8_t RELAY_MAX_CDB = 16;
// The largest transfer of any of the pedal's commands (one song block).
constexpr uint32_t RELAY_MAX_DATA = 65536;

enum ERelayKind : uint8_t
{
    RELAY_OPEN = 'O',
    RELAY_COMMAND = 'C'
};

enum ERelayStatus : uint8_t
{
    RELAY_STATUS_OK = 0,      // the command completed
    RELAY_STATUS_FAILED = 1,  // the command was sent and failed (error or SCSI fault)
    RELAY_STATUS_REFUSED = 2, // the helper would not send it; reason says why
};

enum ERelayReason : uint8_t
{
    RELAY_REASON_NONE = 0,
    RELAY_REASON_MALFORMED,     // a request that breaks the framing above
    RELAY_REASON_TRUNCATED,     // the input ended inside a request
    RELAY_REASON_NOT_OPEN,      // a command before the open
    RELAY_REASON_ALREADY_OPEN,  // a second open
    RELAY_REASON_CDB_LENGTH,    // not a 10-byte command block
    RELAY_REASON_COMMAND,       // not one of the pedal's vendor commands
    RELAY_REASON_DIRECTION,     // data the wrong way for the command
    RELAY_REASON_DATA_LENGTH,   // a transfer length the command never has
    RELAY_REASON_PATH,          // not an absolute path
    RELAY_REASON_NO_NODE,       // nothing there
    RELAY_REASON_NOT_PERMITTED, // the user cannot open it for reading and writing
    RELAY_REASON_NOT_SCSI_NODE, // not a SCSI disk or SCSI generic device
    RELAY_REASON_NODE_CHANGED,  // the node opened is not the node checked
    RELAY_REASON_NO_INQUIRY,    // no usable answer to INQUIRY
    RELAY_REASON_NOT_PEDAL,     // INQUIRY names another vendor or product
    RELAY_REASON_COUNT
};

// A short English text for messages and the helper's standard error.
const char* relay_reason_text(ERelayReason reason);

struct SRelayRequest
{
    ERelayKind kind = RELAY_COMMAND;
    std::string path; // open
    uint8_t cdbLength = 0;
    uint8_t cdb[RELAY_MAX_CDB] = {};
    EScsiDirection direction = SCSI_DIRECTION_NONE;
    uint32_t dataLength = 0;
    std::vector<uint8_t> data; // direction out: dataLength bytes
};

struct SRelayReply
{
    ERelayStatus status = RELAY_STATUS_OK;
    ERelayReason reason = RELAY_REASON_NONE;
    int32_t error = 0;
    std::vector<uint8_t> data;
};

// Reads up to n bytes into the buffer and returns how many it got; fewer than n only at the
// end of the input (or a read error, which ends it too).
using FRelayRead = std::function<size_t(uint8_t* buffer, size_t n)>;

enum ERelayDecode
{
    RELAY_DECODED,
    RELAY_END,       // the input ended cleanly between requests
    RELAY_TRUNCATED, // it ended inside one
    RELAY_MALFORMED  // a kind, length or direction outside the framing
};

ERelayDecode decode_request(const FRelayRead& read, SRelayRequest& request);
// maxData: the most data this reply may carry (what the request asked for).
ERelayDecode decode_reply(const FRelayRead& read, uint32_t maxData, SRelayReply& reply);

// The request must be within the framing's bounds; false (and nothing encoded) otherwise.
bool encode_request(const SRelayRequest& request, std::vector<uint8_t>& bytes);
std::vector<uint8_t> encode_reply(const SRelayReply& reply);

// A reader over memory, for tests and fuzzing. The bytes must outlive it.
FRelayRead memory_reader(const uint8_t* bytes, size_t size);
// A reader over a descriptor. timeoutMs < 0 waits without limit; a timeout ends the input.
FRelayRead fd_reader(int fd, int timeoutMs = -1);
// Writes all bytes (without SIGPIPE when fd is a socket); false on any failure.
bool write_all(int fd, const uint8_t* bytes, size_t size);
