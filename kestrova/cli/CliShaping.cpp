/*
 * Pulls the shaping options of an import out of the argument list and checks them in two stages. A
 * loop walks the list once, sets unknown arguments aside in kept, and stores an option's value
 * after checking it against the kNumbers table or a list of words. Then the set of names seen
 * decides which combinations are allowed, and SShapingOptions::check() has the last word. Its text
 * doubles as the result: an empty error means success.
 */
#include "cli/CliShaping.h"

#include <QSet>

#include <cmath>

namespace
{
struct SNumberOption
{
    const char* name;
    double lo;
    double hi;
    const char* what; // the value's kind, for the message
    bool whole;
};

// Both the lookup and the range message read this table. A new numeric option needs a row here and
// a branch of its own in take_shaping_args; without the branch it would fall into the last else
// and set beats.
const SNumberOption kNumbers[] = {
    {"--trim", SShapingOptions::kMinTrimDb, SShapingOptions::kMaxTrimDb, "a level in dBFS", false},
    {"--normalize", SShapingOptions::kMinPeakDb, SShapingOptions::kMaxPeakDb, "a peak in dBFS",
     false},
    {"--loudness", SShapingOptions::kMinLoudness, SShapingOptions::kMaxLoudness,
     "a loudness in LUFS", false},
    {"--fade", 0, SShapingOptions::kMaxFadeMs, "milliseconds", false},
    {"--seam", 0, SShapingOptions::kMaxSeamMs, "milliseconds", false},
    {"--bpm", SShapingOptions::kMinBpm, SShapingOptions::kMaxBpm, "beats per minute", false},
    {"--bars", 1, SShapingOptions::kMaxBars, "a whole number of bars", true},
    {"--beats", 1, SShapingOptions::kMaxBeats, "a whole number of beats per bar", true},
};

const SNumberOption* find_number(const QString& name)
{
    for (const SNumberOption& o : kNumbers)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

bool parse_number(const SNumberOption& o, const QString& text, double& value, QString& error)
{
    bool ok = false;
    value = text.toDouble(&ok);
    if (ok && std::isfinite(value) && value >= o.lo && value <= o.hi &&
        (!o.whole || value == std::floor(value)))
        return true;
    error = QStringLiteral("%1 takes %2 from %3 to %4, not '%5'")
                .arg(QLatin1String(o.name), QLatin1String(o.what))
                .arg(o.lo)
                .arg(o.hi)
                .arg(text);
    return false;
}
} // namespace

bool take_shaping_args(QStringList& rest, SShapingOptions& options, QString& error, bool detecting)
{
    QSet<QString> seen;
    QStringList kept;
    while (!rest.isEmpty())
    {
        const QString a = rest.takeFirst();
        const SNumberOption* number = find_number(a);
        const bool choice = a == QLatin1String("--channels") || a == QLatin1String("--fit");
        if (number == nullptr && !choice)
        {
            kept << a;
            continue;
        }
        if (seen.contains(a))
        {
            error = QStringLiteral("%1 is given twice").arg(a);
            return false;
        }
        seen.insert(a);
        if (rest.isEmpty())
        {
            error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        // The next argument is the value whatever it looks like, which is what lets a negative
        // level through: "--trim -20" takes -20 and does not mistake it for an option.
        const QString text = rest.takeFirst();
        if (a == QLatin1String("--fit"))
        {
            if (text != QLatin1String("cut") && text != QLatin1String("stretch"))
            {
                error = QStringLiteral("--fit takes cut or stretch, not '%1'").arg(text);
                return false;
            }
            options.fit = text == QLatin1String("stretch") ? SHAPING_FIT_STRETCH : SHAPING_FIT_CUT;
            continue;
        }
        // With --fit dealt with above, a name without a row in kNumbers must be --channels. The
        // index found is cast to the enum, so the order of kChoices has to follow the values of
        // EShapingChannels.
        if (number == nullptr)
        {
            static const char* const kChoices[] = {"both", "left", "right", "sum"};
            int found = -1;
            for (int i = 0; i < 4; ++i)
                if (text == QLatin1String(kChoices[i]))
                    found = i;
            if (found < 0)
            {
                error =
                    QStringLiteral("--channels takes left, right, sum or both, not '%1'").arg(text);
                return false;
            }
            options.channels = EShapingChannels(found);
            continue;
        }
        double v = 0;
        if (!parse_number(*number, text, v, error))
            return false;
        if (a == QLatin1String("--trim"))
        {
            options.trim = true;
            options.trim_db = v;
        }
        else if (a == QLatin1String("--normalize") || a == QLatin1String("--loudness"))
        {
            options.gain =
                a == QLatin1String("--normalize") ? SHAPING_GAIN_PEAK : SHAPING_GAIN_LOUDNESS;
            options.gain_level = v;
        }
        else if (a == QLatin1String("--fade"))
            options.fade_in_ms = options.fade_out_ms = v;
        else if (a == QLatin1String("--seam"))
            options.seam_ms = v;
        else if (a == QLatin1String("--bpm"))
            options.bpm = v;
        else if (a == QLatin1String("--bars"))
            options.bars = int(v);
        else
            options.beats = int(v);
    }
    // The loop has emptied rest, so the arguments it set aside go back here in their old order.
    rest = kept;
    if (seen.contains("--normalize") && seen.contains("--loudness"))
    {
        error = QStringLiteral("--normalize and --loudness cannot be used together");
        return false;
    }
    // The != works as an exclusive or: both or neither pass, one alone is refused.
    if (!detecting && seen.contains("--bpm") != seen.contains("--bars"))
    {
        error = QStringLiteral("--bpm and --bars go together");
        return false;
    }
    if (!detecting && seen.contains("--beats") && !seen.contains("--bpm"))
    {
        error = QStringLiteral("--beats goes with --bpm and --bars");
        return false;
    }
    if (!detecting && seen.contains("--fit") && !seen.contains("--bpm"))
    {
        error = QStringLiteral("--fit goes with --bpm and --bars, or --detect-tempo");
        return false;
    }
    // A tempo half given is completed by the estimate: check the rest.
    SShapingOptions checked = options;
    // Exactly one of the two is given. The gap is filled with 120 BPM or 1 bar in the copy alone,
    // so check() can judge the other values while options still shows which one is missing.
    if (detecting && (checked.bpm > 0) != (checked.bars > 0))
    {
        checked.bpm = checked.bpm > 0 ? checked.bpm : 120;
        checked.bars = checked.bars > 0 ? checked.bars : 1;
    }
    error = checked.check();
    return error.isEmpty();
}
