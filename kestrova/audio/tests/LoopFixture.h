// Loops made at test time: click tracks and simple drum patterns from sine
// bursts and noise, as 16-bit stereo WAV bytes, for the tempo and stretch
// tests.
#pragma once

#include "WavFixture.h"

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace fixture
{
enum ELoopPattern
{
    LOOP_CLICKS, // a 1 kHz burst on each beat, the bar's first higher and louder
    LOOP_DRUMS,  // kick on 1 and 3, snare on 2 and 4, hi-hat on every eighth
};

inline void add_burst(std::vector<double>& x, double at, double rate, double hz, double level,
                      double decay)
{
    const size_t start = size_t(std::llround(at * rate));
    const size_t n = size_t(decay * 6 * rate);
    for (size_t i = 0; i < n && start + i < x.size(); ++i)
    {
        const double t = double(i) / rate;
        x[start + i] += level * std::exp(-t / decay) * std::sin(2 * M_PI * hz * t);
    }
}

inline void add_noise(std::vector<double>& x, double at, double rate, double level, double decay,
                      std::mt19937& rng, bool bright)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const size_t start = size_t(std::llround(at * rate));
    const size_t n = size_t(decay * 6 * rate);
    double last = 0;
    for (size_t i = 0; i < n && start + i < x.size(); ++i)
    {
        const double v = u(rng);
        // A first difference tilts the noise up: a hi-hat, not a snare.
        const double s = bright ? (v - last) * 0.5 : v;
        last = v;
        x[start + i] += level * std::exp(-double(i) / rate / decay) * s;
    }
}

// bars of 4 beats at bpm after leadIn seconds of silence, mono samples.
inline std::vector<double> loop_samples(ELoopPattern pattern, double bpm, int bars, double leadIn,
                                        double rate)
{
    const double beat = 60.0 / bpm;
    const int beats = bars * 4;
    std::vector<double> x(size_t(std::llround((leadIn + beats * beat) * rate)));
    std::mt19937 rng(7);
    for (int b = 0; b < beats; ++b)
    {
        const double at = leadIn + b * beat;
        if (pattern == LOOP_CLICKS)
        {
            const bool one = b % 4 == 0;
            add_burst(x, at, rate, one ? 1500 : 1000, one ? 0.8 : 0.5, 0.008);
            continue;
        }
        if (b % 2 == 0)
            add_burst(x, at, rate, 60, 0.8, 0.06);
        else
            add_noise(x, at, rate, 0.5, 0.04, rng, false);
        add_noise(x, at, rate, 0.15, 0.01, rng, true);
        add_noise(x, at + beat / 2, rate, 0.15, 0.01, rng, true);
    }
    return x;
}

// Samples (clipped to ±1) as a stereo 16-bit WAV at rate; extra chunks go
// before or after the data chunk.
inline QByteArray loop_wav(const std::vector<double>& x, quint32 rate,
                           const QByteArray& before = QByteArray(),
                           const QByteArray& after = QByteArray())
{
    QByteArray data;
    data.reserve(int(x.size() * 4));
    for (double v : x)
    {
        const qint16 s = qint16(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767));
        data += le16(quint16(s));
        data += le16(quint16(s));
    }
    return riff(chunk("fmt ", fmt_body(1, 2, rate, 16)) + before + chunk("data", data) + after);
}

// The body of an `acid` chunk: a loop of beats at bpm in 4/4.
inline QByteArray acid_body(float bpm, quint32 beats, quint32 flags = 0)
{
    quint32 bits = 0;
    static_assert(sizeof bits == sizeof bpm, "a float of 32 bits");
    std::memcpy(&bits, &bpm, sizeof bits);
    return le32(flags) + le16(60) + le16(0x8000) + le32(0) + le32(beats) + le16(4) + le16(4) +
           le32(bits);
}
} // namespace fixture
