#include "audio/CTempoDetector.h"

#include "audio/CAudioReader.h"
#include "audio/CSongShaper.h"
#include "audio/DeclaredTempo.h"

#include <QCoreApplication>
#include <QFile>

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
// Analysis rate: the file's divided by a whole number, at least this.
const quint32 kAnalysisRate = 11025;
const uint_t kWindow = 512;
const uint_t kHop = 128;
// Novelty: log(1 + (kCompression × magnitude)²); a peak is the highest within
// kPeakWidth hops and above the mean of kMeanWidth hops around it by
// kPeakThreshold of the highest; frames quieter than kSilence (power, -60 dB)
// have none.
const float kCompression = 10.0f;
const size_t kPeakWidth = 3;
const size_t kMeanWidth = 8;
const float kPeakThreshold = 0.05f;
const float kSilence = 1e-6f;
// An onset's attack is sought in blocks of this many samples, back from its
// loudest block to the first one above kAttackLevel of it.
const int kBlock = 32;
const double kAttackLevel = 0.1;
// Onsets closer than this are one.
const double kMergeSeconds = 0.04;
// A grid point within this of an onset is on it (full weight at 0, none
// at the tolerance).
const double kTolerance = 0.03;
// Relative step of the tempo scan, and the strongest onsets tried as phase.
const double kScanStep = 0.002;
const int kAnchors = 6;
// Fewer onsets on the grid than this: no steady beat.
const int kMinOnBeat = 4;

struct SOnset
{
    double t; // seconds
    float s;  // peak of the attack
};

struct SGrid
{
    double period = 0; // seconds
    double anchor = 0; // a beat's time
    double score = 0;
};

