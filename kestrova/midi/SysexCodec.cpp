/*
 * Converts whole buffers between 8-bit payload bytes and 7-bit data bytes, carrying leftover bits
 * from one byte to the next.
 */
#include "midi/SysexCodec.h"

namespace sysex
{
size_t pack(const unsigned char* in, size_t n, unsigned char* out)
{
    size_t written = 0;
    unsigned int acc = 0;
    int held = 0;
    for (size_t i = 0; i < n; ++i)
    {
        acc |= static_cast<unsigned int>(in[i]) << held;
        held += 8;
        // Runs twice on every seventh byte, when 6 held bits plus 8 make 14.
        while (held >= 7)
        {
            out[written++] = static_cast<unsigned char>(acc & 0x7F);
            acc >>= 7;
            held -= 7;
        }
    }
    // A lone 0xFF has already given 0x7F; its last bit leaves here as 0x01.
    if (held > 0)
        out[written++] = static_cast<unsigned char>(acc & 0x7F);
    return written;
}

size_t unpack(const unsigned char* in, size_t n, unsigned char* out)
{
    SUnpacker u;
    size_t written = 0;
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char b;
        if (u.feed(in[i], b))
            out[written++] = b;
    }
    return written;
}
} // namespace sysex
