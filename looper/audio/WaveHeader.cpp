/*
 * Reads and builds WAV headers byte by byte in little-endian order, so neither the host's byte
 * order nor struct padding matters. The parser fills a local header and copies it out only after
 * the last check, so a refused file leaves the caller's header untouched. The builder writes one
 * fixed layout, which the parser accepts for one or two channels.
 */
#include "audio/WaveHeader.h"

#include <cstring>

namespace
{
uint16_t get_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get_u32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

bool parse_import_header(const uint8_t* bytes, size_t count, SWaveHeader& header)
{
    // The fixed fields end at byte 36, so the reads down to bitsPerSample stay within count.
    if (count < 36 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVEfmt ", 8) != 0)
        return false;
    SWaveHeader h;
    h.riffSize = get_u32(bytes + 4);
    h.formatChunkSize = get_u32(bytes + 16);
    h.formatTag = get_u16(bytes + 20);
    h.channels = get_u16(bytes + 22);
    h.sampleRate = get_u32(bytes + 24);
    h.bytesPerSecond = get_u32(bytes + 28);
    h.blockAlign = get_u16(bytes + 32);
    h.bitsPerSample = get_u16(bytes + 34);
    if (h.formatChunkSize != 16 && h.formatChunkSize != 18)
        return false;
    // Format size 16 puts the samples at 44, size 18 at 46. The check covers the data tag and its
    // size, read below.
    if (count < h.data_offset())
        return false;
    if (h.formatTag != 1 || (h.channels != 1 && h.channels != 2))
        return false;
    if (h.sampleRate != 44100 && h.sampleRate != 48000)
        return false;
    if (h.bitsPerSample != 16 && h.bitsPerSample != 24)
        return false;
    // Stereo 24-bit at 48000 Hz must give 2 * 24 * 48000 / 8 = 288000, and a blockAlign of 6.
    if (h.bytesPerSecond != uint32_t(h.channels) * h.bitsPerSample * h.sampleRate / 8)
        return false;
    if (h.blockAlign != h.channels * h.bitsPerSample / 8)
        return false;
    const uint8_t* data = bytes + 20 + h.formatChunkSize;
    if (std::memcmp(data, "data", 4) != 0)
        return false;
    // Taken as claimed: count covers only the first bytes, so the caller limits this to what the
    // file holds.
    h.dataSize = get_u32(data + 4);
    header = h;
    return true;
}

std::array<uint8_t, EXPORT_HEADER_SIZE> make_export_header(int channels, uint32_t dataSize)
{
    std::array<uint8_t, EXPORT_HEADER_SIZE> h{};
    uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 bytes come before the
    // samples.
    put_u32(p + 4, dataSize + 36);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put_u32(p + 16, 16);
    put_u16(p + 20, 1);
    put_u16(p + 22, static_cast<uint16_t>(channels));
    put_u32(p + 24, 48000);
    put_u32(p + 28, 48000u * 3u * uint32_t(channels));
    put_u16(p + 32, static_cast<uint16_t>(3 * channels));
    put_u16(p + 34, 24);
    std::memcpy(p + 36, "data", 4);
    put_u32(p + 40, dataSize);
    return h;
}
