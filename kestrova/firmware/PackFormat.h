// Byte layout of firmware pack files (".dat"), shared by the reader
// (CPackFile) and the pack tool that makes them. Every number in a pack is
// unsigned 32-bit little-endian.
//
// Header-only constants and helpers; no state, any thread.
#pragma once

#include <cstdint>

namespace PackFormat
{

// Every stored image byte is XORed with this key after compression.
// Changing it makes every existing pack unreadable.
constexpr unsigned char kScrambleKey = 0x5C;

// File header: 128 bytes at offset 0.
constexpr unsigned kHeadSize = 128;
constexpr unsigned kProductIdOffset = 32;
constexpr unsigned kProductIdEnd = 112; // the id's zero byte must lie before this
constexpr unsigned kTokenOffset = 112;
constexpr char kToken[] = "Data Number";
constexpr unsigned kTokenLength = 11;
constexpr unsigned kCountOffset = 123;
constexpr unsigned kChecksumOffset = 124; // sum of bytes 0..123

// Data header i (from 0): 128 bytes at offset 128 * (i + 1).
constexpr unsigned kDataHeadSize = 128;
constexpr unsigned kConfigOffsetField = 64;
constexpr unsigned kConfigLengthField = 68;
constexpr unsigned kStoredLengthField = 76;
constexpr unsigned kImageOffsetField = 112;
constexpr unsigned kUnpackedLengthField = 116;
constexpr unsigned kDataChecksumField = 124; // sum of bytes 0..123 of the data header

// Bounds on what a pack may declare; anything past them is refused before
// a buffer is sized from it.
constexpr unsigned kMaxDataBlocks = 99;
constexpr uint32_t kMaxConfigLength = 1u << 20;     // layout text
constexpr uint32_t kMaxUnpackedLength = 128u << 20; // one restored image
constexpr uint32_t kRestoreSlack = 100; // the output buffer holds this much more than declared
constexpr uint32_t kMaxPackLength = 256u << 20; // a whole pack file, read into memory at once

inline uint32_t read_le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void write_le32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t byte_sum(const unsigned char* p, unsigned length)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i < length; ++i)
        sum += p[i];
    return sum;
}

// XOR in place; used both to scramble and to descramble.
inline void scramble(unsigned char* p, uint64_t length)
{
    for (uint64_t i = 0; i < length; ++i)
        p[i] ^= kScrambleKey;
}

} // namespace PackFormat
