/*
 * Resizes an interleaved clip in two passes over the same input: the stretcher first studies every
 * block, then processes them again while finished output is drained after each one. Both passes
 * load the same per-channel buffers through one helper, because Rubber Band takes its channels
 * apart. The output is sized beforehand, so its length does not depend on how many frames the
 * library returns.
 */
#include "audio/CTimeStretch.h"

#include <QCoreApplication>

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <new>

namespace
{
// Frames handed to Rubber Band per call.
const size_t kBlock = 8192;

int options()
{
    using RB = RubberBand::RubberBandStretcher;
    int o = RB::OptionProcessOffline | RB::OptionThreadingNever | RB::OptionChannelsTogether;
#if RUBBERBAND_API_MAJOR_VERSION > 2 ||                                                            \
    (RUBBERBAND_API_MAJOR_VERSION == 2 && RUBBERBAND_API_MINOR_VERSION >= 7)
    // The flag is missing from headers before API 2.7, so naming it there would not compile.
    o |= RB::OptionEngineFiner;
#endif
    return o;
}
} // namespace

bool CTimeStretch::within_limits(quint64 frames, quint64 outFrames)
{
    // Both bounds are inclusive: 1000 frames may become 500 to 2000. Refusing zero frames also
    // protects the division by frames in stretch().
    return frames > 0 && double(outFrames) >= kMinRatio * double(frames) &&
           double(outFrames) <= kMaxRatio * double(frames);
}

bool CTimeStretch::stretch(const float* in, quint64 frames, unsigned ch, quint32 rate,
                           quint64 outFrames, std::vector<float>& out, QString& error)
{
    out.clear();
    if (!within_limits(frames, outFrames) || ch < 1 || ch > 2)
    {
        error = QCoreApplication::translate(
                    "CTimeStretch", "A stretch to %1× of the length is beyond the limits: a "
                                    "loop can become from %2× to %3× as long.")
                    .arg(frames ? double(outFrames) / double(frames) : 0.0, 0, 'f', 2)
                    .arg(kMinRatio)
                    .arg(kMaxRatio);
        return false;
    }
    try
    {
        RubberBand::RubberBandStretcher rb(rate, ch, options(), double(outFrames) / double(frames),
                                           1.0);
        // Rubber Band wants both hints before the first study() or process().
        rb.setExpectedInputDuration(size_t(frames));
        rb.setMaxProcessSize(kBlock);
        std::vector<std::vector<float>> planes(ch, std::vector<float>(kBlock));
        std::vector<std::vector<float>> got(ch, std::vector<float>(kBlock));
        float* inPtr[2] = {nullptr, nullptr};
        float* outPtr[2] = {nullptr, nullptr};
        for (unsigned c = 0; c < ch; ++c)
        {
            inPtr[c] = planes[c].data();
            outPtr[c] = got[c].data();
        }
        const auto fill = [&](quint64 at) -> size_t
        {
            // The last block may be short: 20000 frames load as 8192, 8192 and 3616.
            const size_t n = size_t(std::min<quint64>(kBlock, frames - at));
            for (size_t i = 0; i < n; ++i)
                for (unsigned c = 0; c < ch; ++c)
                    planes[c][i] = in[(at + i) * ch + c];
            return n;
        };
        for (quint64 at = 0; at < frames; at += kBlock)
        {
            const size_t n = fill(at);
            rb.study(inPtr, n, at + n >= frames);
        }
        // These zeros are the padding when the library returns too few frames.
        out.assign(size_t(outFrames * ch), 0.0f);
        quint64 written = 0;
        const auto drain = [&]()
        {
            // available() gives 0 when more input is needed and -1 once all output is read; either
            // ends the loop.
            for (int a; (a = rb.available()) > 0;)
            {
                const size_t n = rb.retrieve(outPtr, std::min<size_t>(size_t(a), kBlock));
                if (n == 0)
                    break;
                // The inner minimum stops the unsigned difference wrapping once written passes
                // outFrames. With outFrames 1000, written 990 and n 50, 10 frames are kept and
                // written becomes 1040; later blocks keep 0.
                const quint64 keep = std::min<quint64>(n, outFrames - std::min(written, outFrames));
                for (quint64 i = 0; i < keep; ++i)
                    for (unsigned c = 0; c < ch; ++c)
                        out[size_t((written + i) * ch + c)] = got[c][size_t(i)];
                written += n;
            }
        };
        for (quint64 at = 0; at < frames; at += kBlock)
        {
            const size_t n = fill(at);
            rb.process(inPtr, n, at + n >= frames);
            drain();
        }
        drain();
    }
    catch (const std::bad_alloc&)
    {
        out.clear();
        error =
            QCoreApplication::translate("CTimeStretch", "Not enough memory to stretch the audio.");
        return false;
    }
    return true;
}
