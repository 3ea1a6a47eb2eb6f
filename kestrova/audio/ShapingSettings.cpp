/*
 * Keeps the shaping options as text settings, one key per value. Reading starts from a default
 * SShapingOptions and replaces a field only when its key holds an acceptable value, so one bad
 * entry costs only its own step. Writing goes through all the keys each time and empties those of
 * steps that are off, so no earlier choice lingers.
 */
#include "audio/ShapingSettings.h"

#include "util/CSettings.h"

#include <cmath>

namespace
{
// Indexed by EShapingChannels in both directions, so the order must follow the enum.
const char* const kChannels[] = {"both", "left", "right", "sum"};

bool read_number(const char* key, double lo, double hi, double& value)
{
    bool ok = false;
    const double v =
        CSettings::read(QStringLiteral("/Shaping/") + QLatin1String(key)).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

void write_number(const char* key, bool on, double value)
{
    CSettings::write(QStringLiteral("/Shaping/") + QLatin1String(key),
                     on ? QString::number(value, 'g', 12) : QString());
}
} // namespace

SShapingOptions read_shaping_settings()
{
    using S = SShapingOptions;
    S o;
    o.trim = read_number("Trim", S::kMinTrimDb, S::kMaxTrimDb, o.trim_db);
    // Both modes share gain_level, so Loudness is read only when Normalize is refused.
    if (read_number("Normalize", S::kMinPeakDb, S::kMaxPeakDb, o.gain_level))
        o.gain = SHAPING_GAIN_PEAK;
    else if (read_number("Loudness", S::kMinLoudness, S::kMaxLoudness, o.gain_level))
        o.gain = SHAPING_GAIN_LOUDNESS;
    read_number("FadeIn", 0, S::kMaxFadeMs, o.fade_in_ms);
    read_number("FadeOut", 0, S::kMaxFadeMs, o.fade_out_ms);
    read_number("Seam", 0, S::kMaxSeamMs, o.seam_ms);
    const QString channels = CSettings::read(QStringLiteral("/Shaping/Channels"));
    for (int i = 0; i < 4; ++i)
        if (channels == QLatin1String(kChannels[i]))
            o.channels = EShapingChannels(i);
    double bpm = 0, bars = 0, beats = 4;
    // Read into locals first, so a Bpm without usable Bars leaves no half-set tempo: 120 with 4.5
    // bars sets neither. Unusable Beats alone keep the default.
    if (read_number("Bpm", S::kMinBpm, S::kMaxBpm, bpm) &&
        read_number("Bars", 1, S::kMaxBars, bars) && bars == std::floor(bars))
    {
        o.bpm = bpm;
        o.bars = int(bars);
        if (read_number("Beats", 1, S::kMaxBeats, beats) && beats == std::floor(beats))
            o.beats = int(beats);
    }
    if (CSettings::read(QStringLiteral("/Shaping/Fit")) == QLatin1String("stretch"))
        o.fit = SHAPING_FIT_STRETCH;
    return o;
}

void write_shaping_settings(const SShapingOptions& o)
{
    write_number("Trim", o.trim, o.trim_db);
    // At most one of these two keys gets a value; a leftover Normalize would override a newly
    // chosen Loudness.
    write_number("Normalize", o.gain == SHAPING_GAIN_PEAK, o.gain_level);
    write_number("Loudness", o.gain == SHAPING_GAIN_LOUDNESS, o.gain_level);
    write_number("FadeIn", o.fade_in_ms > 0, o.fade_in_ms);
    write_number("FadeOut", o.fade_out_ms > 0, o.fade_out_ms);
    write_number("Seam", o.seam_ms > 0, o.seam_ms);
    CSettings::write(QStringLiteral("/Shaping/Channels"),
                     o.channels >= SHAPING_CHANNELS_BOTH && o.channels <= SHAPING_CHANNELS_SUM
                         ? QString::fromLatin1(kChannels[o.channels])
                         : QString());
    const bool tempo = o.bpm > 0;
    write_number("Bpm", tempo, o.bpm);
    write_number("Bars", tempo, o.bars);
    write_number("Beats", tempo, o.beats);
    CSettings::write(QStringLiteral("/Shaping/Fit"),
                     o.fit == SHAPING_FIT_STRETCH ? QStringLiteral("stretch") : QString());
}
