// Sample-rate and format conversion of CWave: the soxr path (Resample) and
// the self-contained linear interpolator (ResampleLiner).
#include "audio/CWave.h"

#include <soxr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

int gcd(int a, int b)
{
    while (b != 0)
    {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

namespace
{
qint16 int16_at(const unsigned char* p)
{
    return static_cast<qint16>(static_cast<quint16>(p[0] | (p[1] << 8)));
}

// Full scale and beyond is clamped: +1.0 must not wrap to -32768.
qint16 float_to_int16(const unsigned char* p)
{
    float f;
    std::memcpy(&f, p, sizeof(f));
    const float s = f * 32768.0f;
    if (std::isnan(s))
        return 0;
    if (s >= 32767.0f)
        return 32767;
    if (s <= -32768.0f)
        return -32768;
    return static_cast<qint16>(static_cast<int>(s)); // truncates toward zero
}

const char* tag_name(quint16 tag)
{
    switch (tag)
    {
    case WAVE_FORMAT_PCM_TAG:
        return "PCM";
    case WAVE_FORMAT_FLOAT_TAG:
        return "float";
    case WAVE_FORMAT_EXTENSIBLE_TAG:
        return "extensible";
    default:
        return nullptr;
    }
}
} // namespace

// Exactly the formats whose frames the reader below takes for what they are.
bool CWave::source_readable(QString& reason) const
{
    const SWaveFormatex& f = m_format;
    const unsigned ch = f.nChannels;
    const unsigned bits = f.wBitsPerSample;
    if (f.nSamplesPerSec == 0)
    {
        reason = QStringLiteral("The audio format cannot be converted: the sample rate is 0 Hz.");
        return false;
    }
    if (ch == 0 || bits == 0 || bits % 8 != 0 || f.nBlockAlign != ch * bits / 8)
    {
        reason = QStringLiteral("The audio format cannot be converted: a frame of %1 bytes does "
                                "not match %2 channel(s) of %3 bits.")
                     .arg(f.nBlockAlign)
                     .arg(ch)
                     .arg(bits);
        return false;
    }

    const bool int1624 = (ch == 1 || ch == 2) && (bits == 16 || bits == 24);
    bool ok = false;
    switch (f.wFormatTag)
    {
    case WAVE_FORMAT_PCM_TAG:
        ok = int1624 || (ch == 2 && bits == 32);
        break;
    case WAVE_FORMAT_EXTENSIBLE_TAG:
        // Only the first 18 bytes are kept, so a 32-bit extensible file
        // cannot be told integer from float: only 16 and 24 bits are taken.
        ok = int1624;
        break;
    case WAVE_FORMAT_FLOAT_TAG:
        ok = ch == 2 && bits == 32;
        break;
    default:
        break;
    }
    if (!ok)
    {
        const char* name = tag_name(f.wFormatTag);
        reason = QStringLiteral("The audio format cannot be converted: %1-bit %2 with %3 "
                                "channel(s). Mono or stereo 16- or 24-bit PCM, stereo 32-bit "
                                "PCM and stereo 32-bit float can be converted.")
                     .arg(bits)
                     .arg(name ? QString::fromLatin1(name)
                               : QStringLiteral("format %1").arg(f.wFormatTag))
                     .arg(ch);
    }
    return ok;
}

bool CWave::extract_channel(bool firstChannel, std::unique_ptr<qint16[]>& in)
{
    in.reset();
    const size_t n = GetNumSamples();
    const unsigned char* src = GetBuffer();
    const unsigned ba = m_format.nBlockAlign;
    const bool isFloat = m_format.wFormatTag == WAVE_FORMAT_FLOAT_TAG;

    in.reset(new (std::nothrow) qint16[n ? n : 1]);
    if (!in)
    {
        m_strLastError = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }

    // Every path keeps the upper 16 bits of the chosen channel's sample.
    qint16* w = in.get();
    switch (ba)
    {
    case 2:
        for (size_t i = 0; i < n; ++i)
            w[i] = int16_at(src + i * 2);
        break;
    case 3:
        for (size_t i = 0; i < n; ++i)
            w[i] = int16_at(src + i * 3 + 1);
        break;
    case 4:
    {
        const size_t off = firstChannel ? 0 : 2;
        for (size_t i = 0; i < n; ++i)
            w[i] = int16_at(src + i * 4 + off);
        break;
    }
    case 6:
    {
        const size_t off = firstChannel ? 1 : 4;
        for (size_t i = 0; i < n; ++i)
            w[i] = int16_at(src + i * 6 + off);
        break;
    }
    case 8:
        if (isFloat)
        {
            const size_t off = firstChannel ? 0 : 4;
            for (size_t i = 0; i < n; ++i)
                w[i] = float_to_int16(src + i * 8 + off);
        }
        else
        {
            const size_t off = firstChannel ? 2 : 6;
            for (size_t i = 0; i < n; ++i)
                w[i] = int16_at(src + i * 8 + off);
        }
        break;
    default:
        in.reset();
        m_strLastError =
            QStringLiteral("The audio format cannot be converted: a frame of %1 bytes.").arg(ba);
        return false;
    }
    return true;
}

bool CWave::resample_samples(const qint16* in, size_t n, quint32 sourceRate,
                             const SWaveFormatex& target, std::unique_ptr<qint16[]>& out,
                             size_t& produced)
{
    produced = 0;
    out.reset();

    // Output limit as the converter has always been given it; soxr writes
    // no more than this, so the array is sized to it (not twice over).
    const double ratio = double(target.nSamplesPerSec) / double(sourceRate);
    const double c = std::trunc(double(n) * (ratio + 0.5) * 2.0);
    if (!(c / 2.0 * target.nBlockAlign <= double(std::numeric_limits<quint32>::max())))
    {
        m_strLastError = QStringLiteral("The converted audio would be too large.");
        return false;
    }
    const size_t limit = size_t(c) / 2;
    out.reset(new (std::nothrow) qint16[limit ? limit : 1]);
    if (!out)
    {
        m_strLastError = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }

    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    size_t used = 0;
    size_t done = 0;
    const soxr_error_t error =
        soxr_oneshot(double(sourceRate), double(target.nSamplesPerSec), 1, in, n, &used, out.get(),
                     limit, &done, &io, &quality, nullptr);
    if (error)
    {
        // The count is not trustworthy after an error: nothing was produced.
        out.reset();
        m_strLastError = QStringLiteral("The resampler failed: %1").arg(QString::fromUtf8(error));
        return false;
    }
    produced = done <= limit ? done : limit;
    return true;
}

bool CWave::convert_channel(bool firstChannel, const SWaveFormatex& target,
                            std::unique_ptr<qint16[]>& out, size_t& produced)
{
    produced = 0;
    out.reset();
    std::unique_ptr<qint16[]> in;
    if (!extract_channel(firstChannel, in))
        return false;
    return resample_samples(in.get(), GetNumSamples(), m_format.nSamplesPerSec, target, out,
                            produced);
}

unsigned char* CWave::pack_channel(const qint16* samples, size_t count, const SWaveFormatex& target,
                                   unsigned char* dst)
{
    const unsigned bits = target.wBitsPerSample;
    const unsigned bytes = bits / 8;
    const unsigned step = target.nBlockAlign;
    for (size_t i = 0; i < count; ++i)
    {
        const quint32 u = static_cast<quint16>(samples[i]);
        quint32 v;
        if (bits >= 24)
            v = u << 8;
        else if (bits == 16)
            v = u;
        else
            v = u >> (16 - bits);
        for (unsigned b = 0; b < bytes; ++b)
            dst[b] = static_cast<unsigned char>((v >> (8 * b)) & 0xFF);
        dst += step;
    }
    return dst;
}

unsigned char* CWave::ResampleChannel(bool firstChannel, const SWaveFormatex& target,
                                      unsigned char* dst)
{
    std::unique_ptr<qint16[]> out;
    size_t produced = 0;
    if (!convert_channel(firstChannel, target, out, produced))
        return dst;
    return pack_channel(out.get(), produced, target, dst);
}

bool CWave::Resample(quint16 channels, quint32 samplesPerSec)
{
    m_strLastError.clear();
    if (GetNumSamples() == 0)
        return true;

    SWaveFormatex target;
    TUVO::get_wave_format_ex(channels, samplesPerSec, 24, target);
    if (std::memcmp(&target, &m_format, sizeof(target)) == 0)
        return true;

    if ((channels != 1 && channels != 2) || samplesPerSec == 0)
    {
        m_strLastError = QStringLiteral("The audio cannot be converted to %1 channel(s) at %2 Hz.")
                             .arg(channels)
                             .arg(samplesPerSec);
        return false;
    }
    if (!source_readable(m_strLastError))
        return false;

    // Both channels' 16-bit samples are taken first and the source bytes
    // released before the resampler runs, and both channels are resampled
    // before the result is allocated: a long song is never held in more
    // than two of its forms at once. Past this point a failure leaves the
    // clip empty rather than unchanged; the formats were checked above, so
    // only the resampler itself or the memory can fail there.
    const size_t n = GetNumSamples();
    const quint32 sourceRate = m_format.nSamplesPerSec;
    // A mono source is copied to both sides; otherwise the second channel.
    const bool secondIsFirst = m_format.nChannels == 1;
    std::unique_ptr<qint16[]> inFirst;
    std::unique_ptr<qint16[]> inSecond;
    if (!extract_channel(true, inFirst))
        return false;
    if (channels == 2 && !secondIsFirst && !extract_channel(false, inSecond))
        return false;
    m_buffer.SetBuffer(nullptr, 0, m_format.nBlockAlign);

    // The result is sized from what the first channel produced; the second
    // yields the same count (it depends on lengths and rates only) and is
    // held to it.
    std::unique_ptr<qint16[]> first;
    size_t frames = 0;
    if (!resample_samples(inFirst.get(), n, sourceRate, target, first, frames))
        return false;
    if (channels != 2 || !secondIsFirst)
        inFirst.reset();
    std::unique_ptr<qint16[]> second;
    size_t lastCount = frames;
    if (channels == 2)
    {
        const qint16* in = secondIsFirst ? inFirst.get() : inSecond.get();
        if (!resample_samples(in, n, sourceRate, target, second, lastCount))
            return false;
        lastCount = qMin(lastCount, frames);
    }
    inFirst.reset();
    inSecond.reset();

    const size_t bytes = frames * target.nBlockAlign;
    std::unique_ptr<unsigned char[]> result;
    if (bytes > 0)
    {
        result.reset(new (std::nothrow) unsigned char[bytes]);
        if (!result)
        {
            m_strLastError = QStringLiteral("Not enough memory to convert the audio.");
            return false;
        }
    }
    pack_channel(first.get(), frames, target, result.get());
    first.reset();
    if (second)
        pack_channel(second.get(), lastCount, target, result.get() + 3);
    second.reset();

    m_format = target;
    m_buffer.SetBuffer(result.release(), quint32(lastCount), target.nBlockAlign);
    return true;
}

bool CWave::ResampleLiner(quint32 channels, quint32 samplesPerSec, quint32 bitsPerSample)
{
    m_strLastError.clear();
    const quint32 n = GetNumSamples();
    if (n == 0)
        return true;

    SWaveFormatex target;
    TUVO::get_wave_format_ex(channels, samplesPerSec, bitsPerSample, target);
    if (std::memcmp(&target, &m_format, sizeof(target)) == 0)
        return true;

    // It writes 3-byte mono frames only; any other target would mislabel them.
    if (channels != 1 || bitsPerSample != 24)
    {
        m_strLastError = QStringLiteral("The linear converter makes 24-bit mono only.");
        return false;
    }
    const quint32 srcRate = m_format.nSamplesPerSec;
    const quint32 maxRate = quint32(std::numeric_limits<int>::max());
    if (srcRate == 0 || samplesPerSec == 0 || srcRate > maxRate || samplesPerSec > maxRate)
    {
        m_strLastError = QStringLiteral("The audio cannot be converted from %1 Hz to %2 Hz.")
                             .arg(srcRate)
                             .arg(samplesPerSec);
        return false;
    }
    const unsigned ba = m_format.nBlockAlign;
    if (ba != 2 && ba != 3 && ba != 4 && ba != 6)
    {
        m_strLastError =
            QStringLiteral("The audio format cannot be converted: a frame of %1 bytes.").arg(ba);
        return false;
    }

    const unsigned char* src = GetBuffer();
    const bool wide = ba == 3 || ba == 6;
    auto x = [src, ba, wide, n](quint64 i) -> qint64
    {
        if (i >= n)
            i = n - 1;
        const unsigned char* p = src + i * ba;
        const quint32 raw = wide ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16
                                 : quint32(p[0]) << 8 | quint32(p[1]) << 16;
        return (qint64(raw) ^ 0x800000) - 0x800000; // sign from bit 23
    };

    const qint64 g = gcd(int(srcRate), int(samplesPerSec));
    const qint64 L = qint64(samplesPerSec) / g;
    const qint64 M = qint64(srcRate) / g;
    const double estimate = double(n) * double(L) / double(M) + 4.0;
    if (estimate * 3.0 > double(std::numeric_limits<quint32>::max()))
    {
        m_strLastError = QStringLiteral("The converted audio would be too large.");
        return false;
    }

    std::vector<unsigned char> out;
    out.reserve(size_t(estimate) * 3);
    auto put = [&out](qint64 y)
    {
        out.push_back(static_cast<unsigned char>(y & 0xFF));
        out.push_back(static_cast<unsigned char>((y >> 8) & 0xFF));
        out.push_back(static_cast<unsigned char>((y >> 16) & 0xFF));
    };

    put(x(0));
    qint64 acc = 0;
    quint64 k = 0;
    for (;;)
    {
        acc += M;
        bool finished = false;
        while (acc >= L)
        {
            acc -= L;
            ++k;
            if (k >= quint64(n) - 1)
            {
                finished = true;
                break;
            }
        }
        if (finished)
            break;
        const qint64 prev = k == 0 ? x(0) : x(k - 1);
        put(((L - acc) * prev + acc * x(k)) / L);
    }
    // x() holds k to the last frame (a one-frame clip leaves k at 1).
    if (acc < L / 2)
        put(x(k));

    unsigned char* result = new (std::nothrow) unsigned char[out.size()];
    if (!result)
    {
        m_strLastError = QStringLiteral("Not enough memory to convert the audio.");
        return false;
    }
    std::memcpy(result, out.data(), out.size());
    m_format = target;
    m_buffer.SetBuffer(result, quint32(out.size() / 3), target.nBlockAlign);
    return true;
}
