/*
 * Reduces 24-bit or float samples to one (min, max) byte pair per bucket and channel, and packs
 * that outline into bytes and back. Both builders hand summarise a lambda that yields one sample's
 * top byte, so the bucketing is the same for either source. Building and from_bytes share the
 * limits in fits, so a stored outline is held to the same bounds as a fresh one. Refused input
 * gives an empty SPeakSummary, which to_bytes turns into an empty array.
 */
#include "audio/PeakSummary.h"

#include <cmath>
#include <cstring>

namespace
{
qint8 top_of_float(float x)
{
    // Only NaN differs from itself. It has to go first, since it would pass both range checks
    // below and reach the cast.
    if (!(x == x))
        return 0;
    // Rounding down matches the top byte of a 24-bit sample: -0.001 scales to -0.128 and gives -1,
    // where truncation would give 0.
    const float scaled = std::floor(x * 128.0f);
    if (scaled <= -128.0f)
        return -128;
    if (scaled >= 127.0f)
        return 127;
    return qint8(scaled);
}

qint8 top_of_pcm24(const unsigned char* p)
{
    // The third byte is the sample's top byte, sign included.
    return qint8(p[2]);
}

bool fits(quint64 frames, unsigned channels, int buckets)
{
    return frames > 0 && frames <= PeakSummary::kMaxFrames && channels >= 1 &&
           channels <= PeakSummary::kMaxChannels && buckets >= 1 &&
           buckets <= PeakSummary::kMaxBuckets;
}

// Walks the frames bucket by bucket; sample(i, c) gives the top byte.
template <typename FSample>
SPeakSummary summarise(quint64 frames, unsigned channels, int buckets, FSample sample)
{
    SPeakSummary s;
    if (!fits(frames, channels, buckets))
        return s;
    // No more buckets than frames, so each bucket holds at least one frame and lo and hi are real
    // samples.
    const int count = int(qMin<quint64>(quint64(buckets), frames));
    s.frames = frames;
    s.channels = channels;
    s.buckets = count;
    s.peaks.resize(int(channels) * count * 2);
    char* out = s.peaks.data();
    for (int b = 0; b < count; ++b)
    {
        // Neighbouring buckets share a bound, so no frame is skipped or counted twice: 10 frames
        // in 4 buckets split at 0, 2, 5, 7 and 10.
        const quint64 from = quint64(b) * frames / quint64(count);
        const quint64 to = quint64(b + 1) * frames / quint64(count);
        for (unsigned c = 0; c < channels; ++c)
        {
            qint8 lo = 127, hi = -128;
            for (quint64 i = from; i < to; ++i)
            {
                const qint8 v = sample(i, c);
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            out[(int(c) * count + b) * 2] = char(lo);
            out[(int(c) * count + b) * 2 + 1] = char(hi);
        }
    }
    return s;
}
} // namespace

SPeakSummary PeakSummary::from_pcm24(const unsigned char* data, quint64 bytes, unsigned channels,
                                     int buckets)
{
    // Zero channels must be caught before the division below; fits would see it too late.
    if (data == nullptr || channels == 0)
        return SPeakSummary();
    const quint64 frameBytes = 3ull * channels;
    return summarise(bytes / frameBytes, channels, buckets,
                     [&](quint64 i, unsigned c)
                     { return top_of_pcm24(data + i * frameBytes + 3 * c); });
}

SPeakSummary PeakSummary::from_floats(const float* x, quint64 frames, unsigned channels,
                                      int buckets)
{
    if (x == nullptr)
        return SPeakSummary();
    return summarise(frames, channels, buckets,
                     [&](quint64 i, unsigned c) { return top_of_float(x[i * channels + c]); });
}

QByteArray PeakSummary::to_bytes(const SPeakSummary& s)
{
    // Peaks of another length would contradict the header, and from_bytes would refuse the result.
    if (s.is_empty() || s.peaks.size() != int(s.channels) * s.buckets * 2)
        return QByteArray();
    QByteArray out(kHeaderBytes, '\0');
    out[0] = char(kVersion);
    out[1] = char(s.channels);
    out[2] = char(s.buckets & 0xFF);
    out[3] = char((s.buckets >> 8) & 0xFF);
    for (int i = 0; i < 8; ++i)
        out[4 + i] = char((s.frames >> (8 * i)) & 0xFF);
    return out + s.peaks;
}

bool PeakSummary::from_bytes(const char* data, size_t size, SPeakSummary& summary)
{
    if (data == nullptr || size < size_t(kHeaderBytes))
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (p[0] != kVersion)
        return false;
    const unsigned channels = p[1];
    const int buckets = p[2] | (p[3] << 8);
    quint64 frames = 0;
    for (int i = 7; i >= 0; --i)
        frames = (frames << 8) | p[4 + i];
    // These bounds come before the size is computed, which keeps the product small: at most 8 ×
    // 8192 pairs.
    if (!fits(frames, channels, buckets) || quint64(buckets) > frames)
        return false;
    const size_t pairs = size_t(channels) * size_t(buckets);
    if (size != size_t(kHeaderBytes) + 2 * pairs)
        return false;
    const auto* peaks = reinterpret_cast<const signed char*>(data + kHeaderBytes);
    for (size_t i = 0; i < pairs; ++i)
        if (peaks[2 * i] > peaks[2 * i + 1])
            return false;
    // Filled only after the last check, so the caller's summary is unchanged on failure.
    SPeakSummary s;
    s.frames = frames;
    s.channels = channels;
    s.buckets = buckets;
    s.peaks = QByteArray(data + kHeaderBytes, int(2 * pairs));
    summary = s;
    return true;
}
