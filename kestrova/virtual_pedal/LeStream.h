// Little-endian numbers on std streams, for the virtual pedal's flash file.
// Readers return false at the end of the stream or on a stream error.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace le
{
inline void put32(std::ostream& out, uint32_t v)
{
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.write(b, 4);
}

inline bool get32(std::istream& in, uint32_t& v)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4))
        return false;
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

inline bool get_bytes(std::istream& in, unsigned char* p, size_t n)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(p), static_cast<std::streamsize>(n)));
}
} // namespace le
