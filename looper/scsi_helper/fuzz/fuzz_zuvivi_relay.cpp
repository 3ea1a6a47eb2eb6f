// zuvivi-scsi's input: the request stream Zuvivi writes to the helper. Requests are decoded
// one after another as the helper does, each command is put to the helper's check, and the
// same bytes are read as a reply as Zuvivi does.
#include "FuzzHarness.h"

#include "device/LooperModels.h"
#include "scsi_helper/RelayChecks.h"
#include "scsi_helper/RelayProtocol.h"

#include <cstring>

namespace
{
// Lays out one command request as it goes over the wire: the kind byte C, the block length 10, the
// ten command bytes, a direction byte, a four-byte data length and, for data going out, that many
// filler bytes.
std::string command_bytes(EVendorCommand command, uint8_t direction, uint32_t length)
{
    const SCommandBlock cdb = make_command(command);
    std::string bytes = "C\x0a";
    bytes.append(reinterpret_cast<const char*>(cdb.bytes), sizeof(cdb.bytes));
    bytes += char(direction);
    // Least significant byte first, so 4096 goes out as 00 10 00 00.
    for (int i = 0; i < 4; ++i)
        bytes += char(length >> (8 * i));
    if (direction == SCSI_DIRECTION_OUT)
        bytes.append(length, '\x11');
    return bytes;
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    // The explicit size 3 keeps the zero byte, the high half of the path length 8; a plain literal
    // would end there.
    const std::string open = std::string("O\x08\x00", 3) + "/dev/sdb";
    return {{"export_session", open + command_bytes(CMD_READ_SONG_INFO, 1, 5) +
                                   command_bytes(CMD_READ_SONG_DATA, 1, 2048)},
            {"import_session", open + command_bytes(CMD_WRITE_SONG_DATA, 2, 4096) +
                                   command_bytes(CMD_SET_SONG_LENGTH, 2, 5)},
            {"firmware", open + command_bytes(CMD_READ_FIRMWARE_VERSION, 1, 2)},
            {"reply", std::string("\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x09\x00", 12)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t used = 0;
    // Counts the bytes taken, so that the loop can compare a request with the exact stretch of
    // input it was decoded from.
    const FRelayRead counted = [&, read = memory_reader(data, size)](uint8_t* buffer, size_t n)
    {
        const size_t got = read(buffer, n);
        used += got;
        return got;
    };
    for (;;)
    {
        const size_t start = used;
        SRelayRequest request;
        if (decode_request(counted, request) != RELAY_DECODED)
            break;
        FUZZ_CHECK(request.path.size() <= RELAY_MAX_PATH);
        FUZZ_CHECK(request.dataLength <= RELAY_MAX_DATA);
        // A decoded request encodes to exactly the bytes it came from.
        std::vector<uint8_t> bytes;
        FUZZ_CHECK(encode_request(request, bytes));
        FUZZ_CHECK(bytes.size() == used - start &&
                   std::memcmp(bytes.data(), data + start, bytes.size()) == 0);
        if (request.kind != RELAY_COMMAND)
            continue;
        // A request doesn't say which page size applies, so both are tried.
        for (uint32_t page : {2048u, 4096u})
            if (check_relay_command(request, page) == RELAY_REASON_NONE)
            {
                SCommandBlock cdb;
                std::memcpy(cdb.bytes, request.cdb, sizeof(cdb.bytes));
                FUZZ_CHECK(request.cdbLength == 10 && command_of(cdb) != CMD_UNKNOWN);
                FUZZ_CHECK(request.dataLength > 0 && request.dataLength <= LOOPER_SONG_BLOCK);
            }
    }
    SRelayReply reply;
    // The first input byte also sets how much data was asked for: 0x02 gives 512, and 0xFF the
    // most, 65280. Empty input has no first byte to read.
    const uint32_t asked = size ? uint32_t(data[0]) << 8 : 0;
    decode_reply(memory_reader(data, size), asked, reply);
    FUZZ_CHECK(reply.data.size() <= asked);
    return 0;
}