// log2(x) for x ≥ 1 within about 0.005: the exponent, and a parabola
// through the mantissa.
inline float approx_log2(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float exponent = float(int(bits >> 23) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy(&m, &bits, sizeof m);
    return exponent + (-0.34484843f * m + 2.02466578f) * m - 0.67487759f;
}

// Onset novelty per hop: the spectral flux of log-compressed magnitudes
// (only the rises), from aubio's FFT; the phases it would also give are not
// needed, and their atan2 would cost more than the rest.
std::vector<float> novelty(const std::vector<float>& x, std::vector<float>& level)
{
    std::vector<float> flux;
    using Fft = std::unique_ptr<aubio_fft_t, void (*)(aubio_fft_t*)>;
    using Vec = std::unique_ptr<fvec_t, void (*)(fvec_t*)>;
    Fft fft(new_aubio_fft(kWindow), del_aubio_fft);
    Vec in(new_fvec(kWindow), del_fvec);
    Vec spectrum(new_fvec(kWindow), del_fvec);
    if (!fft || !in || !spectrum)
        return flux;
    const uint_t bins = kWindow / 2 + 1;
    const double pi = std::acos(-1.0);
    std::vector<float> window(kWindow), previous(bins, 0.0f), current(bins);
    for (uint_t i = 0; i < kWindow; ++i)
        window[i] = float(0.5 - 0.5 * std::cos(2 * pi * (i + 0.5) / kWindow));
    const size_t n = x.size();
    const size_t frames = (n + kHop - 1) / kHop;
    flux.resize(frames);
    level.resize(frames);
    for (size_t f = 0; f < frames; ++f)
    {
        // The window ends with hop f, as aubio's sliding buffer does.
        const std::ptrdiff_t end = std::ptrdiff_t((f + 1) * kHop);
        const std::ptrdiff_t begin = end - std::ptrdiff_t(kWindow);
        float energy = 0;
        if (begin >= 0 && size_t(end) <= n)
        {
            const float* p = x.data() + begin;
            for (uint_t i = 0; i < kWindow; ++i)
            {
                energy += p[i] * p[i];
                in->data[i] = p[i] * window[i];
            }
        }
        else
        {
            for (uint_t i = 0; i < kWindow; ++i)
            {
                const std::ptrdiff_t at = begin + std::ptrdiff_t(i);
                const float v = at >= 0 && size_t(at) < n ? x[size_t(at)] : 0.0f;
                energy += v * v;
                in->data[i] = v * window[i];
            }
        }
        level[f] = energy / kWindow;
        aubio_fft_do_complex(fft.get(), in.get(), spectrum.get());
        const float* c = spectrum->data;
        current[0] = c[0] * c[0];
        for (uint_t j = 1; j < bins - 1; ++j)
            current[j] = c[j] * c[j] + c[kWindow - j] * c[kWindow - j];
        current[bins - 1] = c[kWindow / 2] * c[kWindow / 2];
        // log(1 + k²|X|²) compresses like log(1 + k|X|) (the scale does not
        // matter, the peaks are picked against the highest) without a square
        // root, and the approximate logarithm keeps the loop vectorised.
        for (uint_t j = 0; j < bins; ++j)
            current[j] = approx_log2(1.0f + kCompression * kCompression * current[j]);
        float sum = 0;
        for (uint_t j = 0; j < bins; ++j)
        {
            sum += std::max(0.0f, current[j] - previous[j]);
            previous[j] = current[j];
        }
        flux[f] = sum;
    }
    return flux;
}

// Each peak of the novelty, moved back to the start of its attack.
std::vector<SOnset> find_onsets(const std::vector<float>& x, double rate)
{
    std::vector<SOnset> out;
    std::vector<float> level;
    const std::vector<float> flux = novelty(x, level);
    const size_t n = x.size();
    const size_t frames = flux.size();
    float top = 0;
    for (const float v : flux)
        top = std::max(top, v);
    std::vector<size_t> raw;
    for (size_t f = 0; f < frames; ++f)
    {
        if (!(level[f] > kSilence))
            continue;
        const size_t lo = f >= kPeakWidth ? f - kPeakWidth : 0;
        const size_t hi = std::min(frames, f + kPeakWidth + 1);
        bool peak = true;
        for (size_t i = lo; i < hi && peak; ++i)
            peak = i < f ? flux[i] < flux[f] : flux[i] <= flux[f];
        if (!peak)
            continue;
        const size_t mlo = f >= kMeanWidth ? f - kMeanWidth : 0;
        const size_t mhi = std::min(frames, f + kMeanWidth + 1);
        float mean = 0;
        for (size_t i = mlo; i < mhi; ++i)
            mean += flux[i];
        mean /= float(mhi - mlo);
        if (flux[f] > mean + kPeakThreshold * top)
        {
            // The window's middle: where a sound lies when its rise peaks.
            const size_t end = (f + 1) * kHop;
            raw.push_back(end > kWindow / 2 ? end - kWindow / 2 : 0);
        }
    }
    for (const size_t t : raw)
    {
        // The loudest block near the reported time, then back to the attack.
        const size_t lo = t > 2 * kHop ? t - 2 * kHop : 0;
        const size_t hi = std::min(n, t + 2 * kHop);
        if (hi <= lo + kBlock)
            continue;
        const auto block_peak = [&x, n](size_t b)
        {
            float p = 0;
            for (size_t i = b; i < std::min(n, b + kBlock); ++i)
                p = std::max(p, std::fabs(x[i]));
            return p;
        };
        size_t best = lo;
        float peak = 0;
        for (size_t b = lo; b + kBlock <= hi; b += kBlock)
        {
            const float p = block_peak(b);
            if (p > peak)
            {
                peak = p;
                best = b;
            }
        }
        if (peak <= 0)
            continue;
        size_t start = best;
        while (start >= lo + kBlock && block_peak(start - kBlock) > kAttackLevel * peak)
            start -= kBlock;
        out.push_back({double(start) / rate, peak});
    }
    std::sort(out.begin(), out.end(), [](const SOnset& a, const SOnset& b) { return a.t < b.t; });
    std::vector<SOnset> merged;
    for (const SOnset& o : out)
    {
        if (!merged.empty() && o.t - merged.back().t < kMergeSeconds)
            merged.back().s = std::max(merged.back().s, o.s);
        else
            merged.push_back(o);
    }
    return merged;
}

double on_grid(double d)
{
    return std::max(0.0, 1.0 - std::fabs(d) / kTolerance);
}

// Distance of t to the nearest point of the grid.
double off_grid(double t, double period, double anchor)
{
    const double k = std::round((t - anchor) / period);
    return t - anchor - k * period;
}

// The F-measure of the onsets [0, count) against one grid, times weight;
// 0 when it cannot beat the score to beat (the precision is at most 1, so
// the recall alone bounds it).
double grid_score(const std::vector<SOnset>& on, size_t count, double total, float reference,
                  double period, double anchor, double weight, double toBeat)
{
    double recall = 0;
    for (size_t i = 0; i < count; ++i)
        recall += on[i].s * on_grid(off_grid(on[i].t, period, anchor));
    recall /= total;
    if (weight * 2 * recall / (1 + recall) <= toBeat)
        return 0;
    const double first = on[0].t;
    const double last = on[count - 1].t;
    double k = std::ceil((first - kTolerance - anchor) / period);
    double precision = 0;
    int points = 0;
    size_t j = 0;
    for (double g = anchor + k * period; g <= last + kTolerance; g = anchor + (++k) * period)
    {
        while (j + 1 < count && on[j + 1].t <= g)
            ++j;
        double best = 0;
        for (size_t i = j; i < std::min(count, j + 2); ++i)
            best = std::max(best, on_grid(on[i].t - g) * std::min(1.0f, on[i].s / reference));
        precision += best;
        ++points;
    }
    if (points == 0 || recall <= 0 || precision <= 0)
        return 0;
    precision /= points;
    return weight * 2 * precision * recall / (precision + recall);
}

SGrid scan(const std::vector<SOnset>& on)
{
    size_t count = 0;
    while (count < on.size() && on[count].t - on[0].t <= CTempoDetector::kScanSeconds)
        ++count;
    double total = 0;
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
    {
        total += on[i].s;
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&on](size_t a, size_t b) { return on[a].s > on[b].s; });
    const float reference = on[order[0]].s;
    order.resize(std::min<size_t>(count, kAnchors));
    SGrid best;
    for (double bpm = CTempoDetector::kScanLowBpm; bpm <= CTempoDetector::kScanHighBpm;
         bpm *= 1.0 + kScanStep)
    {
        const double period = 60.0 / bpm;
        const double weight = bpm >= CTempoDetector::kMinBpm && bpm <= CTempoDetector::kMaxBpm
                                  ? 1.0
                                  : CTempoDetector::kOutsidePenalty;
        for (const size_t a : order)
        {
            const double score =
                grid_score(on, count, total, reference, period, on[a].t, weight, best.score);
            if (score > best.score)
                best = {period, on[a].t, score};
        }
    }
    return best;
}

