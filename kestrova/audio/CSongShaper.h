// Shaping a file into a good loop on import: trim, gain, fades, a seam
// crossfade, a channel choice and a fit to tempo, applied to the float
// frames of the converted clip (at the pedal's rate, before the rounding to
// 24 bits). Every step is off by default; an off step leaves the samples
// untouched, and CSongConvert takes its old road when all are off, so an
// import without shaping gives the same bytes as before shaping existed.
//
// The steps run in this fixed order, each on the result of the one before:
//   1. channels  left, right, sum (the mean of left and right, so a centred
//                sound keeps its level) or both. A clip reduced to one
//                channel is written to both sides of a stereo pedal.
//                "both" on a mono pedal keeps the old rule: the left channel.
//   2. start     the frames before the start (the first beat, when the user
//                asks the loop to start on it) are dropped.
//   3. trim      frames at the start and at the end whose loudest channel
//                lies below the threshold (|x| < 10^(dB/20)) are dropped.
//   4. length    the loop's length L is the tempo's length when a tempo is
//                given (round(bars × beats × 60 × rate ÷ bpm) frames), else
//                the clip's length less the seam; then it is rounded to the
//                nearest whole store frame (the pedal keeps song lengths in
//                store frames; at least one). Fit "cut" cuts the clip, or
//                pads it with silence at its end, to L + seam frames; fit
//                "stretch" (with a tempo) stretches or squeezes the whole
//                clip to exactly L + seam frames keeping its pitch
//                (CTimeStretch), refused beyond 0.5× or 2× of its length.
//   5. seam      the last S frames are folded onto the first S with an
//                equal-power crossfade: frame i < S becomes
//                x[i]·sin(π/2·i/S) + x[L+i]·cos(π/2·i/S); the loop is then L
//                frames. Its last frame x[L-1] is followed, when the loop turns,
//                by x[L] (weight 1 at i = 0): the sound the file goes on with,
//                so the seam is as continuous as the file itself.
//   6. fades     equal-power (quarter-sine) curves: frame i of a fade-in of
//                F frames is multiplied by sin(π/2·i/F), frame L-1-i of a
//                fade-out by the same; so the first and last frames are 0
//                and a fade is at -3 dB half way.
//   7. gain      either the peak (the largest |sample|) is brought to a level
//                in dBFS, or the integrated loudness (EBU R 128, libebur128;
//                a one-channel clip is measured as dual mono, as it sounds on
//                two speakers) is brought to a level in LUFS. Loudness never
//                clips: its gain is held so the peak stays at or below
//                kLoudnessCeilingDb, and the report says so. Silence is left
//                as it is.
// Fade and seam lengths are in milliseconds, rounded to whole frames; a seam
// is at most half the trimmed clip (and at most the loop), each fade at most
// half the loop.
//
// Deterministic: the same frames and options give the same result on every
// run and thread. Thread: any; nothing is shared. Failure: shape() returns
// false with a message (the clip was silent throughout, or the memory ran
// out); the frames are then unspecified.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

enum EShapingChannels
{
    SHAPING_CHANNELS_BOTH = 0,
    SHAPING_CHANNELS_LEFT = 1,
    SHAPING_CHANNELS_RIGHT = 2,
    SHAPING_CHANNELS_SUM = 3
};

enum EShapingGain
{
    SHAPING_GAIN_NONE = 0,
    SHAPING_GAIN_PEAK = 1,     // gain_level in dBFS
    SHAPING_GAIN_LOUDNESS = 2, // gain_level in LUFS
};

// How a clip is fitted to a tempo's length.
enum EShapingFit
{
    SHAPING_FIT_CUT = 0,     // cut, or pad with silence
    SHAPING_FIT_STRETCH = 1, // stretched in time, its pitch kept
};

