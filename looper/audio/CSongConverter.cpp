/*
 * Resamples song audio with integer linear interpolation, in both directions between paged pedal
 * bytes and WAV samples. A convert call decodes its bytes into two int32 buffers whose slot 0 is
 * kept for the sample before the block, fills that slot, lets interpolate walk the buffers and
 * push results through a sink that packs the bytes, then saves the block's last samples. Phase and
 * last samples stay in members between calls, so the blocks of a song must come in order, on one
 * object, after the setup call for that direction. Both setup calls clear this carried state.
 */
#include "audio/CSongConverter.h"

#include <cstring>

namespace
{
// 682 * 3 = 2046 and 682 * 6 = 4092, so the last 2 (mono) or 4 (stereo) bytes of a page hold no
// sample.
constexpr size_t SAMPLES_PER_PAGE = 682;
constexpr size_t MONO_PAGE = 2048;
constexpr size_t STEREO_PAGE = 4096;
constexpr size_t MONO_LAST_IN_PAGE = 2043;   // 681 * 3
constexpr size_t STEREO_LAST_IN_PAGE = 4086; // 681 * 6

inline int32_t s24(const uint8_t* p)
{
    const uint32_t v = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    // Moves bit 23 up to the sign bit, then shifts back arithmetically: bytes 00 00 80 give
    // 0x800000 and come out as -8388608.
    return static_cast<int32_t>(v << 8) >> 8;
}

inline int32_t s16(const uint8_t* p)
{
    // The int16_t cast restores the sign before scaling to the 24-bit range, so 0x7FFF becomes
    // 8388352.
    return static_cast<int16_t>(p[0] | (p[1] << 8)) * 256;
}

inline void put24(uint8_t* p, int64_t v)
{
    // Keeps the low 24 bits without clamping. An interpolated value lies between two 24-bit
    // samples, so it fits.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

// Walks one block: xl and xr point at x[0], with x[-1] (the previous sample) before them.
// U, S and TAIL are the units per source sample, per output sample and the tail limit.
template <int64_t U, int64_t S, int64_t TAIL, bool STEREO, class Sink>
void interpolate(const int32_t* xl, const int32_t* xr, ptrdiff_t n, int position, int64_t& phase,
                 Sink& sink)
{
    if (n <= 0)
        return;
    int64_t p = phase;
    ptrdiff_t a = 0;
    auto emit = [&](ptrdiff_t i)
    {
        // p = 0 gives x[i - 1], and a larger p leans towards x[i]. The products need 64 bits: 625
        // * 2^23 is beyond int32_t. The division truncates towards zero.
        const int64_t left = ((U - p) * xl[i - 1] + p * xl[i]) / U;
        const int64_t right = STEREO ? ((U - p) * xr[i - 1] + p * xr[i]) / U : 0;
        sink(left, right);
    };

    if (position & BLOCK_FIRST)
    {
        // A first block ignores the phase passed in and outputs x[0] unblended.
        p = 0;
        sink(xl[0], STEREO ? xr[0] : 0);
    }
    else if (p >= U)
    {
        // A carried phase of U or more arises only where S > U. With U = 125 and S = 128, p = 124
        // steps to 252, and one subtraction leaves 127. Whole source samples must come off before
        // p can serve as a weight.
        do
        {
            p -= U;
            if (++a >= n - 1)
            {
                phase = p; // the whole block lies behind the position: no output
                return;
            }
        } while (p >= U);
        emit(a);
    }
    else
    {
        emit(0);
    }

    // A single-sample block already stands at its last sample.
    if (a < n - 1)
    {
        for (;;)
        {
            // With U = 128 and S = 125, a long enough first block goes from p = 0 to 125, still at
            // a = 0, then to 250, which becomes p = 122 at a = 1 and gives (6 * x[0] + 122 * x[1])
            // / 128.
            p += S;
            bool end = false;
            while (p >= U)
            {
                p -= U;
                if (++a == n - 1)
                {
                    end = true;
                    break;
                }
            }
            if (end)
                break;
            emit(a);
        }
    }

    // TAIL is half of U rounded down (64, 312, 62), so the closing sample is written only when the
    // phase is below half a source sample.
    if ((position & BLOCK_LAST) && p < TAIL)
        sink(xl[n - 1], STEREO ? xr[n - 1] : 0);
    phase = p;
}

template <bool STEREO> struct SExportSink
{
    uint8_t* out;
    void operator()(int64_t left, int64_t right)
    {
        put24(out, left);
        if (STEREO)
        {
            put24(out + 3, right);
            out += 6;
        }
        else
        {
            out += 3;
        }
    }
};

template <bool STEREO> struct SImportSink
{
    uint8_t* out;
    size_t pagePos;
    void operator()(int64_t left, int64_t right)
    {
        put24(out, left);
        if (STEREO)
        {
            put24(out + 3, right);
            // The test is for equality, so pagePos must be a whole number of samples into the
            // page. In stereo, the frame at 4086 fills up to 4091, and zeros fill 4092 to 4095.
            if (pagePos == STEREO_LAST_IN_PAGE)
            {
                std::memset(out + 6, 0, 4);
                out += 10;
                pagePos = 0;
            }
            else
            {
                out += 6;
                pagePos += 6;
            }
        }
        else if (pagePos == MONO_LAST_IN_PAGE)
        {
            out[3] = out[4] = 0;
            out += 5;
            pagePos = 0;
        }
        else
        {
            out += 3;
            pagePos += 3;
        }
    }
};

template <int64_t U, int64_t S, int64_t TAIL, bool STEREO>
size_t run_export(const int32_t* xl, const int32_t* xr, size_t n, int position, int64_t& phase,
                  uint8_t* out)
{
    SExportSink<STEREO> sink{out};
    interpolate<U, S, TAIL, STEREO>(xl, xr, ptrdiff_t(n), position, phase, sink);
    return size_t(sink.out - out);
}

template <int64_t U, int64_t S, int64_t TAIL, bool STEREO>
size_t run_import(const int32_t* xl, const int32_t* xr, size_t n, int position, int64_t& phase,
                  uint8_t* out, size_t streamOffset)
{
    SImportSink<STEREO> sink{out, streamOffset % (STEREO ? STEREO_PAGE : MONO_PAGE)};
    interpolate<U, S, TAIL, STEREO>(xl, xr, ptrdiff_t(n), position, phase, sink);
    return size_t(sink.out - out);
}
} // namespace

void CSongConverter::set_export(bool stereoPedal)
{
    m_bStereo = stereoPedal;
    reset();
}

void CSongConverter::set_import(bool stereoPedal, uint16_t blockAlign, uint32_t sampleRate)
{
    m_bStereo = stereoPedal;
    m_nBlockAlign = blockAlign;
    m_nSampleRate = sampleRate;
    reset();
}

void CSongConverter::reset()
{
    // Only the carried state is cleared; channel count, block align and sample rate stay set.
    m_nPhase = 0;
    m_nPreviousLeft = 0;
    m_nPreviousRight = 0;
}

size_t CSongConverter::decode_stream(const uint8_t* stream, size_t count)
{
    // At most one sample (frame) per 3 (6) bytes.
    const size_t most = count / (m_bStereo ? 6 : 3) + 1;
    // The buffers only grow, and the extra element is slot 0. Resizing may move the data, so the
    // pointers are taken afterwards.
    if (m_vecLeft.size() < most + 1)
    {
        m_vecLeft.resize(most + 1);
        m_vecRight.resize(most + 1);
    }
    int32_t* left = m_vecLeft.data() + 1;
    int32_t* right = m_vecRight.data() + 1;
    size_t n = 0;
    size_t offset = 0;
    size_t inPage = 0; // every block starts on a page
    if (m_bStereo)
    {
        // A frame that starts below count is decoded whole, even if its last bytes lie at or past
        // count.
        while (offset < count)
        {
            left[n] = s24(stream + offset);
            right[n++] = s24(stream + offset + 3);
            const bool lastInPage = inPage == SAMPLES_PER_PAGE - 1;
            offset += lastInPage ? 10 : 6;
            inPage = lastInPage ? 0 : inPage + 1;
        }
    }
    else
    {
        while (offset < count)
        {
            left[n++] = s24(stream + offset);
            const bool lastInPage = inPage == SAMPLES_PER_PAGE - 1;
            // After the sample at 2043, adding 5 lands on 2048, the start of the next page.
            offset += lastInPage ? 5 : 3;
            inPage = lastInPage ? 0 : inPage + 1;
        }
    }
    return n;
}

size_t CSongConverter::decode_wav(const uint8_t* wav, size_t count)
{
    // Bytes after the last whole frame are dropped, and a block align of 0 gives no samples.
    const size_t n = m_nBlockAlign ? count / m_nBlockAlign : 0;
    if (m_vecLeft.size() < n + 1)
    {
        m_vecLeft.resize(n + 1);
        m_vecRight.resize(n + 1);
    }
    int32_t* left = m_vecLeft.data() + 1;
    int32_t* right = m_vecRight.data() + 1;
    switch (m_nBlockAlign)
    {
    case 2: // 16-bit mono
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = s16(wav + 2 * i);
            // Mono WAV data leaves the right channel at 0, which a stereo pedal then receives as
            // silence.
            right[i] = 0;
        }
        break;
    case 3: // 24-bit mono
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = s24(wav + 3 * i);
            right[i] = 0;
        }
        break;
    case 4: // 16-bit stereo
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = s16(wav + 4 * i);
            right[i] = s16(wav + 4 * i + 2);
        }
        break;
    case 6: // 24-bit stereo
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = s24(wav + 6 * i);
            right[i] = s24(wav + 6 * i + 3);
        }
        break;
    default:
        return 0;
    }
    return n;
}

