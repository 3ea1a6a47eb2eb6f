/*
 * Turns a clip of interleaved float frames into a finished loop, working in one buffer that is
 * sized beforehand for the longest result. The stages run in a fixed order: channel choice, start
 * offset, trim, loop length, optional time stretch, seam crossfade, fades, gain. Each stage works
 * on what the one before left, so the length is figured from the trimmed clip and the gain from
 * the finished loop. The options are checked apart from the shaping, and a report of frame counts
 * and levels is filled along the way, from which a readable summary is built.
 */
#include "audio/CSongShaper.h"

#include "audio/CTimeStretch.h"

#include <QCoreApplication>
#include <QStringList>

#include <ebur128.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace
{
const double kHalfPi = 1.57079632679489661923;

double db_to_gain(double db)
{
    return std::pow(10.0, db / 20.0);
}

double gain_to_db(double gain)
{
    // Zero gives minus infinity, so a silent clip still has a level that compares below every
    // finite one.
    return gain > 0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}

quint64 ms_to_frames(double ms, quint32 rate)
{
    // Rounds to the nearest frame, halves upwards: 5 ms at 44100 Hz is 220.5 and gives 221.
    // Negative values and NaN give 0.
    return ms > 0 ? quint64(std::llround(ms * rate / 1000.0)) : 0;
}

QString range_text(const char* what, double lo, double hi, const char* unit)
{
    // what is translated here at run time; the callers mark their literals with QT_TRANSLATE_NOOP
    // so that the translation tools find them.
    QString text = QCoreApplication::translate("CSongShaper", "%1 must lie between %2 and %3")
                       .arg(QCoreApplication::translate("CSongShaper", what))
                       .arg(lo)
                       .arg(hi);
    if (*unit)
        text += QLatin1Char(' ') + QLatin1String(unit);
    return text + QLatin1Char('.');
}

bool within(double v, double lo, double hi)
{
    return v >= lo && v <= hi; // NaN fails
}

// Folds stereo to mono in place. Frame i is written at index i and read from 2i and 2i + 1, so
// walking forwards never overwrites a sample still to be read. ch becomes 1, and later indexing
// must use the new value.
void pick_channels(float* x, quint64 n, unsigned& ch, EShapingChannels choice)
{
    if (ch != 2 || choice == SHAPING_CHANNELS_BOTH)
        return;
    for (quint64 i = 0; i < n; ++i)
    {
        const float l = x[2 * i];
        const float r = x[2 * i + 1];
        x[i] = choice == SHAPING_CHANNELS_LEFT    ? l
               : choice == SHAPING_CHANNELS_RIGHT ? r
                                                  : (l + r) * 0.5f;
    }
    ch = 1;
}

// One channel at or above the threshold is enough, so a sound on one side only is not trimmed
// away.
bool loud_frame(const float* f, unsigned ch, float threshold)
{
    for (unsigned c = 0; c < ch; ++c)
        if (std::fabs(f[c]) >= threshold)
            return true;
    return false;
}

// Equal-power gain at step i of n (0 at i = 0, rising towards 1).
double rise(quint64 i, quint64 n)
{
    return std::sin(kHalfPi * double(i) / double(n));
}

float peak_of(const float* x, size_t count)
{
    float p = 0;
    for (size_t i = 0; i < count; ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// The loop's length before the seam is folded, and the seam, for a clip of
// n frames (after the trim).
void loop_and_seam(quint64 n, quint32 rate, quint32 unit, const SShapingOptions& o, quint64& loop,
                   quint64& seam)
{
    // Zero means no tempo is set, and the clip itself then decides the length.
    const quint64 tempo = CSongShaper::tempo_frames(o.bpm, o.bars, o.beats, rate);
    // At most half the clip, so that what remains as the loop is at least as long as the seam
    // folded into it.
    seam = std::min(ms_to_frames(o.seam_ms, rate), n / 2);
    if (tempo)
        seam = std::min(seam, tempo);
    // Without a tempo the seam is taken off the clip's end. For 1000 frames, a seam of 100 and a
    // unit of 64, the loop is 900, then (900 + 32) / 64 = 14 units, or 896 frames. A very short
    // clip still gets one whole unit.
    loop = tempo ? tempo : n - seam;
    if (unit > 0)
        loop = std::max<quint64>(1, (loop + unit / 2) / unit) * unit;
    // Rounding to units can bring the loop below the seam: 160 frames with a seam of 80 and a unit
    // of 64 give a loop of 64, so the seam drops to 64. The crossfade relies on this, since its
    // head must not run into the tail it reads.
    seam = std::min(seam, loop);
}
} // namespace

// Levels, beats and the fit mode are left out, because they have no effect unless the trim, gain
// or tempo they belong to is on.
bool SShapingOptions::is_off() const
{
    return !trim && gain == SHAPING_GAIN_NONE && fade_in_ms <= 0 && fade_out_ms <= 0 &&
           seam_ms <= 0 && channels == SHAPING_CHANNELS_BOTH && bpm <= 0 && start_ms <= 0;
}

// The left channel alone can be had from a reading that keeps just the first channel; the right
// one and the sum cannot.
bool SShapingOptions::needs_both_channels() const
{
    return channels == SHAPING_CHANNELS_RIGHT || channels == SHAPING_CHANNELS_SUM;
}

// Returns the message for the first value out of range, or an empty string when the options can be
// used. The trim threshold and gain level are checked only when their feature is on, so a leftover
// value in an unused setting does no harm.
QString SShapingOptions::check() const
{
    if (trim && !within(trim_db, kMinTrimDb, kMaxTrimDb))
        return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The trim threshold"), kMinTrimDb,
                          kMaxTrimDb, "dBFS");
    if (gain == SHAPING_GAIN_PEAK && !within(gain_level, kMinPeakDb, kMaxPeakDb))
        return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The peak level"), kMinPeakDb,
                          kMaxPeakDb, "dBFS");
    if (gain == SHAPING_GAIN_LOUDNESS && !within(gain_level, kMinLoudness, kMaxLoudness))
        return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The loudness"), kMinLoudness,
                          kMaxLoudness, "LUFS");
    if (gain < SHAPING_GAIN_NONE || gain > SHAPING_GAIN_LOUDNESS)
        return QCoreApplication::translate("CSongShaper", "Unknown gain mode %1.").arg(int(gain));
    if (!within(fade_in_ms, 0, kMaxFadeMs) || !within(fade_out_ms, 0, kMaxFadeMs))
        return range_text(QT_TRANSLATE_NOOP("CSongShaper", "A fade"), 0, kMaxFadeMs, "ms");
    if (!within(seam_ms, 0, kMaxSeamMs))
        return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The seam crossfade"), 0, kMaxSeamMs,
                          "ms");
    if (channels < SHAPING_CHANNELS_BOTH || channels > SHAPING_CHANNELS_SUM)
        return QCoreApplication::translate("CSongShaper", "Unknown channel choice %1.")
            .arg(int(channels));
    if (fit != SHAPING_FIT_CUT && fit != SHAPING_FIT_STRETCH)
        return QCoreApplication::translate("CSongShaper", "Unknown fit mode %1.").arg(int(fit));
    if (!within(start_ms, 0, kMaxStartMs))
        return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The loop's start"), 0, kMaxStartMs,
                          "ms");
    // Either value being set asks for a tempo, and then tempo, bars and beats must all be in
    // range. A NaN tempo also gets here, since it differs from 0, and fails the range check.
    if (bpm != 0 || bars != 0)
    {
        if (!within(bpm, kMinBpm, kMaxBpm))
            return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The tempo"), kMinBpm, kMaxBpm,
                              "BPM");
        if (bars < 1 || bars > kMaxBars)
            return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The number of bars"), 1, kMaxBars,
                              "");
        if (beats < 1 || beats > kMaxBeats)
            return range_text(QT_TRANSLATE_NOOP("CSongShaper", "The beats per bar"), 1, kMaxBeats,
                              "");
    }
    return QString();
}

