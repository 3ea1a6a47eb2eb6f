// System-exclusive bytes from the pedal: the first input byte picks the
// mode (8-bit packed or 7-bit) and the read size; the rest arrives through
// the transport's input callback, cut into messages at every F7, and is read
// back as payloads. The codec alone is checked too: what pack makes, unpack
// gives back.
#include "FuzzHarness.h"

#include "midi/CMIDITranfer.h"
#include "midi/SysexCodec.h"

#include <algorithm>

namespace
{
const unsigned char kStart = 0xF0;
const unsigned char kEnd = 0xF7;

// How many reads end at an F7 without waiting: a read skips to an F0, then
// returns at the next F7.
unsigned int complete_messages(const std::vector<unsigned char>& stream)
{
    unsigned int n = 0;
    bool started = false;
    for (unsigned char b : stream)
    {
        if (!started)
            started = b == kStart;
        else if (b == kEnd)
        {
            ++n;
            started = false;
        }
    }
    return n;
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    std::string packed(1, '\x01');
    packed += std::string("\xF0\x00\x32\x08\x40\x01\x00\x00\x00\x7F\x7F\x01\xF7", 13);
    std::string twoMessages(1, '\x00');
    twoMessages += std::string("\xF0\x59\x50\x2A\x15\xF7\x33\xF0\x59\x13\x05\x01\xF7", 13);
    std::string cut(1, '\x83');
    cut += std::string("\xF0\x01\x02\x03\x04\x05\x06\x07\x08\x09\xF7", 11);
    return {{"packed_ack", packed},
            {"short_commands", twoMessages},
            {"cut_read", cut},
            {"no_start", std::string("\x01\x12\x34\xF7\xF7", 5)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > CMIDITranfer::IN_BUFFER_SIZE / 2)
        return 0;
    const unsigned char selector = data[0];
    const std::vector<unsigned char> body(data + 1, data + size);

    // The codec: unpack never writes more than it was given, and reverses pack.
    std::vector<unsigned char> unpacked(body.size() + 1, 0xA5);
    const size_t n = sysex::unpack(body.data(), body.size(), unpacked.data());
    FUZZ_CHECK(n <= body.size());
    std::vector<unsigned char> repacked(sysex::packed_size(body.size()));
    FUZZ_CHECK(sysex::pack(body.data(), body.size(), repacked.data()) == repacked.size());
    std::vector<unsigned char> back(repacked.size());
    const size_t m = sysex::unpack(repacked.data(), repacked.size(), back.data());
    FUZZ_CHECK(m >= body.size() && std::equal(body.begin(), body.end(), back.begin()));
    for (unsigned char d : repacked)
        FUZZ_CHECK(d < 0x80);

    // The transport: messages as a MIDI backend delivers them.
    CMIDITranfer transfer;
    transfer.set_sysex_8_bit_valid(selector & 1);
    std::vector<unsigned char> stream = body;
    stream.push_back(kEnd);
    size_t from = 0;
    for (size_t i = 0; i < stream.size(); ++i)
    {
        if (stream[i] != kEnd)
            continue;
        std::vector<unsigned char> message(stream.begin() + from, stream.begin() + i + 1);
        midi_in_callback(0.0, &message, &transfer);
        from = i + 1;
    }
    // Small reads cut messages short; the rest of a cut message is skipped.
    // One read per message; should a cut one hide an F0, the read that finds
    // nothing more waits for one empty poll only.
    const unsigned int readSize = (selector & 0x80) ? (selector & 0x7F) + 1 : 65536;
    std::vector<unsigned char> payload(readSize);
    for (unsigned int k = complete_messages(stream); k > 0; --k)
        FUZZ_CHECK(transfer.read(payload.data(), readSize, 1) <= readSize);
    transfer.clear_midi_in_buffer();
    return 0;
}
