// Sample-rate and format conversion of CWave: the loop resampler of
// CSongConvert (Resample) and the self-contained linear interpolator
// (ResampleLiner).
#include "audio/CWave.h"

#include "audio/CAudioReader.h"
#include "audio/CSongConvert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <QCoreApplication>

// A smaller first argument merely swaps the pair on the first pass: 44100 and 48000 go through the
// remainders 3900, 1200 and 300 and give 300. A zero b returns a unchanged.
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

unsigned char* CWave::ResampleChannel(bool firstChannel, const SWaveFormatex& target,
                                      unsigned char* dst)
{
    // The chosen channel as a mono clip of the same samples, converted alone.
    const unsigned ch = m_format.nChannels;
    const unsigned bytes = m_format.wBitsPerSample / 8;
    // The copy below steps by whole samples, so frames must be packed without padding. A target
    // sample needs at least three bytes, or the write at outBytes - 3 would land before dst.
    if (ch == 0 || bytes == 0 || m_format.nBlockAlign != ch * bytes || target.wBitsPerSample < 24)
        return dst;
    CWave one;
    one.m_format = m_format;
    one.m_nSubFormat = m_nSubFormat;
    one.m_format.nChannels = 1;
    one.m_format.nBlockAlign = quint16(bytes);
    one.m_format.nAvgBytesPerSec = bytes * m_format.nSamplesPerSec;
    const quint32 n = GetNumSamples();
    if (!one.m_buffer.SetNumSamples(n, bytes))
        return dst;
    // The second channel lies one sample into the frame; a mono clip has only offset 0.
    const size_t off = firstChannel || ch < 2 ? 0 : bytes;
    for (quint32 i = 0; i < n; ++i)
        std::memcpy(one.GetBuffer() + size_t(i) * bytes,
                    GetBuffer() + size_t(i) * m_format.nBlockAlign + off, bytes);
    QString error;
    if (!CSongConvert::convert(one, 1, target.nSamplesPerSec, error))
    {
        m_strLastError = error;
        return dst;
    }
    // 24-bit samples in the top bytes of each target sample.
    const unsigned outBytes = target.wBitsPerSample / 8;
    for (quint32 i = 0; i < one.GetNumSamples(); ++i)
    {
        // For a 32-bit target the sample fills bytes 1 to 3 and byte 0 stays zero. Stepping by the
        // whole target frame leaves the other channel's bytes as the caller had them.
        std::memset(dst, 0, outBytes);
        std::memcpy(dst + outBytes - 3, one.GetBuffer() + size_t(i) * 3, 3);
        dst += target.nBlockAlign;
    }
    return dst;
}

bool CWave::Resample(quint16 channels, quint32 samplesPerSec)
{
    m_strLastError.clear();
    if (GetNumSamples() == 0)
        return true;

    SWaveFormatex target;
    TUVO::get_wave_format_ex(channels, samplesPerSec, 24, target);
    // The whole record is compared, so equal channels, rate and depth under another format tag
    // still lead to a conversion.
    if (std::memcmp(&target, &m_format, sizeof(target)) == 0)
        return true;
    // The clip is left as it was on failure: the conversion works on a copy
    // of nothing but its own output, and replaces the clip only at its end.
    return CSongConvert::convert(*this, channels, samplesPerSec, m_strLastError);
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
        m_strLastError = QCoreApplication::translate(
            "CWaveResample", "The linear converter makes 24-bit mono only.");
        return false;
    }
    const quint32 srcRate = m_format.nSamplesPerSec;
    // The rates any reader accepts; beyond them the result is no audio.
    auto absurd = [](quint32 r)
    { return r < CAudioReader::kMinRate || r > CAudioReader::kMaxRate; };
    if (absurd(srcRate) || absurd(samplesPerSec))
    {
        m_strLastError = QCoreApplication::translate(
                             "CWaveResample", "The audio cannot be converted from %1 Hz to %2 Hz.")
                             .arg(srcRate)
                             .arg(samplesPerSec);
        return false;
    }
    const unsigned ba = m_format.nBlockAlign;
    if (ba != 2 && ba != 3 && ba != 4 && ba != 6)
    {
        m_strLastError =
            QCoreApplication::translate(
                "CWaveResample", "The audio format cannot be converted: a frame of %1 bytes.")
                .arg(ba);
        return false;
    }

    const unsigned char* src = GetBuffer();
    const bool wide = ba == 3 || ba == 6;
    // Gives the first channel of frame i as a signed 24-bit value. Two-byte samples are shifted up
    // by 8 to the same scale; the XOR and subtraction then extend the sign: 0xFFFFFF becomes
    // 0x7FFFFF, less 0x800000, which is -1.
    auto x = [src, ba, wide, n](quint64 i) -> qint64
    {
        if (i >= n)
            i = n - 1;
        const unsigned char* p = src + i * ba;
        const quint32 raw = wide ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16
                                 : quint32(p[0]) << 8 | quint32(p[1]) << 16;
        return (qint64(raw) ^ 0x800000) - 0x800000; // sign from bit 23
    };

    // The ratio in lowest terms keeps the stepping in exact integers, so no drift builds up: 44100
    // to 48000 Hz has g 300, L 160 and M 147.
    const qint64 g = gcd(int(srcRate), int(samplesPerSec));
    const qint64 L = qint64(samplesPerSec) / g;
    const qint64 M = qint64(srcRate) / g;
    // The 4 spare frames cover those put before and after the loop: 44100 frames going from 44100
    // to 48000 Hz reserve 48004. The check on three times this keeps the final byte length within
    // 32 bits.
    const double estimate = double(n) * double(L) / double(M) + 4.0;
    if (estimate * 3.0 > double(std::numeric_limits<quint32>::max()))
    {
        m_strLastError =
            QCoreApplication::translate("CWaveResample", "The converted audio would be too large.");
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
        // acc is the position between two source frames in units of 1/L. At L 160 and M 147 the
        // first step leaves acc 147 and k 0; the second reaches 294, which becomes acc 134 and k
        // 1.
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
        // The weights add up to L, so the result stays within the range of its two inputs; with
        // acc 134 of 160, x(k) weighs 134 and the frame before it 26.
        put(((L - acc) * prev + acc * x(k)) / L);
    }
    // x() holds k to the last frame (a one-frame clip leaves k at 1).
    if (acc < L / 2)
        put(x(k));

    unsigned char* result = new (std::nothrow) unsigned char[out.size()];
    if (!result)
    {
        m_strLastError =
            QCoreApplication::translate("CWaveResample", "Not enough memory to convert the audio.");
        return false;
    }
    std::memcpy(result, out.data(), out.size());
    // The clip changes only from here on. SetBuffer frees the old array that src points into, so
    // x() must not be called after it.
    m_format = target;
    m_buffer.SetBuffer(result, quint32(out.size() / 3), target.nBlockAlign);
    return true;
}