// Compares settings, not their effect: two sets that differ only in an unused level are unequal. A
// new option has to be added here as well.
bool SShapingOptions::operator==(const SShapingOptions& o) const
{
    return trim == o.trim && trim_db == o.trim_db && gain == o.gain && gain_level == o.gain_level &&
           fade_in_ms == o.fade_in_ms && fade_out_ms == o.fade_out_ms && seam_ms == o.seam_ms &&
           channels == o.channels && bpm == o.bpm && bars == o.bars && beats == o.beats &&
           fit == o.fit && start_ms == o.start_ms;
}

quint64 CSongShaper::tempo_frames(double bpm, int bars, int beats, quint32 rate)
{
    if (!(bpm > 0) || bars <= 0 || beats <= 0)
        return 0;
    // 4 bars of 4 beats at 120 BPM and 48000 Hz: 16 × 60 × 48000 / 120 = 384000 frames, or 8 s.
    return quint64(std::llround(double(bars) * beats * 60.0 * rate / bpm));
}

// The inverse of tempo_frames, for the tempo a loop really has after rounding to store frames:
// 384064 frames instead of 384000 give 119.98 BPM rather than 120.
double CSongShaper::loop_tempo(quint64 frames, int bars, int beats, quint32 rate)
{
    if (frames == 0 || bars <= 0 || beats <= 0)
        return 0;
    return double(bars) * beats * 60.0 * rate / double(frames);
}

