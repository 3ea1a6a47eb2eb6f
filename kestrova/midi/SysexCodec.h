// 8-bit payloads inside 7-bit system-exclusive data bytes.
// The payload is read as one bit stream, least significant bit first, and cut
// into groups of 7 bits; the last group is padded with zero bits.
// Shared by the transport and the virtual pedal.
#pragma once

#include <cstddef>

namespace sysex
{
// Number of data bytes that n payload bytes pack into: ceil(8n / 7).
inline size_t packed_size(size_t n) { return (8 * n + 6) / 7; }

// Packs n payload bytes into out (packed_size(n) bytes); returns the count written.
size_t pack(const unsigned char* in, size_t n, unsigned char* out);

// Incremental unpacker: feed data bytes one at a time; each call may yield one byte.
struct SUnpacker
{
    unsigned int accumulator = 0;
    int bits = 0;

    void reset()
    {
        accumulator = 0;
        bits = 0;
    }
    // Returns true and sets out when a payload byte is complete.
    bool feed(unsigned char d, unsigned char& out)
    {
        accumulator |= static_cast<unsigned int>(d) << bits;
        if (bits > 0)
        {
            out = static_cast<unsigned char>(accumulator & 0xFF);
            accumulator >>= 8;
            bits -= 1;
            return true;
        }
        bits = 7;
        return false;
    }
};

// Unpacks n data bytes into out (at most n bytes); returns the count written.
size_t unpack(const unsigned char* in, size_t n, unsigned char* out);
} // namespace sysex
