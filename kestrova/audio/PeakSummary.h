// A song's outline for drawing small waveforms: per channel, a fixed number
// of buckets over the song's frames, each holding the lowest and highest
// sample as its top 8 bits (floor(x × 128), x in [-1, 1)). So
// [min / 128, (max + 1) / 128) holds every sample of its bucket, and the
// outline of a 24-bit sample s is exactly s >> 16.
//
// Bucket b of B covers frames [b·N/B, (b+1)·N/B) of N; a song shorter than
// the buckets asked for gets one bucket per frame.
//
// The stored form (to_bytes/from_bytes) is a 12-byte header (version 1,
// channels, buckets as LE16, frames as LE64) and then the (min, max) pairs
// as signed bytes, channel by channel. from_bytes takes bytes from memory
// and checks every field and pair against the bounds below; anything else
// is refused, so a damaged row reads as no outline.
//
// Pure functions; any thread. No failure but from_bytes' false.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

struct SPeakSummary
{
    quint64 frames = 0;
    unsigned channels = 0; // 0: no outline
    int buckets = 0;
    QByteArray peaks; // channels × buckets × (min, max), signed bytes

    bool is_empty() const { return channels == 0 || buckets == 0; }
    qint8 low(unsigned channel, int bucket) const
    {
        return qint8(peaks.at((int(channel) * buckets + bucket) * 2));
    }
    qint8 high(unsigned channel, int bucket) const
    {
        return qint8(peaks.at((int(channel) * buckets + bucket) * 2 + 1));
    }
    bool operator==(const SPeakSummary& o) const
    {
        return frames == o.frames && channels == o.channels && buckets == o.buckets &&
               peaks == o.peaks;
    }
};

namespace PeakSummary
{
// What the library keeps per song: enough for a list row at any width.
constexpr int kBuckets = 512;
constexpr int kMaxBuckets = 8192;
constexpr unsigned kMaxChannels = 8;
constexpr quint64 kMaxFrames = quint64(1) << 31;
constexpr int kHeaderBytes = 12;
constexpr int kVersion = 1;

// The pedal's own bytes: 24-bit little-endian frames of channels
// (a trailing partial frame is ignored). Empty when there is no whole frame
// or the arguments are out of bounds.
SPeakSummary from_pcm24(const unsigned char* data, quint64 bytes, unsigned channels,
                        int buckets = kBuckets);
// Interleaved float frames (NaN counts as 0, beyond ±1 as the end of the range).
SPeakSummary from_floats(const float* x, quint64 frames, unsigned channels, int buckets = kBuckets);

QByteArray to_bytes(const SPeakSummary& summary);
bool from_bytes(const char* data, size_t size, SPeakSummary& summary);
} // namespace PeakSummary