// Integrated loudness in LUFS. Minus infinity stands both for a clip with nothing to measure and
// for a library failure; shape then leaves the gain alone.
double CSongShaper::loudness(const float* frames, quint64 count, unsigned channels, quint32 rate)
{
    const double silent = -std::numeric_limits<double>::infinity();
    ebur128_state* raw = ebur128_init(channels, rate, EBUR128_MODE_I);
    if (raw == nullptr)
        return silent;
    // ebur128_destroy takes the address of the pointer, hence the lambda; the holder frees the
    // state on every return below.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(raw, [](ebur128_state* s)
                                                                { ebur128_destroy(&s); });
    // Counts the single channel twice, as if played on both speakers, so mono measures about 3 dB
    // higher and matches the same signal in stereo.
    if (channels == 1)
        ebur128_set_channel(st.get(), 0, EBUR128_DUAL_MONO);
    // In pieces: the library takes a size_t count, and a piece keeps its
    // internal buffers small.
    const quint64 piece = 1 << 16;
    for (quint64 at = 0; at < count; at += piece)
        if (ebur128_add_frames_float(st.get(), frames + at * channels,
                                     size_t(std::min(piece, count - at))) != EBUR128_SUCCESS)
            return silent;
    double out = silent;
    if (ebur128_loudness_global(st.get(), &out) != EBUR128_SUCCESS)
        return silent;
    return out;
}

// The room, in frames, that shape needs for a clip of this length before any trim. With 1000
// frames, a seam of 100 and a unit of 64, loop and seam take 996, so the result is 1000 + 64 =
// 1064.
quint64 CSongShaper::capacity_frames(quint64 frames, quint32 rate, quint32 unit,
                                     const SShapingOptions& o)
{
    // The trim only shortens; the rounding to store frames adds at most
    // half a unit, and a tempo may ask for more than the clip holds.
    quint64 loop = 0, seam = 0;
    loop_and_seam(frames, rate, unit, o, loop, seam);
    return std::max(frames, loop + seam) + unit;
}

// Grows the vector to the needed room, shapes in it, then cuts away what lies before and after the
// loop. When the shaping itself fails, the clip is left empty.
bool CSongShaper::shape(std::vector<float>& x, unsigned& ch, quint32 rate, quint32 unit,
                        const SShapingOptions& o, SShapingReport& report, QString& error)
{
    quint64 n = x.size() / ch;
    try
    {
        x.resize(size_t(capacity_frames(n, rate, unit, o) * ch));
    }
    catch (const std::bad_alloc&)
    {
        error = QCoreApplication::translate("CSongShaper", "Not enough memory to shape the audio.");
        return false;
    }
    quint64 first = 0;
    const bool ok = shape(x.data(), x.size(), first, n, ch, rate, unit, o, report, error);
    if (!ok)
        n = 0;
    // ch may have dropped from 2 to 1 inside shape, so the offset and size are counted with the
    // new value.
    x.erase(x.begin(), x.begin() + std::ptrdiff_t(first * ch));
    x.resize(size_t(n * ch));
    return ok;
}

