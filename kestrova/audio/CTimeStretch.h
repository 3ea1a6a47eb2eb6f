// A clip stretched or squeezed in time without moving its pitch: Rubber
// Band in its offline mode (the whole clip studied first), with its finer
// engine (R3) where the installed library has it, channels processed
// together so a stereo image stays put, on one thread so the result does
// not depend on scheduling.
//
// The result has exactly the frames asked for: Rubber Band's own count may
// miss by a few frames, which are cut or padded with silence at the end
// (where a loop's seam crossfade overlaps them anyway).
//
// Deterministic: the same frames and length give the same result on every
// run. Thread: any; nothing is shared. Failure: false with a message (a
// ratio outside kMinRatio..kMaxRatio, no memory); out is then empty.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class CTimeStretch
{
public:
    // The result's length against the clip's: no further either way.
    static constexpr double kMinRatio = 0.5;
    static constexpr double kMaxRatio = 2.0;

    // in: frames × channels interleaved floats (channels 1 or 2); out:
    // outFrames × channels.
    static bool stretch(const float* in, quint64 frames, unsigned channels, quint32 rate,
                        quint64 outFrames, std::vector<float>& out, QString& error);
    // Whether outFrames lies within the limits for a clip of frames.
    static bool within_limits(quint64 frames, quint64 outFrames);
};
