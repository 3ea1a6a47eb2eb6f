// A tempo a loop file declares: the `acid` chunk of a WAV file (the loop
// tools write it with the beats the loop holds and its tempo), read by
// walking the RIFF chunk headers ourselves, with bounds on every count.
//
//   read_acid_tempo(device, tempo)  walks the chunks of the RIFF file at
//       the device's current position (at most kMaxChunks headers, each
//       size checked against what is left of the file; only the `acid`
//       body is read) and restores the position.
//   parse_acid_chunk(body, size, tempo)  the 24-byte body: flags (bit 0:
//       a one-shot, which has no tempo), root note, two unused fields, the
//       number of beats, the meter's denominator and numerator, and the
//       tempo as a little-endian float.
//
// A tempo outside SShapingOptions' bounds, or not a number, is no tempo.
// Thread: any. Failure: false, the tempo untouched; nothing is reported,
// because a file without a declared tempo is the ordinary case.
#pragma once

#include <QtGlobal>

class QIODevice;

struct SDeclaredTempo
{
    double bpm = 0;
    int beats = 0; // beats the loop holds; 0 when not given
    int meter = 0; // beats per bar; 0 when not given
};

namespace DeclaredTempo
{
// More chunks than this before the `acid` one: not looked at further.
constexpr int kMaxChunks = 256;
constexpr int kAcidBodySize = 24;
// A count of beats beyond this is ignored (the tempo is kept).
constexpr int kMaxBeats = 65536;

bool parse_acid_chunk(const unsigned char* body, qint64 size, SDeclaredTempo& tempo);
bool read_acid_tempo(QIODevice& device, SDeclaredTempo& tempo);
} // namespace DeclaredTempo