// Least squares of t = anchor + k × period over the onsets on the grid
// within span seconds of the first; false when too few lie on it.
bool refine(const std::vector<SOnset>& on, double span, SGrid& grid)
{
    double sw = 0, sk = 0, st = 0, skk = 0, skt = 0;
    int used = 0;
    const double origin = grid.anchor;
    for (const SOnset& o : on)
    {
        if (o.t - on[0].t > span)
            break;
        const double d = off_grid(o.t, grid.period, origin);
        if (std::fabs(d) >= kTolerance)
            continue;
        const double k = std::round((o.t - origin) / grid.period);
        const double w = o.s;
        sw += w;
        sk += w * k;
        st += w * o.t;
        skk += w * k * k;
        skt += w * k * o.t;
        ++used;
    }
    const double det = sw * skk - sk * sk;
    if (used < kMinOnBeat || !(det > 0))
        return false;
    grid.period = (sw * skt - sk * st) / det;
    grid.anchor = (st - grid.period * sk) / sw;
    return grid.period > 0;
}

double first_on_grid(const std::vector<SOnset>& on, const SGrid& grid)
{
    for (const SOnset& o : on)
        if (std::fabs(off_grid(o.t, grid.period, grid.anchor)) < kTolerance)
            return o.t;
    return on.empty() ? 0 : on[0].t;
}

// The first onset of some weight: the start of a loop whose tempo is known.
double first_strong(const std::vector<SOnset>& on)
{
    float peak = 0;
    for (const SOnset& o : on)
        peak = std::max(peak, o.s);
    for (const SOnset& o : on)
        if (o.s >= 0.25f * peak)
            return o.t;
    return 0;
}

// The start of the attack, a block early so a cut there keeps all of it.
double attack_start(double t, double rate)
{
    return std::max(0.0, t - kBlock / rate);
}
} // namespace

