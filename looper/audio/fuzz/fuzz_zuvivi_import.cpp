// Zuvivi's import: a WAV file as the user picks it. Its header is checked
// as the tool checks it; an accepted file's audio is converted for a mono
// and a stereo pedal in the rounds the transfer reads, each round's stream
// checked to fit the room the transfer gives it.
#include "FuzzHarness.h"

#include "audio/CSongConverter.h"
#include "audio/WaveHeader.h"
#include "transfer/TransferPlan.h"

#include <algorithm>
#include <cstring>

namespace
{
void put16(std::string& s, uint16_t v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}

void put32(std::string& s, uint32_t v)
{
    put16(s, uint16_t(v & 0xFFFF));
    put16(s, uint16_t(v >> 16));
}

std::string wav(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t fmtSize, uint32_t frames,
                uint32_t claimed = 0)
{
    const uint16_t align = uint16_t(channels * bits / 8);
    std::string data;
    for (uint32_t i = 0; i < frames * align; ++i)
        data += char((i * 37) & 0xFF);
    std::string s = "RIFF";
    put32(s, uint32_t(20 + fmtSize + data.size()));
    s += "WAVEfmt ";
    put32(s, fmtSize);
    put16(s, 1);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * align);
    put16(s, align);
    put16(s, bits);
    if (fmtSize == 18)
        put16(s, 0);
    s += "data";
    put32(s, claimed ? claimed : uint32_t(data.size()));
    return s + data;
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"mono16_48k.wav", wav(1, 48000, 16, 16, 700)},
        {"stereo24_44k.wav", wav(2, 44100, 24, 18, 700)},
        {"mono24_claims_more.wav", wav(1, 48000, 24, 16, 100, 0x7FFFFFFF)},
        {"stereo16_one_frame.wav", wav(2, 48000, 16, 16, 1)},
        {"8bit_refused.wav", wav(1, 48000, 8, 16, 10)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The tool reads the first IMPORT_HEADER_READ bytes, or fewer.
    const size_t head = std::min(size, IMPORT_HEADER_READ);
    std::vector<uint8_t> first(data, data + head);
    SWaveHeader header;
    if (!parse_import_header(first.data(), first.size(), header))
        return 0;
    FUZZ_CHECK(header.data_offset() <= size);
    const uint64_t available = size - header.data_offset();
    const uint64_t dataSize = std::min<uint64_t>(header.dataSize, available);
    if (dataSize < header.blockAlign)
        return 0;

    const uint32_t roundBytes = header.bitsPerSample == 24 ? 196608 : 131072;
    for (bool stereo : {false, true})
    {
        const size_t page = stereo ? 4096 : 2048;
        CSongConverter converter;
        converter.set_import(stereo, header.blockAlign, header.sampleRate);
        const uint8_t* wav = data + header.data_offset();
        size_t offset = 0;
        size_t stream = 0;
        for (const SImportRound& round : plan_import(dataSize, roundBytes))
        {
            FUZZ_CHECK(offset + round.bytes <= dataSize);
            // The round alone, in a buffer of its size, so a read past it shows.
            const std::vector<uint8_t> in(wav + offset, wav + offset + round.bytes);
            std::vector<uint8_t> out(CSongConverter::output_capacity(round.bytes) + page);
            const size_t advanced =
                converter.ConvertToPedal(in.data(), in.size(), out.data(), round.position, stream);
            FUZZ_CHECK(advanced <= CSongConverter::output_capacity(round.bytes));
            stream += advanced;
            offset += round.bytes;
        }
    }
    return 0;
}