// capacity counts floats, not frames, and must be at least capacity_frames times ch. On success
// the loop is n frames starting at frame first of buffer, not necessarily at its start; ch is the
// channel count of the result.
bool CSongShaper::shape(float* const buffer, quint64 capacity, quint64& first, quint64& n,
                        unsigned& ch, quint32 rate, quint32 unit, const SShapingOptions& o,
                        SShapingReport& report, QString& error)
{
    report = SShapingReport();
    error.clear();
    first = 0;
    float* x = buffer;
    pick_channels(x, n, ch, o.channels);

    if (o.start_ms > 0)
    {
        const quint64 skip = ms_to_frames(o.start_ms, rate);
        if (skip >= n)
        {
            error = QCoreApplication::translate(
                        "CSongShaper", "The loop's start at %1 s lies beyond the end of the "
                                       "audio (%2 s).")
                        .arg(o.start_ms / 1000.0, 0, 'f', 3)
                        .arg(double(n) / rate, 0, 'f', 3);
            return false;
        }
        // x, first and n move together, here and in the trim, so no samples are copied to drop the
        // beginning.
        report.skipped = skip;
        first = skip;
        x += skip * ch;
        n -= skip;
    }

    if (o.trim)
    {
        const float t = float(db_to_gain(o.trim_db));
        quint64 a = 0;
        while (a < n && !loud_frame(x + a * ch, ch, t))
            ++a;
        if (a == n)
        {
            error = QCoreApplication::translate(
                        "CSongShaper", "The audio lies below the trim threshold of %1 dBFS "
                                       "throughout: nothing is left of it.")
                        .arg(o.trim_db);
            return false;
        }
        quint64 b = n;
        // Needs no lower bound: frame a is known to be loud, so the search stops there at the
        // latest. With loud frames from 100 to 899 of 1000, a is 100, b is 900 and 800 frames
        // remain.
        while (!loud_frame(x + (b - 1) * ch, ch, t))
            --b;
        report.trimmed_start = a;
        report.trimmed_end = n - b;
        first += a;
        x += a * ch;
        n = b - a;
    }

    quint64 loop = 0, seam = 0;
    loop_and_seam(n, rate, unit, o, loop, seam);
    // The stretch aims at loop plus seam, so the crossfade has real sound in its tail. For a loop
    // of 384000 and a seam of 480, a clip of 400000 frames is stretched by 384480 / 400000 =
    // 0.961.
    if (o.fit == SHAPING_FIT_STRETCH && o.bpm > 0 && n != loop + seam)
    {
        if (!CTimeStretch::within_limits(n, loop + seam))
        {
            error = QCoreApplication::translate(
                        "CSongShaper", "%1 bars at %2 BPM would stretch the loop to %3× its "
                                       "length; a stretch lies between %4× and %5×. Choose "
                                       "another number of bars, or fit by cutting.")
                        .arg(o.bars)
                        .arg(o.bpm)
                        .arg(double(loop + seam) / double(n), 0, 'f', 2)
                        .arg(CTimeStretch::kMinRatio)
                        .arg(CTimeStretch::kMaxRatio);
            return false;
        }
        std::vector<float> stretched;
        if (!CTimeStretch::stretch(x, n, ch, rate, loop + seam, stretched, error))
            return false;
        report.stretch = double(loop + seam) / double(n);
        // The room holds the loop and its seam from the buffer's start.
        x = buffer;
        first = 0;
        std::copy(stretched.begin(), stretched.end(), x);
        n = loop + seam;
    }
    if ((first + loop + seam) * ch > capacity)
    {
        // Padded beyond the room after a long trim: back to the start.
        std::memmove(buffer, x, size_t(n * ch) * sizeof(float));
        x = buffer;
        first = 0;
    }
    // Cut, or pad with silence, to the loop and the seam's tail.
    if (loop + seam > n)
        std::fill(x + n * ch, x + (loop + seam) * ch, 0.0f);
    // From here n is the loop alone. The seam's tail still lies behind it in the buffer, is read
    // by the crossfade, and is not part of the result.
    n = loop;

    // Blends the tail after the loop's end into its head. At i = 0 the head has gain 0 and the
    // tail 1, so the first frame is the one that followed the loop's last, and the jump back
    // continues the sound. Halfway both gains are 0.707; their squares add up to 1 throughout.
    // Where the tail was padded with silence, the head simply fades in.
    for (quint64 i = 0; i < seam; ++i)
    {
        const double in = rise(i, seam);
        const double out = std::cos(kHalfPi * double(i) / double(seam));
        for (unsigned c = 0; c < ch; ++c)
            x[i * ch + c] = float(x[i * ch + c] * in + x[(loop + i) * ch + c] * out);
    }

    // Each fade is held to half the loop, so the two never overlap.
    const quint64 fadeIn = std::min(ms_to_frames(o.fade_in_ms, rate), n / 2);
    for (quint64 i = 0; i < fadeIn; ++i)
    {
        const double g = rise(i, fadeIn);
        for (unsigned c = 0; c < ch; ++c)
            x[i * ch + c] = float(x[i * ch + c] * g);
    }
    const quint64 fadeOut = std::min(ms_to_frames(o.fade_out_ms, rate), n / 2);
    for (quint64 i = 0; i < fadeOut; ++i)
    {
        const double g = rise(i, fadeOut);
        // Counts back from the last frame, which gets gain 0; the curve is the fade-in mirrored.
        const quint64 at = (n - 1 - i) * ch;
        for (unsigned c = 0; c < ch; ++c)
            x[at + c] = float(x[at + c] * g);
    }

    report.frames = n;
    if (o.gain == SHAPING_GAIN_NONE)
        return true;
    // Measured after the crossfade and fades, since these change the peak, and before the gain.
    const float peak = peak_of(x, size_t(n * ch));
    report.peak_db = gain_to_db(peak);
    double g = 1.0;
    // For a peak of 0.25 and a level of -6 dBFS the gain is 0.501 / 0.25, about 2. Silence keeps
    // gain 1, which also avoids dividing by zero.
    if (o.gain == SHAPING_GAIN_PEAK && peak > 0)
        g = db_to_gain(o.gain_level) / peak;
    else if (o.gain == SHAPING_GAIN_LOUDNESS && peak > 0)
    {
        report.loudness = loudness(x, n, ch, rate);
        if (std::isfinite(report.loudness))
        {
            // A difference in LU is a gain in dB: from -20 to -14 LUFS is +6 dB, a factor of about
            // 2.
            g = db_to_gain(o.gain_level - report.loudness);
            const double ceiling = db_to_gain(kLoudnessCeilingDb);
            // Raising the loudness may push peaks too high. The peak limit then wins, the loop
            // stays quieter than asked, and gain_held lets describe say so.
            if (peak * g > ceiling)
            {
                g = ceiling / peak;
                report.gain_held = true;
            }
        }
    }
    if (g != 1.0)
    {
        report.gain_db = gain_to_db(g);
        for (quint64 i = 0; i < n * ch; ++i)
            x[i] = float(x[i] * g);
    }
    return true;
}