int STempoEstimate::bars(int beatsPerBar, bool fromFirstBeat) const
{
    if (!(bpm > 0) || beatsPerBar < 1)
        return 0;
    const double length = seconds - (fromFirstBeat ? first_beat_s : 0.0);
    const double n = std::round(length * bpm / 60.0 / beatsPerBar);
    return int(std::clamp(n, 1.0, double(SShapingOptions::kMaxBars)));
}

void CTempoDetector::analyse(const std::vector<float>& mono, double rate, STempoEstimate& e)
{
    e.bpm = 0;
    e.fit = 0;
    e.first_beat_s = 0;
    const std::vector<SOnset> on = find_onsets(mono, rate);
    if (on.size() < size_t(kMinOnBeat))
        return;
    SGrid grid = scan(on);
    if (grid.period <= 0)
        return;
    const double score = grid.score;
    bool ok = false;
    for (double span = 4 * kScanSeconds;; span *= 4)
    {
        SGrid next = grid;
        if (!refine(on, span, next))
            break;
        grid = next;
        ok = true;
        if (span > on.back().t - on.front().t)
            break;
    }
    if (!ok)
        return;
    e.bpm = 60.0 / grid.period;
    e.fit = score;
    e.first_beat_s = attack_start(first_on_grid(on, grid), rate);
}

bool CTempoDetector::detect(QIODevice& device, const QString& name, STempoEstimate& e,
                            QString& error)
{
    e = STempoEstimate();
    error.clear();
    SDeclaredTempo declared;
    bool hasDeclared = DeclaredTempo::read_acid_tempo(device, declared);
    CAudioReader reader;
    if (!reader.open(device, name))
    {
        error = reader.error();
        return false;
    }
    if (!hasDeclared)
    {
        double bpm = 0;
        int beats = 0;
        if (reader.loop_info(bpm, beats) && bpm >= SShapingOptions::kMinBpm &&
            bpm <= SShapingOptions::kMaxBpm)
        {
            hasDeclared = true;
            declared.bpm = bpm;
            declared.beats = beats > 0 && beats <= DeclaredTempo::kMaxBeats ? beats : 0;
        }
    }
    const quint32 rate = reader.sample_rate();
    const unsigned ch = unsigned(reader.channels());
    if (reader.frames() == 0)
    {
        error = QCoreApplication::translate("CTempoDetector",
                                            "The file '%1' holds no audio: it has no tempo.")
                    .arg(name);
        return false;
    }
    e.seconds = double(reader.frames()) / rate;
    // Mixed to mono and decimated by a block mean as it is read: onsets
    // need neither the channels nor the top octaves.
    const unsigned step = std::max(1u, rate / kAnalysisRate);
    const quint64 limit = quint64(kMaxSeconds * rate);
    std::vector<float> mono;
    mono.reserve(size_t(std::min(reader.frames(), limit) / step + 1));
    const qint64 piece = 4096 * step;
    std::vector<float> buffer(size_t(piece) * ch);
    quint64 done = 0;
    const float scale = 1.0f / float(step * ch);
    for (qint64 got; done < limit && (got = reader.read(buffer.data(), piece)) > 0;)
    {
        for (quint64 f = 0; f + step <= quint64(got); f += step)
        {
            float sum = 0;
            const float* p = buffer.data() + size_t(f) * ch;
            for (unsigned i = 0; i < step * ch; ++i)
                sum += p[i];
            mono.push_back(sum * scale);
        }
        done += quint64(got);
        if (got < piece)
            break;
    }
    const double analysisRate = double(rate) / step;
    if (hasDeclared)
    {
        e.bpm = declared.bpm;
        e.declared = true;
        e.declared_beats = declared.beats;
        e.fit = 1;
        e.first_beat_s = attack_start(first_strong(find_onsets(mono, analysisRate)), analysisRate);
        return true;
    }
    analyse(mono, analysisRate, e);
    return true;
}

bool CTempoDetector::detect_file(const QString& path, STempoEstimate& estimate, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        estimate = STempoEstimate();
        error = QCoreApplication::translate("CTempoDetector", "The file '%1' cannot be opened.")
                    .arg(path);
        return false;
    }
    return detect(file, path, estimate, error);
}
