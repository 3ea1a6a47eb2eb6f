// The pedal's replies, as the port layer hands them over: the first input
// byte picks the reply kind and the read it answers, the rest is the reply.
#include "FuzzHarness.h"

#include "device/CUSBConnect.h"
#include "device/PedalProtocol.h"
#include "device/PedalReplies.h"

#include <cstring>

namespace
{
// A command packet as the pedal sends it: 00 59 code len24 data checksum.
std::string packet(unsigned char code, const std::string& data)
{
    std::string p;
    p += char(pedal::HEAD0);
    p += char(pedal::HEAD1);
    p += char(code);
    p += char(data.size() & 0xFF);
    p += char((data.size() >> 8) & 0xFF);
    p += char((data.size() >> 16) & 0xFF);
    p += data;
    if (!data.empty())
        p += char(CUSBConnect::packet_checksum(reinterpret_cast<const unsigned char*>(data.data()),
                                               unsigned(data.size())));
    return p;
}

std::string read_reply(unsigned type, unsigned address, const std::string& bytes)
{
    std::string fields;
    fields += char(type);
    for (int i = 0; i < 4; ++i)
        fields += char((address >> (8 * i)) & 0xFF);
    for (int i = 0; i < 3; ++i)
        fields += char((bytes.size() >> (8 * i)) & 0xFF);
    return packet(pedal::CMD_FLASH_READ, fields + bytes);
}

// The request a read reply is checked against, from the selector byte.
pedal_reply::SReadRange request_for(unsigned char selector, unsigned int got)
{
    // Mostly the length the reply could answer, so the deeper checks run.
    const unsigned int overhead = pedal::PACKET_OVERHEAD + pedal_reply::READ_REPLY_FIELDS;
    const unsigned int length = (selector & 0x10) || got < overhead ? selector : got - overhead;
    return {unsigned(selector >> 7), (selector & 0x20) ? 0x2180u : 0u, length};
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    std::string query(pedal::QUERY_DATA_SIZE, '\x5A');
    std::string checksum = {'\x01', '\x00', '\x10', '\x00', '\x00', '\x00',
                            '\x10', '\x00', '\x00', '\x34', '\x12'};
    return {
        {"ack_ok", std::string(1, '\x00') + packet(pedal::CMD_RESPONDS, std::string(1, '\x01'))},
        {"query", std::string(1, '\x01') + packet(pedal::CMD_QUERY, query)},
        {"read_record", std::string(1, '\x22') + read_reply(0, 0x2180, "\x05\x01\x00\x00\x12\x27")},
        {"read_other_range", std::string(1, '\x02') + read_reply(1, 0x4000, "abc")},
        {"checksum", std::string(1, '\x03') + packet(pedal::CMD_FLASH_CHECKSUM, checksum)},
        {"register", std::string(1, '\x04') + std::string("\x59\x13\x05\x01", 4)},
        {"short_length", std::string(1, '\x01') + std::string("\x00\x59\x11\xFF\xFF\xFF", 6)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned char selector = data[0];
    // The reply alone, in a buffer of its own size, so a read past it shows.
    const std::vector<unsigned char> reply(data + 1, data + size);
    const unsigned char* rx = reply.data();
    const unsigned int got = unsigned(reply.size());
    switch (selector & 0x07)
    {
    case 0:
    {
        int status = -1;
        if (pedal_reply::responds(rx, got, status))
            FUZZ_CHECK(status >= 0 && status <= 0xFF);
        break;
    }
    case 1:
        pedal_reply::query(rx, got, pedal::QUERY_REPLY_SIZE, pedal::CMD_QUERY);
        pedal_reply::query(rx, got, got, selector);
        break;
    case 2:
    {
        const pedal_reply::SReadRange request = request_for(selector, got);
        const unsigned char* bytes = nullptr;
        if (pedal_reply::upload(rx, got, request, bytes))
        {
            // The data lie inside the reply, and are exactly what was asked for.
            FUZZ_CHECK(bytes >= rx && bytes + request.length <= rx + got);
            unsigned char copy[1];
            if (request.length > 0)
                std::memcpy(copy, bytes + request.length - 1, 1);
        }
        break;
    }
    case 3:
    {
        pedal_reply::SReadRange range{};
        unsigned int sum = 0;
        if (pedal_reply::flash_checksum(rx, got, range, sum))
            FUZZ_CHECK(sum <= 0xFFFF && range.type <= 0xFF && range.length <= 0xFFFFFF);
        break;
    }
    default:
    {
        unsigned char value = 0;
        pedal_reply::device_register(rx, got, value);
        break;
    }
    }
    return 0;
}
