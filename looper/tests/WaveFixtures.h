// Small WAV files and sample patterns made by the tests themselves.
#pragma once

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <vector>

namespace WaveFixtures
{
inline void put_u16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

inline void put_u32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Interleaved samples as 16-bit (value >> 8) or 24-bit little-endian data bytes.
inline QByteArray pcm(const std::vector<int32_t>& samples, int bits)
{
    QByteArray data;
    for (int32_t s : samples)
    {
        if (bits == 16)
            put_u16(data, uint16_t(int16_t(s >> 8)));
        else
        {
            data.append(char(s & 0xFF));
            data.append(char((s >> 8) & 0xFF));
            data.append(char((s >> 16) & 0xFF));
        }
    }
    return data;
}

// A complete WAV file; formatChunk 16 gives a 44-byte header, 18 a 46-byte one.
inline QByteArray wav(uint32_t rate, int bits, int channels, const QByteArray& data,
                      uint32_t formatChunk = 16)
{
    QByteArray b("RIFF");
    put_u32(b, uint32_t(20 + formatChunk + data.size()));
    b.append("WAVEfmt ");
    put_u32(b, formatChunk);
    put_u16(b, 1);
    put_u16(b, uint16_t(channels));
    put_u32(b, rate);
    put_u32(b, rate * uint32_t(channels * bits / 8));
    put_u16(b, uint16_t(channels * bits / 8));
    put_u16(b, uint16_t(bits));
    if (formatChunk == 18)
        put_u16(b, 0);
    b.append("data");
    put_u32(b, uint32_t(data.size()));
    b.append(data);
    return b;
}

// A slow sine (interleaved; the right channel runs inverted) at 24-bit scale.
inline std::vector<int32_t> sine(size_t frames, int channels, double rate, double hz = 5.0)
{
    std::vector<int32_t> samples;
    for (size_t i = 0; i < frames; ++i)
    {
        const int32_t v =
            int32_t(std::lround(3000000.0 * std::sin(2 * M_PI * hz * double(i) / rate)));
        samples.push_back(v);
        if (channels == 2)
            samples.push_back(-v / 2);
    }
    return samples;
}
} // namespace WaveFixtures