void CSongConverter::set_before(EBlockPosition position)
{
    // x[-1]: a song's first sample stands in for the sample before it.
    const bool first = (position & BLOCK_FIRST) != 0;
    // Reads slot 1, so it must run after decoding and needs at least one sample.
    m_vecLeft[0] = first ? m_vecLeft[1] : static_cast<int32_t>(m_nPreviousLeft);
    m_vecRight[0] = first ? m_vecRight[1] : static_cast<int32_t>(m_nPreviousRight);
}

void CSongConverter::set_previous(size_t n)
{
    // Slot 0 shifts the samples by one, so index n holds x[n - 1]. It is copied out because the
    // next decode overwrites the buffers.
    m_nPreviousLeft = m_vecLeft[n];
    m_nPreviousRight = m_vecRight[n];
}

size_t CSongConverter::ConvertFromPedal(const uint8_t* stream, size_t count, uint8_t* out,
                                        EBlockPosition position)
{
    const size_t n = decode_stream(stream, count);
    // An empty block leaves the phase and previous samples untouched.
    if (n == 0)
        return 0;
    set_before(position);
    const int32_t* xl = m_vecLeft.data() + 1;
    const int32_t* xr = m_vecRight.data() + 1;
    // 46875 * 128 / 125 = 48000, so each output sample advances 125/128 of a source sample.
    const size_t written =
        m_bStereo ? run_export<128, 125, 64, true>(xl, xr, n, position, m_nPhase, out)
                  : run_export<128, 125, 64, false>(xl, xr, n, position, m_nPhase, out);
    set_previous(n);
    return written;
}

size_t CSongConverter::ConvertToPedal(const uint8_t* wav, size_t count, uint8_t* out,
                                      EBlockPosition position, size_t streamOffset)
{
    const size_t n = decode_wav(wav, count);
    if (n == 0)
        return 0;
    set_before(position);
    const int32_t* xl = m_vecLeft.data() + 1;
    const int32_t* xr = m_vecRight.data() + 1;
    size_t advanced;
    // 44100 * 625 / 588 = 46875 and 48000 * 125 / 128 = 46875. Any rate other than 44100 takes the
    // 48000 ratio.
    if (m_nSampleRate == 44100)
        advanced = m_bStereo ? run_import<625, 588, 312, true>(xl, xr, n, position, m_nPhase, out,
                                                               streamOffset)
                             : run_import<625, 588, 312, false>(xl, xr, n, position, m_nPhase, out,
                                                                streamOffset);
    else
        advanced =
            m_bStereo
                ? run_import<125, 128, 62, true>(xl, xr, n, position, m_nPhase, out, streamOffset)
                : run_import<125, 128, 62, false>(xl, xr, n, position, m_nPhase, out, streamOffset);
    set_previous(n);
    return advanced;
}