// Builds the summary from the report, whose lengths are in frames, so rate must be the one given
// to shape.
QString CSongShaper::describe(const SShapingOptions& o, const SShapingReport& r, quint32 rate)
{
    QStringList parts;
    const auto seconds = [rate](quint64 f) { return QString::number(double(f) / rate, 'f', 3); };
    if (o.start_ms > 0)
        parts << QCoreApplication::translate("CSongShaper", "started %1 s into the file")
                     .arg(seconds(r.skipped));
    if (o.trim)
        parts << QCoreApplication::translate("CSongShaper",
                                             "trimmed %1 s at the start and %2 s at the end")
                     .arg(seconds(r.trimmed_start), seconds(r.trimmed_end));
    if (o.gain != SHAPING_GAIN_NONE)
    {
        // The plus sign is added by hand, as a number brings only its minus.
        QString g = QCoreApplication::translate("CSongShaper", "gain %1%2 dB")
                        .arg(r.gain_db >= 0 ? "+" : "")
                        .arg(r.gain_db, 0, 'f', 1);
        if (r.gain_held)
            g += QCoreApplication::translate(
                     "CSongShaper", " (held so the peak stays at %1 dBFS: %2 LUFS instead of %3)")
                     .arg(kLoudnessCeilingDb, 0, 'f', 1)
                     .arg(r.loudness + r.gain_db, 0, 'f', 1)
                     .arg(o.gain_level, 0, 'f', 1);
        parts << g;
    }
    QString length = QCoreApplication::translate("CSongShaper", "%1 s").arg(seconds(r.frames));
    // Shows the tempo of the actual frame count, which may differ slightly from the one asked for.
    if (o.bpm > 0)
        length += QCoreApplication::translate("CSongShaper", ", %1 BPM in %2 bar(s)")
                      .arg(loop_tempo(r.frames, o.bars, o.beats, rate), 0, 'f', 2)
                      .arg(o.bars);
    if (r.stretch > 0)
        length += QCoreApplication::translate("CSongShaper", ", stretched to %1×")
                      .arg(r.stretch, 0, 'f', 3);
    parts << length;
    return parts.join(QStringLiteral("; "));
}