struct SShapingOptions
{
    // Bounds of every value, for check(), the command line and the window.
    static constexpr double kMinTrimDb = -120.0;
    static constexpr double kMaxTrimDb = 0.0;
    static constexpr double kMinPeakDb = -60.0;
    static constexpr double kMaxPeakDb = 0.0;
    static constexpr double kMinLoudness = -60.0;
    static constexpr double kMaxLoudness = 0.0;
    static constexpr double kMaxFadeMs = 60000.0;
    static constexpr double kMaxSeamMs = 10000.0;
    static constexpr double kMinBpm = 20.0;
    static constexpr double kMaxBpm = 400.0;
    static constexpr int kMaxBars = 256;
    static constexpr int kMaxBeats = 16;
    static constexpr double kMaxStartMs = 600000.0;

    bool trim = false;
    double trim_db = -60.0;
    EShapingGain gain = SHAPING_GAIN_NONE;
    double gain_level = 0.0;
    double fade_in_ms = 0.0;
    double fade_out_ms = 0.0;
    double seam_ms = 0.0;
    EShapingChannels channels = SHAPING_CHANNELS_BOTH;
    double bpm = 0.0; // 0: no fitting to a tempo
    int bars = 0;
    int beats = 4; // per bar
    EShapingFit fit = SHAPING_FIT_CUT;
    double start_ms = 0; // frames before this are dropped: the first beat

    bool is_off() const;
    // Right or sum: the converter must keep both channels of the file.
    bool needs_both_channels() const;
    // Empty when every value lies within its bounds; else what is wrong.
    QString check() const;
    bool operator==(const SShapingOptions& o) const;
    bool operator!=(const SShapingOptions& o) const { return !(*this == o); }
};

// What shape() did, for the user.
struct SShapingReport
{
    quint64 trimmed_start = 0; // frames dropped by the trim
    quint64 trimmed_end = 0;
    quint64 skipped = 0;    // frames before the start
    double stretch = 0;     // the stretch's ratio of lengths; 0: none
    quint64 frames = 0;     // frames of the loop
    double peak_db = 0;     // before the gain; -inf for silence
    double loudness = 0;    // LUFS before the gain (loudness only)
    double gain_db = 0;     // applied
    bool gain_held = false; // loudness: held below the target by the ceiling
};

class CSongShaper
{
public:
    // The highest sample peak a loudness match may reach.
    static constexpr double kLoudnessCeilingDb = -1.0;

    // x: frames × channels interleaved floats, channels 1 or 2; rate: Hz;
    // unit: frames of one store frame (0: no rounding); the room of x is
    // capacity floats, at least capacity_frames() × channels. On return the
    // loop is frames frames from frame first of x (the trim moves nothing),
    // and channels may have become 1.
    static bool shape(float* x, quint64 capacity, quint64& first, quint64& frames,
                      unsigned& channels, quint32 rate, quint32 unit,
                      const SShapingOptions& options, SShapingReport& report, QString& error);
    // The same on a vector, resized to the result.
    static bool shape(std::vector<float>& x, unsigned& channels, quint32 rate, quint32 unit,
                      const SShapingOptions& options, SShapingReport& report, QString& error);
    // Room in frames shape() needs for a clip of frames.
    static quint64 capacity_frames(quint64 frames, quint32 rate, quint32 unit,
                                   const SShapingOptions& options);

    // Frames of bars of beats at bpm, at rate (nearest whole frame).
    static quint64 tempo_frames(double bpm, int bars, int beats, quint32 rate);
    // The tempo (BPM) of a loop of frames at rate holding bars of beats.
    static double loop_tempo(quint64 frames, int bars, int beats, quint32 rate);
    // EBU R 128 integrated loudness in LUFS (-inf for silence); a
    // one-channel clip counts as dual mono.
    static double loudness(const float* frames, quint64 count, unsigned channels, quint32 rate);

    // One line for the user on what was done, e.g. "trimmed 0.250 s at the
    // start; gain +3.1 dB; 4.000 s, 120.00 BPM in 2 bars".
    static QString describe(const SShapingOptions& options, const SShapingReport& report,
                            quint32 rate);
};
