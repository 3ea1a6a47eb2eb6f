// The tempo of a loop file and where its first beat falls.
//
// A tempo the file declares (DeclaredTempo's `acid` chunk, or the loop
// tempo libsndfile reads from the file's tags) is taken as it is. Otherwise
// the tempo is heard: the file is mixed to mono and decimated to about
// 11 to 22 kHz, the onsets are the peaks of its spectral flux (aubio's FFT),
// each onset is moved to the start of its attack and weighed by its peak,
// and a beat grid is fitted to them:
//   1. every tempo from kScanLowBpm to kScanHighBpm (in steps of 0.2 %)
//      and phase (one per strong onset) is scored by how well its grid fits
//      the onsets of the first kScanSeconds: the F-measure of the weighed
//      onsets on the grid (recall) and of the grid points with an onset,
//      weighed by its strength against the strongest (precision). Half and
//      double the tempo, and 2/3 and 3/2 of it, fit worse on one side or
//      the other, so the grid that fits both ways wins;
//   2. a tempo outside kMinBpm..kMaxBpm counts kOutsidePenalty of its score,
//      so the ambiguous ones resolve toward the usual range;
//   3. the grid's period and phase are then fitted by least squares to the
//      onsets that lie on it, over ever longer stretches of the clip, up to
//      the whole of it.
// The first beat is the first onset on the grid (a declared tempo keeps
// the first onset).
//
// Bounds: at most kMaxSeconds of the file are analysed. Thread: any; nothing
// is shared (the FFT is per call). Failure: detect() returns false
// with a message naming the file (unreadable, no audio); a clip without a
// steady beat gives true with bpm 0.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class QIODevice;

struct STempoEstimate
{
    double bpm = 0;          // 0: no steady beat found
    bool declared = false;   // the file's own tempo
    int declared_beats = 0;  // beats the file says the loop holds; 0: not said
    double first_beat_s = 0; // from the start of the file
    double seconds = 0;      // length of the file
    double fit = 0;          // 0..1: how well the grid fits the onsets

    // Whole bars of beatsPerBar the clip holds at bpm, from its start or
    // from its first beat (at least 1, at most SShapingOptions::kMaxBars);
    // 0 without a tempo.
    int bars(int beatsPerBar, bool fromFirstBeat) const;
};

class CTempoDetector
{
public:
    static constexpr double kMinBpm = 70.0;
    static constexpr double kMaxBpm = 180.0;
    static constexpr double kScanLowBpm = 40.0;
    static constexpr double kScanHighBpm = 300.0;
    static constexpr double kOutsidePenalty = 0.6;
    static constexpr double kScanSeconds = 30.0;
    static constexpr double kMaxSeconds = 600.0;

    // The file at the device's current position (seekable); name labels
    // messages.
    static bool detect(QIODevice& device, const QString& name, STempoEstimate& estimate,
                       QString& error);
    static bool detect_file(const QString& path, STempoEstimate& estimate, QString& error);

    // Heard tempo of mono frames at rate (no declared tempo looked at);
    // seconds and declared are left to the caller.
    static void analyse(const std::vector<float>& mono, double rate, STempoEstimate& estimate);
};
