/*
 * Finds a loop's tempo by hopping from chunk header to chunk header and handing the first acid
 * body to the parser. Both functions fill the caller's tempo only on success. The walk is bounded
 * by the device's size, not by the size in the RIFF header, and the start position is sought again
 * however the walk ends.
 */
#include "audio/DeclaredTempo.h"

#include "audio/CSongShaper.h"

#include <QIODevice>

#include <cmath>
#include <cstring>

namespace
{
quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const unsigned char* p)
{
    return quint16(p[0] | p[1] << 8);
}

bool read_exactly(QIODevice& device, unsigned char* to, qint64 n)
{
    return device.read(reinterpret_cast<char*>(to), n) == n;
}
} // namespace

bool DeclaredTempo::parse_acid_chunk(const unsigned char* body, qint64 size, SDeclaredTempo& tempo)
{
    if (body == nullptr || size < kAcidBodySize)
        return false;
    const quint32 flags = le32(body);
    if (flags & 1u)
        return false; // a one-shot
    const quint32 bits = le32(body + 20);
    float bpm = 0;
    static_assert(sizeof bpm == sizeof bits, "a float of 32 bits");
    // Built byte by byte and then copied as bits, the value does not depend on the machine's byte
    // order; 120 BPM arrives as 0x42F00000.
    std::memcpy(&bpm, &bits, sizeof bpm);
    if (!std::isfinite(bpm) || bpm < SShapingOptions::kMinBpm || bpm > SShapingOptions::kMaxBpm)
        return false;
    SDeclaredTempo t;
    t.bpm = double(bpm);
    const quint32 beats = le32(body + 12);
    if (beats > 0 && beats <= quint32(kMaxBeats))
        t.beats = int(beats);
    // A meter out of range, like such a beat count, leaves its field at 0 and the tempo still
    // counts.
    const quint16 meter = le16(body + 18);
    if (meter >= 1 && meter <= SShapingOptions::kMaxBeats)
        t.meter = meter;
    tempo = t;
    return true;
}

bool DeclaredTempo::read_acid_tempo(QIODevice& device, SDeclaredTempo& tempo)
{
    if (device.isSequential())
        return false;
    const qint64 start = device.pos();
    const qint64 end = device.size();
    bool found = false;
    unsigned char head[12];
    if (end - start >= 12 && read_exactly(device, head, 12) && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
    {
        qint64 at = start + 12;
        for (int i = 0; i < kMaxChunks && end - at >= 8; ++i)
        {
            if (!device.seek(at) || !read_exactly(device, head, 8))
                break;
            // Widening the unsigned 32-bit size to 64 bits keeps it from turning negative.
            const qint64 size = le32(head + 4);
            const qint64 left = end - at - 8;
            if (std::memcmp(head, "acid", 4) == 0)
            {
                unsigned char body[kAcidBodySize];
                found = size >= kAcidBodySize && left >= kAcidBodySize &&
                        read_exactly(device, body, kAcidBodySize) &&
                        parse_acid_chunk(body, kAcidBodySize, tempo);
                break;
            }
            // A chunk claiming more than the file holds ends the walk;
            // an odd size is followed by a pad byte.
            if (size > left)
                break;
            // After a 5-byte chunk at offset 12 the next header is at 26: 8 header bytes, 5 of
            // data and 1 of padding.
            at += 8 + size + (size & 1);
        }
    }
    device.seek(start);
    return found;
}
