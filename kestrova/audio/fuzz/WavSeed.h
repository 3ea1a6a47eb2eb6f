// Seed files for the WAV harnesses: a plain WAV built from its fields.
#pragma once

#include <string>

namespace WavSeed
{
inline void put16(std::string& s, unsigned v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

inline void put32(std::string& s, unsigned v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A WAV file: format tag, channels, rate, bits, frames of a ramp, and an
// optional chunk between "fmt " and "data".
inline std::string wav(unsigned tag, unsigned channels, unsigned rate, unsigned bits, unsigned frames,
                bool listChunk = false)
{
    const unsigned align = channels * bits / 8;
    std::string data;
    for (unsigned i = 0; i < frames * align; ++i)
        data += char((i * 29 + 7) & 0xFF);
    std::string body = "WAVEfmt ";
    put32(body, 16);
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * align);
    put16(body, align);
    put16(body, bits);
    if (listChunk)
    {
        body += "LIST";
        put32(body, 4);
        body += "INFO";
    }
    body += "data";
    put32(body, unsigned(data.size()));
    body += data;
    std::string file = "RIFF";
    put32(file, unsigned(body.size()));
    return file + body;
}
} // namespace WavSeed
