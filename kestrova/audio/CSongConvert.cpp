#include "audio/CSongConvert.h"

#include "audio/CAudioReader.h"
#include "audio/CSongShaper.h"
#include "audio/CWave.h"

#include <QFile>
#include <QIODevice>

#include <soxr.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Frames fed to the resampler per call.
const quint64 kChunk = 16384;
// The loop's lead: input before the first output kept, at least this many
// frames on both sides of the ratio, far longer than the filter's reach.
const quint64 kLead = 8192;

quint64 gcd64(quint64 a, quint64 b)
{
    while (b != 0)
    {
        const quint64 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

QString minutes_text(double seconds)
{
    const qint64 s = qint64(std::floor(seconds));
    return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Pulls the clip's frames in order, reduced to the channels converted
// (1 or 2), as floats of full scale ±1.0.
class IClipInput
{
public:
    virtual ~IClipInput() = default;
    // Exactly n frames, or false on a read error.
    virtual bool read(float* dst, quint64 n) = 0;
};

// Takes converted frames for positions pos .. pos + n - 1 of the result.
class IClipOutput
{
public:
    virtual ~IClipOutput() = default;
    virtual bool write(quint64 pos, const float* src, quint64 n) = 0;
};

qint32 to_24(float x)
{
    const float s = x * 8388608.0f;
    if (!(s > -8388608.0f)) // NaN too
        return s != s ? 0 : -8388608;
    if (s >= 8388607.0f)
        return 8388607;
    return qint32(std::lrint(s));
}

// Writes ch converted channels as out channels of 24-bit frames (a mono
// conversion fills both sides of a stereo frame with the same samples).
void pack_24(const float* src, quint64 n, unsigned ch, unsigned outCh, unsigned char* dst)
{
    for (quint64 i = 0; i < n; ++i)
    {
        for (unsigned c = 0; c < outCh; ++c)
        {
            const qint32 v = to_24(src[i * ch + (c < ch ? c : 0)]);
            dst[0] = static_cast<unsigned char>(v & 0xFF);
            dst[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
            dst[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
            dst += 3;
        }
    }
}

// Resamples a clip of n frames as one cycle of a loop into m frames.
//
// The clip is fed from its start and then again from its start, as the
// loop plays; output k stands for the clip's time k × n ÷ m. The first
// outputs, before the filter has seen a whole lead of the loop, are
// dropped; the m outputs after them cover exactly one cycle, and output k
// goes to position k mod m. So every kept output is the filter's answer
// over the loop as it sounds, the seam included, at the exact time of its
// position, and no sub-sample shift arises whatever n and m are.
bool resample_loop(IClipInput& in, quint64 n, unsigned ch, quint64 m, IClipOutput& out,
                   const CSongConvert::Progress& progress, QString& error)
{
    std::vector<float> inBuf;
    if (n == m)
    {
        // Same length: nothing to filter, the samples pass unchanged.
        inBuf.resize(size_t(kChunk) * ch);
        for (quint64 pos = 0; pos < n; pos += kChunk)
        {
            const quint64 k = qMin(kChunk, n - pos);
            if (!in.read(inBuf.data(), k) || !out.write(pos, inBuf.data(), k))
                return false;
            if (progress)
                progress(pos + k, m);
        }
        return true;
    }

    const quint64 g = gcd64(n, m);
    const quint64 lead = qMax(kLead, (kLead * n + m - 1) / m);
    const quint64 skip = (lead * m + n - 1) / n; // outputs dropped: k0
    // What follows the clip in the feed: the lead, the filter's reach and
    // the output still due; a clip no longer than that is kept whole.
    const quint64 headWanted = 2 * lead + kChunk;
    const bool whole = n <= headWanted;
    const quint64 headLen = whole ? n : headWanted;
    std::vector<float> head;
    try
    {
        head.resize(size_t(headLen) * ch);
        inBuf.resize(size_t(kChunk) * ch);
    }
    catch (const std::bad_alloc&)
    {
        error = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }

    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::unique_ptr<soxr, void (*)(soxr_t)> rs(
        soxr_create(double(n / g), double(m / g), ch, &err, &io, &quality, &runtime), soxr_delete);
    if (!rs || err)
    {
        error = QStringLiteral("The resampler failed: %1").arg(QString::fromUtf8(err ? err : ""));
        return false;
    }

    const size_t outCap = size_t(kChunk * m / n + 256);
    std::vector<float> outBuf;
    try
    {
        outBuf.resize(outCap * ch);
    }
    catch (const std::bad_alloc&)
    {
        error = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }

    quint64 fed = 0;      // frames of the feed so far
    quint64 produced = 0; // outputs so far
    quint64 kept = 0;     // outputs written
    int stalls = 0;
    while (kept < m)
    {
        // Next piece of the feed: the clip once, then its head again.
        quint64 k = kChunk;
        float* dst = inBuf.data();
        if (fed < n)
        {
            k = qMin(kChunk, n - fed);
            if (!in.read(dst, k))
            {
                error = QStringLiteral("The audio could not be read to its end.");
                return false;
            }
            if (fed < headLen)
            {
                const quint64 c = qMin(k, headLen - fed);
                std::memcpy(head.data() + fed * ch, dst, size_t(c * ch) * sizeof(float));
            }
        }
        else
        {
            for (quint64 i = 0; i < k; ++i)
            {
                quint64 at = fed + i - n;
                if (whole)
                    at %= n;
                else if (at >= headLen)
                {
                    error = QStringLiteral("The resampler needs more of the loop than kept.");
                    return false;
                }
                std::memcpy(dst + i * ch, head.data() + at * ch, ch * sizeof(float));
            }
        }
        fed += k;

        quint64 used = 0;
        while (used < k && kept < m)
        {
            size_t idone = 0;
            size_t odone = 0;
            err = soxr_process(rs.get(), inBuf.data() + used * ch, size_t(k - used), &idone,
                               outBuf.data(), outCap, &odone);
            if (err)
            {
                error = QStringLiteral("The resampler failed: %1").arg(QString::fromUtf8(err));
                return false;
            }
            used += idone;
            stalls = (idone == 0 && odone == 0) ? stalls + 1 : 0;
            if (stalls > 4)
            {
                error = QStringLiteral("The resampler made no progress.");
                return false;
            }
            // Keep the outputs skip .. skip + m - 1, at position k mod m.
            quint64 first = produced;
            quint64 last = produced + odone;
            produced = last;
            first = qMax(first, skip + kept);
            last = qMin(last, skip + m);
            while (first < last)
            {
                const quint64 pos = first % m;
                const quint64 c = qMin(last - first, m - pos);
                if (!out.write(pos, outBuf.data() + (first - (produced - odone)) * ch, c))
                    return false;
                first += c;
                kept += c;
            }
        }
        if (progress)
            progress(kept, m);
    }
    return true;
}

// The clip's frames from a CAudioReader, channels picked.
class CReaderInput : public IClipInput
{
public:
    CReaderInput(CAudioReader& reader, unsigned ch) : m_reader(reader), m_nCh(ch)
    {
        m_vecScratch.resize(size_t(kChunk) * size_t(reader.channels()));
    }
    bool read(float* dst, quint64 n) override
    {
        const unsigned fileCh = unsigned(m_reader.channels());
        while (n > 0)
        {
            const quint64 want = qMin(n, kChunk);
            const qint64 got = m_reader.read(m_vecScratch.data(), qint64(want));
            if (got < 0)
                return false;
            if (got == 0)
            {
                // Shorter than the count taken at open: silence, as a cut
                // file always read.
                std::memset(dst, 0, size_t(n * m_nCh) * sizeof(float));
                return true;
            }
            for (qint64 i = 0; i < got; ++i)
                for (unsigned c = 0; c < m_nCh; ++c)
                    dst[i * m_nCh + c] = m_vecScratch[size_t(i) * fileCh + c];
            dst += quint64(got) * m_nCh;
            n -= quint64(got);
        }
        return true;
    }

private:
    CAudioReader& m_reader;
    unsigned m_nCh;
    std::vector<float> m_vecScratch;
};

// Frames in WAV layout in memory (integer PCM or IEEE float), channels picked.
class CMemoryInput : public IClipInput
{
public:
    CMemoryInput(const unsigned char* p, unsigned frameBytes, unsigned bits, bool isFloat,
                 unsigned ch)
        : m_p(p), m_nFrame(frameBytes), m_nBits(bits), m_bFloat(isFloat), m_nCh(ch)
    {
    }
    bool read(float* dst, quint64 n) override
    {
        const unsigned bytes = m_nBits / 8;
        for (quint64 i = 0; i < n; ++i, m_p += m_nFrame)
            for (unsigned c = 0; c < m_nCh; ++c)
                *dst++ = sample(m_p + c * bytes);
        return true;
    }

private:
    float sample(const unsigned char* s) const
    {
        if (m_bFloat)
        {
            if (m_nBits == 64)
            {
                double d;
                std::memcpy(&d, s, sizeof(d));
                return float(d);
            }
            float f;
            std::memcpy(&f, s, sizeof(f));
            return f;
        }
        switch (m_nBits)
        {
        case 8:
            return float(int(s[0]) - 128) * (1.0f / 128.0f);
        case 16:
            return float(qint16(quint16(s[0] | s[1] << 8))) * (1.0f / 32768.0f);
        case 24:
        {
            const qint32 v = qint32(quint32(s[0]) << 8 | quint32(s[1]) << 16 | quint32(s[2]) << 24);
            return float(v >> 8) * (1.0f / 8388608.0f);
        }
        default:
        {
            const qint32 v = qint32(quint32(s[0]) | quint32(s[1]) << 8 | quint32(s[2]) << 16 |
                                    quint32(s[3]) << 24);
            return float(v) * (1.0f / 2147483648.0f);
        }
        }
    }

    const unsigned char* m_p;
    unsigned m_nFrame;
    unsigned m_nBits;
    bool m_bFloat;
    unsigned m_nCh;
};

// 24-bit frames into an array of m frames.
class CMemoryOutput : public IClipOutput
{
public:
    CMemoryOutput(unsigned char* p, unsigned ch, unsigned outCh) : m_p(p), m_nCh(ch), m_nOut(outCh)
    {
    }
    bool write(quint64 pos, const float* src, quint64 n) override
    {
        pack_24(src, n, m_nCh, m_nOut, m_p + pos * 3 * m_nOut);
        return true;
    }

private:
    unsigned char* m_p;
    unsigned m_nCh;
    unsigned m_nOut;
};

// Float frames kept for the shaper.
class CFloatOutput : public IClipOutput
{
public:
    CFloatOutput(float* p, unsigned ch) : m_p(p), m_nCh(ch) {}
    bool write(quint64 pos, const float* src, quint64 n) override
    {
        std::memcpy(m_p + pos * m_nCh, src, size_t(n * m_nCh) * sizeof(float));
        return true;
    }

private:
    float* m_p;
    unsigned m_nCh;
};

// pack_24 of the floats from frame first over their own storage, to its
// start: a 24-bit frame is never longer than the float frame it comes from,
// so walking forwards writes only what was read, except when one channel
// fills both sides; then the floats are moved to the start and walking
// backwards writes only where nothing is left to read.
void pack_24_in_place(unsigned char* buffer, quint64 first, quint64 n, unsigned ch, unsigned outCh)
{
    float* src = reinterpret_cast<float*>(buffer) + first * ch;
    const auto put = [](unsigned char* d, qint32 v)
    {
        d[0] = static_cast<unsigned char>(v & 0xFF);
        d[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        d[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    };
    if (3 * outCh <= 4 * ch)
    {
        for (quint64 i = 0; i < n; ++i)
            for (unsigned c = 0; c < outCh; ++c)
                put(buffer + (i * outCh + c) * 3, to_24(src[i * ch + c]));
        return;
    }
    if (first > 0)
    {
        std::memmove(buffer, src, size_t(n * ch) * sizeof(float));
        src = reinterpret_cast<float*>(buffer);
    }
    for (quint64 i = n; i-- > 0;)
    {
        const qint32 v = to_24(src[i]);
        for (unsigned c = 0; c < outCh; ++c)
            put(buffer + (i * outCh + c) * 3, v);
    }
}

// 24-bit frames into a device after a header at base.
class CDeviceOutput : public IClipOutput
{
public:
    CDeviceOutput(QIODevice& d, qint64 dataStart, unsigned ch)
        : m_device(d), m_nStart(dataStart), m_nCh(ch)
    {
    }
    bool write(quint64 pos, const float* src, quint64 n) override
    {
        m_vecBytes.resize(size_t(n) * 3 * m_nCh);
        pack_24(src, n, m_nCh, m_nCh, m_vecBytes.data());
        const qint64 at = m_nStart + qint64(pos) * 3 * m_nCh;
        if (m_device.pos() != at && !m_device.seek(at))
            return false;
        return m_device.write(reinterpret_cast<const char*>(m_vecBytes.data()),
                              qint64(m_vecBytes.size())) == qint64(m_vecBytes.size());
    }

private:
    QIODevice& m_device;
    qint64 m_nStart;
    unsigned m_nCh;
    std::vector<unsigned char> m_vecBytes;
};

bool check_target(quint16 channels, quint32 rate, QString& error)
{
    if ((channels != 1 && channels != 2) || rate < CAudioReader::kMinRate ||
        rate > CAudioReader::kMaxRate)
    {
        error = QStringLiteral("The audio cannot be converted to %1 channel(s) at %2 Hz.")
                    .arg(channels)
                    .arg(rate);
        return false;
    }
    return true;
}

void put_le32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
} // namespace

quint64 CSongConvert::converted_frames(quint64 frames, quint32 inRate, quint32 outRate,
                                       quint32 frameSamples)
{
    if (frames == 0 || inRate == 0)
        return 0;
    const quint64 unit = frameSamples ? frameSamples : 1;
    // Nearest multiple of unit to frames × outRate ÷ inRate, halves up.
    const quint64 den = quint64(inRate) * unit;
    const quint64 q = (2 * frames * quint64(outRate) + den) / (2 * den);
    return (q ? q : 1) * unit;
}

namespace
{
QString too_long(const QString& name, double seconds, quint64 maxBytes, unsigned frameBytes,
                 quint32 rate)
{
    const quint64 limit = maxBytes ? maxBytes : 0xFFFFFFFFull;
    return QStringLiteral("The file '%1' cannot be imported: it lasts %2, and a song slot "
                          "of this pedal holds at most %3.")
        .arg(name, minutes_text(seconds), minutes_text(double(limit / frameBytes) / rate));
}

bool too_large(quint64 frames, unsigned frameBytes, quint64 maxBytes)
{
    return (maxBytes && frames * frameBytes > maxBytes) || frames * frameBytes > 0xFFFFFFFFull;
}

// The shaped road: the whole clip converted to floats at the exact rate
// ratio, shaped, then rounded to 24 bits.
bool import_shaped(CAudioReader& reader, const QString& name, const SSongFormat& target,
                   quint64 maxBytes, CWave& song, QString& error,
                   const CSongConvert::Progress& progress, const SShapingOptions& shaping,
                   SShapingReport* report)
{
    const quint64 n = reader.frames();
    const unsigned outCh = target.channels;
    const unsigned frameBytes = 3 * outCh;
    const quint32 unit = target.frame_size / frameBytes;
    const quint64 m = CSongConvert::converted_frames(n, reader.sample_rate(), target.sample_rate);
    // A tempo fixes the length whatever the file's; otherwise the trim may
    // only shorten what is refused here.
    const quint64 tempo =
        CSongShaper::tempo_frames(shaping.bpm, shaping.bars, shaping.beats, target.sample_rate);
    const quint64 promised = tempo ? tempo : m;
    if (too_large(promised, frameBytes, maxBytes) || m * frameBytes > 0xFFFFFFFFull)
    {
        error = too_long(name, double(promised) / target.sample_rate, maxBytes, frameBytes,
                         target.sample_rate);
        return false;
    }
    unsigned ch = reader.channels() >= 2 && (outCh == 2 || shaping.needs_both_channels()) ? 2 : 1;
    // One buffer for the floats and then, packed over them, the song (which
    // adopts it, a little larger than its bytes).
    const quint64 room = CSongShaper::capacity_frames(m, target.sample_rate, unit, shaping);
    std::unique_ptr<unsigned char[]> bytes(
        new (std::nothrow) unsigned char[size_t(room) * qMax(4 * ch, frameBytes)]);
    if (!bytes)
    {
        error = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }
    float* frames = reinterpret_cast<float*>(bytes.get());
    CReaderInput input(reader, ch);
    CFloatOutput output(frames, ch);
    if (!resample_loop(input, n, ch, m, output, progress, error))
    {
        error = QStringLiteral("The file '%1' cannot be imported: %2").arg(name, error);
        return false;
    }
    // A mono pedal keeps the left channel unless the choice says otherwise.
    SShapingOptions o = shaping;
    if (outCh == 1 && o.channels == SHAPING_CHANNELS_BOTH)
        o.channels = SHAPING_CHANNELS_LEFT;
    SShapingReport r;
    quint64 first = 0;
    quint64 k = m;
    if (!CSongShaper::shape(frames, room * ch, first, k, ch, target.sample_rate, unit, o, r, error))
    {
        error = QStringLiteral("The file '%1' cannot be imported: %2").arg(name, error);
        return false;
    }
    if (report)
        *report = r;
    if (k == 0 || too_large(k, frameBytes, maxBytes))
    {
        error = too_long(name, double(k) / target.sample_rate, maxBytes, frameBytes,
                         target.sample_rate);
        return false;
    }
    pack_24_in_place(bytes.get(), first, k, ch, outCh);
    song.SetBuffer(bytes.release(), quint32(k), false);
    return true;
}
} // namespace

bool CSongConvert::import_audio(QIODevice& device, const QString& name, const SSongFormat& target,
                                quint64 maxBytes, CWave& song, QString& error,
                                const Progress& progress, const SShapingOptions* shaping,
                                SShapingReport* report)
{
    error.clear();
    song.BuildFormat(target.channels, target.sample_rate, 24);
    if (!check_target(target.channels, target.sample_rate, error))
        return false;
    if (shaping)
    {
        error = shaping->check();
        if (!error.isEmpty())
            return false;
    }
    CAudioReader reader;
    if (!reader.open(device, name))
    {
        error = reader.error();
        return false;
    }
    const quint64 n = reader.frames();
    if (n == 0)
    {
        error = QStringLiteral("The file '%1' cannot be imported: it holds no audio.").arg(name);
        return false;
    }
    if (shaping && !shaping->is_off())
        return import_shaped(reader, name, target, maxBytes, song, error, progress, *shaping,
                             report);
    if (report)
        *report = SShapingReport();
    const unsigned outCh = target.channels;
    const unsigned frameBytes = 3 * outCh;
    const quint32 unit = target.frame_size / frameBytes;
    const quint64 m = converted_frames(n, reader.sample_rate(), target.sample_rate, unit);
    if ((maxBytes && m * frameBytes > maxBytes) || m * frameBytes > 0xFFFFFFFFull)
    {
        const quint64 limit = maxBytes ? maxBytes : 0xFFFFFFFFull;
        error = QStringLiteral("The file '%1' cannot be imported: it lasts %2, and a song slot "
                               "of this pedal holds at most %3.")
                    .arg(name, minutes_text(double(n) / reader.sample_rate()),
                         minutes_text(double(limit / frameBytes) / target.sample_rate));
        return false;
    }

    std::unique_ptr<unsigned char[]> bytes(
        new (std::nothrow) unsigned char[size_t(m) * frameBytes]);
    if (!bytes)
    {
        error = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }
    const unsigned ch = reader.channels() >= 2 && outCh == 2 ? 2 : 1;
    CReaderInput input(reader, ch);
    CMemoryOutput output(bytes.get(), ch, outCh);
    if (!resample_loop(input, n, ch, m, output, progress, error))
    {
        error = QStringLiteral("The file '%1' cannot be imported: %2").arg(name, error);
        return false;
    }
    song.SetBuffer(bytes.release(), quint32(m), false);
    return true;
}

bool CSongConvert::import_file(const QString& path, const SSongFormat& target, quint64 maxBytes,
                               CWave& song, QString& error, const Progress& progress,
                               const SShapingOptions* shaping, SShapingReport* report)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        song.BuildFormat(target.channels, target.sample_rate, 24);
        error = QStringLiteral("The file '%1' cannot be opened.").arg(path);
        return false;
    }
    return import_audio(file, path, target, maxBytes, song, error, progress, shaping, report);
}

quint64 CSongConvert::export_size(quint64 length, const SSongFormat& source)
{
    const unsigned frameBytes = 3u * source.channels;
    if (frameBytes == 0)
        return 46;
    return 46 + converted_frames(length / frameBytes, source.sample_rate, kExportRate) * frameBytes;
}

bool CSongConvert::export_song(const unsigned char* song, quint64 length, const SSongFormat& source,
                               QIODevice& device, QString& error, const Progress& progress)
{
    error.clear();
    if (!check_target(source.channels, source.sample_rate, error))
        return false;
    const unsigned ch = source.channels;
    const unsigned frameBytes = 3 * ch;
    const quint64 n = length / frameBytes;
    const quint64 m = converted_frames(n, source.sample_rate, kExportRate);
    if (m * frameBytes > 0xFFFFFFFFull - 38)
    {
        error = QStringLiteral("The song is too long for a WAV file.");
        return false;
    }
    const quint32 dataSize = quint32(m * frameBytes);

    SWaveFormatex format;
    TUVO::get_wave_format_ex(ch, kExportRate, 24, format);
    char header[46];
    std::memcpy(header, "RIFF", 4);
    put_le32(header + 4, 38 + dataSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, sizeof(SWaveFormatex));
    std::memcpy(header + 20, &format, sizeof(SWaveFormatex));
    std::memcpy(header + 38, "data", 4);
    put_le32(header + 42, dataSize);
    const qint64 start = device.pos();
    const QString writeFailed = QStringLiteral("The WAV file could not be written completely.");
    if (device.write(header, sizeof(header)) != qint64(sizeof(header)))
    {
        error = writeFailed;
        return false;
    }
    CMemoryInput input(song, frameBytes, 24, false, ch);
    CDeviceOutput output(device, start + 46, ch);
    if (!resample_loop(input, n, ch, m, output, progress, error))
    {
        if (error.isEmpty())
            error = writeFailed;
        return false;
    }
    if (!device.seek(start + 46 + qint64(dataSize)))
    {
        error = writeFailed;
        return false;
    }
    return true;
}

bool CSongConvert::convert(CWave& wave, quint16 channels, quint32 rate, QString& error,
                           const Progress& progress)
{
    error.clear();
    if (!check_target(channels, rate, error))
        return false;
    const SWaveFormatex& f = wave.GetFormat();
    const unsigned srcCh = f.nChannels;
    const unsigned bits = f.wBitsPerSample;
    const bool isFloat = f.wFormatTag == WAVE_FORMAT_FLOAT_TAG;
    const QString head = QStringLiteral("The audio format cannot be converted: ");
    if (srcCh == 0 || bits == 0 || bits % 8 != 0 || f.nBlockAlign != srcCh * bits / 8)
    {
        error =
            head + QStringLiteral("a frame of %1 bytes does not match %2 channel(s) of %3 bits.")
                       .arg(f.nBlockAlign)
                       .arg(srcCh)
                       .arg(bits);
        return false;
    }
    bool readable = false;
    QString kind = QStringLiteral("format %1").arg(f.wFormatTag);
    switch (f.wFormatTag)
    {
    case WAVE_FORMAT_PCM_TAG:
        readable = bits <= 32;
        kind = QStringLiteral("PCM");
        break;
    case WAVE_FORMAT_EXTENSIBLE_TAG:
        // Only the first 18 bytes of the header are kept: a 32-bit
        // extensible clip cannot be told integer from float.
        readable = bits <= 24;
        kind = QStringLiteral("extensible");
        break;
    case WAVE_FORMAT_FLOAT_TAG:
        readable = bits == 32 || bits == 64;
        kind = QStringLiteral("float");
        break;
    default:
        break;
    }
    if (!readable)
    {
        error = head + QStringLiteral("%1-bit %2 with %3 channel(s). Integer PCM of 8 to 32 bits, "
                                      "32- or 64-bit float and the extensible header up to 24 "
                                      "bits can be converted.")
                           .arg(bits)
                           .arg(kind)
                           .arg(srcCh);
        return false;
    }
    if (f.nSamplesPerSec < CAudioReader::kMinRate || f.nSamplesPerSec > CAudioReader::kMaxRate)
    {
        error = QStringLiteral("The audio cannot be converted: its sample rate of %1 Hz lies "
                               "outside %2 Hz to %3 Hz.")
                    .arg(f.nSamplesPerSec)
                    .arg(CAudioReader::kMinRate)
                    .arg(CAudioReader::kMaxRate);
        return false;
    }
    const quint64 n = wave.GetNumSamples();
    const quint64 m = converted_frames(n, f.nSamplesPerSec, rate);
    const unsigned frameBytes = 3u * channels;
    if (m * frameBytes > 0xFFFFFFFFull)
    {
        error = QStringLiteral("The converted audio would be too large.");
        return false;
    }
    std::unique_ptr<unsigned char[]> bytes(
        new (std::nothrow) unsigned char[m ? size_t(m) * frameBytes : 1]);
    if (!bytes)
    {
        error = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }
    const unsigned ch = srcCh >= 2 && channels == 2 ? 2 : 1;
    CMemoryInput input(wave.GetBuffer(), f.nBlockAlign, bits, isFloat, ch);
    CMemoryOutput output(bytes.get(), ch, channels);
    if (n > 0 && !resample_loop(input, n, ch, m, output, progress, error))
        return false;
    wave.BuildFormat(channels, rate, 24);
    wave.SetBuffer(m ? bytes.release() : nullptr, quint32(m), false);
    return true;
}
