#include "audio/CSongConvert.h"

#include "audio/CAudioReader.h"
#include "audio/CSongShaper.h"
#include "audio/CWave.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <soxr.h>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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
    return QCoreApplication::translate("CSongConvert", "%1 min %2 s")
        .arg(s / 60)
        .arg(s % 60, 2, 10, QLatin1Char('0'));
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
#if defined(__SSE__) || defined(_M_X64)
    // lrint's rounding (to nearest, ties to even) without its library call:
    // the value is in range, so nothing is left for lrint to report.
    return _mm_cvtss_si32(_mm_set_ss(s));
#else
    return qint32(std::lrint(s));
#endif
}

// Writes ch converted channels as out channels of 24-bit frames (a mono
// conversion fills both sides of a stereo frame with the same samples).
void pack_24(const float* src, quint64 n, unsigned ch, unsigned outCh, unsigned char* dst)
{
    if (ch == outCh)
    {
        for (quint64 i = 0; i < n * ch; ++i, dst += 3)
        {
            const qint32 v = to_24(src[i]);
            dst[0] = static_cast<unsigned char>(v & 0xFF);
            dst[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
            dst[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
        }
        return;
    }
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

// A song's buffer is first touched page by page as the conversion fills
// it; in pages of 2 MiB instead of 4 KiB that costs the system a few
// hundred faults instead of tens of thousands. Only a hint.
void ask_for_large_pages(void* p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t huge = size_t(2) << 20;
    const quintptr from = (quintptr(p) + huge - 1) & ~quintptr(huge - 1);
    const quintptr to = (quintptr(p) + bytes) & ~quintptr(huge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_HUGEPAGE);
#else
    Q_UNUSED(p);
    Q_UNUSED(bytes);
#endif
}

// The number of threads a conversion may use: 0 picks by the processor.
std::atomic<unsigned> g_nThreads{0};
// Below this many frames a clip converts in turn: threads would cost more
// than they save.
const quint64 kSideBySideFrames = 4 * kChunk;

// Channel c of n interleaved frames of ch channels.
void take_channel(const float* src, quint64 n, unsigned ch, unsigned c, float* dst)
{
    for (quint64 i = 0; i < n; ++i)
        dst[i] = src[i * ch + c];
}

// One channel of the loop: its own resampler, the head of the clip kept
// for the wrap, and its counts. Channels never meet inside soxr, so one
// resampler per channel gives the very bytes one of several channels
// gives, and the channels can run on different cores.
class CChannelLoop
{
public:
    bool init(quint64 n, quint64 m, QString& error)
    {
        m_n = n;
        m_m = m;
        const quint64 g = gcd64(n, m);
        const quint64 lead = qMax(kLead, (kLead * n + m - 1) / m);
        m_nSkip = (lead * m + n - 1) / n;
        // What follows the clip in the feed: the lead, the filter's reach and
        // the output still due; a clip no longer than that is kept whole.
        const quint64 headWanted = 2 * lead + kChunk;
        m_bWhole = n <= headWanted;
        m_nHead = m_bWhole ? n : headWanted;
        // The resampler takes only the input these outputs need, and its own
        // buffers grow to the piece asked for: at a high ratio a chunk's
        // worth of outputs would be megabytes per channel, even for a clip
        // of a few frames.
        const size_t outCap = size_t(qMin(kChunk * m / n + 256, kChunk));
        try
        {
            // Left unfilled: the clip fills the head, the wrap and soxr the
            // rest before anything reads them.
            m_pHead.reset(new float[size_t(m_nHead)]);
            m_pWrap.reset(new float[size_t(kChunk)]);
            m_pOut.reset(new float[outCap]);
            m_nOutCap = outCap;
        }
        catch (const std::bad_alloc&)
        {
            error = QCoreApplication::translate("CSongConvert",
                                                "Not enough memory to convert the audio.");
            return false;
        }
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        m_rs.reset(soxr_create(double(n / g), double(m / g), 1, &err, &io, &quality, &runtime));
        if (!m_rs || err)
        {
            error = QCoreApplication::translate("CSongConvert", "The resampler failed: %1")
                        .arg(QString::fromUtf8(err ? err : ""));
            return false;
        }
        return true;
    }

    quint64 skip() const { return m_nSkip; }
    bool done() const { return m_nKept == m_m; }

    // The next k frames of the clip, in order; the kept outputs are
    // appended to kept.
    bool feed_clip(const float* x, quint64 k, std::vector<float>& kept, QString& error)
    {
        if (m_nFed < m_nHead)
        {
            const quint64 c = qMin(k, m_nHead - m_nFed);
            std::memcpy(m_pHead.get() + m_nFed, x, size_t(c) * sizeof(float));
        }
        m_nFed += k;
        return feed(x, k, kept, error);
    }

    // The next piece of the feed after the clip: its head again.
    bool feed_wrap(std::vector<float>& kept, QString& error)
    {
        // Copied in runs: one period of the loop from the head, then the
        // period doubled, so a loop of a few frames costs no more than a
        // long one.
        quint64 at = m_nFed - m_n;
        if (m_bWhole)
            at %= m_n;
        else if (at + kChunk > m_nHead)
        {
            error = QCoreApplication::translate("CSongConvert",
                                                "The resampler needs more of the loop than kept.");
            return false;
        }
        float* wrap = m_pWrap.get();
        const quint64 period = m_bWhole ? qMin(m_n, kChunk) : kChunk;
        const quint64 first = qMin(period, m_nHead - at);
        std::memcpy(wrap, m_pHead.get() + at, size_t(first) * sizeof(float));
        std::memcpy(wrap + first, m_pHead.get(), size_t(period - first) * sizeof(float));
        for (quint64 filled = period; filled < kChunk; filled *= 2)
            std::memcpy(wrap + filled, wrap, size_t(qMin(filled, kChunk - filled)) * sizeof(float));
        m_nFed += kChunk;
        return feed(m_pWrap.get(), kChunk, kept, error);
    }

private:
    bool feed(const float* x, quint64 k, std::vector<float>& kept, QString& error)
    {
        quint64 used = 0;
        while (used < k && m_nKept < m_m)
        {
            size_t idone = 0;
            size_t odone = 0;
            const soxr_error_t err = soxr_process(m_rs.get(), x + used, size_t(k - used), &idone,
                                                  m_pOut.get(), m_nOutCap, &odone);
            if (err)
            {
                error = QCoreApplication::translate("CSongConvert", "The resampler failed: %1")
                            .arg(QString::fromUtf8(err));
                return false;
            }
            used += idone;
            m_nStalls = (idone == 0 && odone == 0) ? m_nStalls + 1 : 0;
            if (m_nStalls > 4)
            {
                error =
                    QCoreApplication::translate("CSongConvert", "The resampler made no progress.");
                return false;
            }
            // Keep the outputs skip .. skip + m - 1.
            const quint64 first = qMax(m_nProduced, m_nSkip + m_nKept);
            const quint64 last = qMin(m_nProduced + odone, m_nSkip + m_m);
            if (first < last)
            {
                const float* from = m_pOut.get() + (first - m_nProduced);
                kept.insert(kept.end(), from, from + (last - first));
                m_nKept += last - first;
            }
            m_nProduced += odone;
        }
        return true;
    }

    std::unique_ptr<soxr, void (*)(soxr_t)> m_rs{nullptr, soxr_delete};
    quint64 m_n = 0;
    quint64 m_m = 0;
    quint64 m_nSkip = 0;
    quint64 m_nHead = 0;
    bool m_bWhole = false;
    quint64 m_nFed = 0;      // frames of the feed so far
    quint64 m_nProduced = 0; // outputs so far
    quint64 m_nKept = 0;     // outputs kept
    int m_nStalls = 0;
    std::unique_ptr<float[]> m_pHead;
    std::unique_ptr<float[]> m_pWrap;
    std::unique_ptr<float[]> m_pOut;
    size_t m_nOutCap = 0;
};

// Takes the kept outputs of every channel in order and writes them as
// frames: kept output j of the loop goes to position (skip + j) mod m.
class CLoopWriter
{
public:
    CLoopWriter(IClipOutput& out, unsigned ch, quint64 m, quint64 skip)
        : m_out(out), m_nCh(ch), m_nM(m), m_nSkip(skip)
    {
    }
    quint64 written() const { return m_nWritten; }

    // count frames: from[c] + at[c] .. of each channel.
    bool write(const std::vector<float>* from, const quint64* at, quint64 count)
    {
        const float* src = from[0].data() + at[0];
        if (m_nCh > 1)
        {
            m_vecFrames.resize(size_t(count) * m_nCh);
            for (unsigned c = 0; c < m_nCh; ++c)
                for (quint64 i = 0; i < count; ++i)
                    m_vecFrames[size_t(i * m_nCh + c)] = from[c][size_t(at[c] + i)];
            src = m_vecFrames.data();
        }
        while (count > 0)
        {
            const quint64 pos = (m_nSkip + m_nWritten) % m_nM;
            const quint64 c = qMin(count, m_nM - pos);
            if (!m_out.write(pos, src, c))
                return false;
            src += c * m_nCh;
            count -= c;
            m_nWritten += c;
        }
        return true;
    }

private:
    IClipOutput& m_out;
    unsigned m_nCh;
    quint64 m_nM;
    quint64 m_nSkip;
    quint64 m_nWritten = 0;
    std::vector<float> m_vecFrames;
};

// A bounded queue of pieces between two stages. Either side gives up once
// the run is stopped.
class CPieceQueue
{
public:
    explicit CPieceQueue(std::atomic<bool>& stop) : m_stop(stop) {}

    bool push(std::vector<float>&& piece)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_queue.size() < kDepth || m_stop.load(); });
        if (m_stop.load())
            return false;
        m_queue.push_back(std::move(piece));
        m_cond.notify_all();
        return true;
    }
    bool pop(std::vector<float>& piece)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return !m_queue.empty() || m_stop.load(); });
        if (m_stop.load())
            return false;
        piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_cond.notify_all();
        return true;
    }
    void wake()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cond.notify_all();
    }

    // Pieces go back once read and come out again emptied, their room
    // kept: a fresh piece per chunk costs the allocator and, as its pages
    // come and go, the system more than the copying does.
    std::vector<float> spare()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.empty())
            return std::vector<float>();
        std::vector<float> piece = std::move(m_spare.back());
        m_spare.pop_back();
        piece.clear();
        return piece;
    }
    void give_back(std::vector<float>&& piece)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.size() < kDepth + 2)
            m_spare.push_back(std::move(piece));
    }

private:
    // Pieces of a chunk each: a few keep both sides busy, and the memory
    // stays that of a few chunks whatever the clip's length.
    static const size_t kDepth = 4;
    std::atomic<bool>& m_stop;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::vector<float>> m_queue;
    std::vector<std::vector<float>> m_spare;
};

// Every channel fed in turn on the calling thread.
bool run_in_turn(IClipInput& in, quint64 n, unsigned ch, quint64 m,
                 std::vector<CChannelLoop>& loops, CLoopWriter& writer,
                 const CSongConvert::Progress& progress, QString& error)
{
    // A short clip needs no whole chunk of room.
    const size_t piece = size_t(qMin(n, kChunk));
    std::vector<float> inBuf(piece * ch);
    std::vector<float> mono(ch > 1 ? piece : 0);
    std::vector<std::vector<float>> kept(ch);
    auto drain = [&]() -> bool
    {
        size_t count = kept[0].size();
        for (unsigned c = 1; c < ch; ++c)
            count = qMin(count, kept[c].size());
        const quint64 at[2] = {0, 0};
        if (count > 0 && !writer.write(kept.data(), at, count))
            return false;
        for (unsigned c = 0; c < ch; ++c)
            kept[c].erase(kept[c].begin(), kept[c].begin() + qint64(count));
        if (progress)
            progress(writer.written(), m);
        return true;
    };
    for (quint64 fed = 0; fed < n && writer.written() < m; fed += kChunk)
    {
        const quint64 k = qMin(kChunk, n - fed);
        if (!in.read(inBuf.data(), k))
        {
            error = QCoreApplication::translate("CSongConvert",
                                                "The audio could not be read to its end.");
            return false;
        }
        for (unsigned c = 0; c < ch; ++c)
        {
            const float* x = inBuf.data();
            if (ch > 1)
            {
                take_channel(inBuf.data(), k, ch, c, mono.data());
                x = mono.data();
            }
            if (!loops[c].feed_clip(x, k, kept[c], error))
                return false;
        }
        if (!drain())
            return false;
    }
    while (writer.written() < m)
    {
        for (unsigned c = 0; c < ch; ++c)
            if (!loops[c].done() && !loops[c].feed_wrap(kept[c], error))
                return false;
        if (!drain())
            return false;
    }
    return true;
}

// The same work side by side: a reader, one resampler per channel and the
// writer (the calling thread, which also reports progress), joined by
// bounded queues. Every resampler sees the same pieces as in turn, so the
// bytes are the same.
bool run_side_by_side(IClipInput& in, quint64 n, unsigned ch, quint64 m,
                      std::vector<CChannelLoop>& loops, CLoopWriter& writer,
                      const CSongConvert::Progress& progress, QString& error)
{
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    QString firstError;
    auto fail = [&](const QString& why)
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (firstError.isEmpty() && !stop.load())
            firstError = why;
        stop.store(true);
    };
    std::vector<std::unique_ptr<CPieceQueue>> toLoop;
    std::vector<std::unique_ptr<CPieceQueue>> fromLoop;
    for (unsigned c = 0; c < ch; ++c)
    {
        toLoop.emplace_back(new CPieceQueue(stop));
        fromLoop.emplace_back(new CPieceQueue(stop));
    }
    auto wake_all = [&]()
    {
        for (unsigned c = 0; c < ch; ++c)
        {
            toLoop[c]->wake();
            fromLoop[c]->wake();
        }
    };

    // A stage that runs out of memory stops the run with the message.
    auto guarded = [&](const std::function<void()>& stage)
    {
        return [&, stage]()
        {
            try
            {
                stage();
            }
            catch (const std::bad_alloc&)
            {
                fail(QCoreApplication::translate("CSongConvert",
                                                 "Not enough memory to convert the audio."));
                wake_all();
            }
        };
    };
    std::function<void()> reader = [&]()
    {
        std::vector<float> inBuf(size_t(kChunk) * ch);
        for (quint64 fed = 0; fed < n && !stop.load(); fed += kChunk)
        {
            const quint64 k = qMin(kChunk, n - fed);
            if (!in.read(inBuf.data(), k))
            {
                fail(QCoreApplication::translate("CSongConvert",
                                                 "The audio could not be read to its end."));
                break;
            }
            for (unsigned c = 0; c < ch; ++c)
            {
                std::vector<float> piece = toLoop[c]->spare();
                piece.resize(static_cast<size_t>(k));
                if (ch > 1)
                    take_channel(inBuf.data(), k, ch, c, piece.data());
                else
                    std::memcpy(piece.data(), inBuf.data(), size_t(k) * sizeof(float));
                if (!toLoop[c]->push(std::move(piece)))
                    break;
            }
        }
        wake_all();
    };
    std::vector<std::function<void()>> stages{guarded(reader)};
    for (unsigned c = 0; c < ch; ++c)
        stages.push_back(guarded(
            [&, c]()
            {
                QString why;
                bool ok = true;
                for (quint64 fed = 0; ok && fed < n && !loops[c].done(); fed += kChunk)
                {
                    std::vector<float> piece;
                    std::vector<float> kept = fromLoop[c]->spare();
                    ok = toLoop[c]->pop(piece) &&
                         loops[c].feed_clip(piece.data(), piece.size(), kept, why);
                    toLoop[c]->give_back(std::move(piece));
                    if (ok && !kept.empty())
                        ok = fromLoop[c]->push(std::move(kept));
                }
                while (ok && !loops[c].done())
                {
                    std::vector<float> kept = fromLoop[c]->spare();
                    ok = loops[c].feed_wrap(kept, why);
                    if (ok && !kept.empty())
                        ok = fromLoop[c]->push(std::move(kept));
                }
                if (!why.isEmpty())
                    fail(why);
                if (!ok)
                    wake_all();
            }));
    std::vector<std::thread> threads;
    try
    {
        for (const std::function<void()>& stage : stages)
            threads.emplace_back(stage);
    }
    catch (const std::system_error&)
    {
        fail(QCoreApplication::translate("CSongConvert",
                                         "The conversion could not start its threads."));
    }

    std::vector<std::vector<float>> pending(ch);
    quint64 at[2] = {0, 0};
    bool ok = threads.size() == stages.size();
    while (ok && writer.written() < m)
    {
        quint64 count = ~quint64(0);
        for (unsigned c = 0; ok && c < ch; ++c)
        {
            if (at[c] == pending[c].size())
            {
                at[c] = 0;
                fromLoop[c]->give_back(std::move(pending[c]));
                ok = fromLoop[c]->pop(pending[c]);
            }
            count = qMin(count, quint64(pending[c].size()) - at[c]);
        }
        if (!ok)
            break;
        bool written = false;
        try
        {
            written = writer.write(pending.data(), at, count);
        }
        catch (const std::bad_alloc&)
        {
            fail(QCoreApplication::translate("CSongConvert",
                                             "Not enough memory to convert the audio."));
        }
        if (!written)
        {
            ok = false;
            break;
        }
        for (unsigned c = 0; c < ch; ++c)
            at[c] += count;
        if (progress)
            progress(writer.written(), m);
    }
    // Done or failed: a stage still waiting (the reader, when the loop was
    // whole before the clip's end) gives up.
    stop.store(true);
    wake_all();
    for (std::thread& t : threads)
        t.join();
    if (!ok)
        error = firstError;
    return ok;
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
    if (n == m)
    {
        // Same length: nothing to filter, the samples pass unchanged.
        std::vector<float> inBuf(size_t(kChunk) * ch);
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

    std::vector<CChannelLoop> loops(ch);
    for (CChannelLoop& loop : loops)
        if (!loop.init(n, m, error))
            return false;
    CLoopWriter writer(out, ch, m, loops[0].skip());
    // Side by side only where a second core can take a stage, and only for
    // a clip long enough to pay for the threads.
    unsigned threads = g_nThreads.load();
    if (threads == 0)
        threads = std::thread::hardware_concurrency();
    if (threads >= 2 && n > kSideBySideFrames)
        return run_side_by_side(in, n, ch, m, loops, writer, progress, error);
    try
    {
        return run_in_turn(in, n, ch, m, loops, writer, progress, error);
    }
    catch (const std::bad_alloc&)
    {
        error =
            QCoreApplication::translate("CSongConvert", "Not enough memory to convert the audio.");
        return false;
    }
}

// The clip's frames from a CAudioReader, channels picked.
class CReaderInput : public IClipInput
{
public:
    CReaderInput(CAudioReader& reader, unsigned ch) : m_reader(reader), m_nCh(ch)
    {
        m_vecScratch.resize(size_t(qMin(reader.frames(), kChunk)) * size_t(reader.channels()));
    }
    bool read(float* dst, quint64 n) override
    {
        const unsigned fileCh = unsigned(m_reader.channels());
        while (n > 0)
        {
            const quint64 want = qMin(n, quint64(m_vecScratch.size() / fileCh));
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

// Float frames kept for the shaper. A channel chosen from two (left, right
// or their mean, as the shaper chooses) is taken as the frames arrive: no
// pass of its own, and half the memory.
class CFloatOutput : public IClipOutput
{
public:
    CFloatOutput(float* p, unsigned ch, EShapingChannels pick)
        : m_p(p), m_nCh(ch), m_ePick(ch == 2 ? pick : SHAPING_CHANNELS_BOTH)
    {
    }
    unsigned kept_channels() const { return m_ePick == SHAPING_CHANNELS_BOTH ? m_nCh : 1; }
    bool write(quint64 pos, const float* src, quint64 n) override
    {
        if (m_ePick == SHAPING_CHANNELS_BOTH)
        {
            std::memcpy(m_p + pos * m_nCh, src, size_t(n * m_nCh) * sizeof(float));
            return true;
        }
        float* dst = m_p + pos;
        for (quint64 i = 0; i < n; ++i)
        {
            const float l = src[2 * i];
            const float r = src[2 * i + 1];
            dst[i] = m_ePick == SHAPING_CHANNELS_LEFT    ? l
                     : m_ePick == SHAPING_CHANNELS_RIGHT ? r
                                                         : (l + r) * 0.5f;
        }
        return true;
    }

private:
    float* m_p;
    unsigned m_nCh;
    EShapingChannels m_ePick;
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
        error = QCoreApplication::translate(
                    "CSongConvert", "The audio cannot be converted to %1 channel(s) at %2 Hz.")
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

void CSongConvert::set_threads(unsigned threads)
{
    g_nThreads.store(threads);
}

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
    return QCoreApplication::translate(
               "CSongConvert", "The file '%1' cannot be imported: it lasts %2, and a song slot "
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
    const unsigned ch =
        reader.channels() >= 2 && (outCh == 2 || shaping.needs_both_channels()) ? 2 : 1;
    // A mono pedal keeps the left channel unless the choice says otherwise.
    SShapingOptions o = shaping;
    if (outCh == 1 && o.channels == SHAPING_CHANNELS_BOTH)
        o.channels = SHAPING_CHANNELS_LEFT;
    CReaderInput input(reader, ch);
    CFloatOutput output(nullptr, ch, o.channels);
    unsigned kept = output.kept_channels();
    // One buffer for the floats and then, packed over them, the song (which
    // adopts it, a little larger than its bytes).
    const quint64 room = CSongShaper::capacity_frames(m, target.sample_rate, unit, shaping);
    std::unique_ptr<unsigned char[]> bytes(
        new (std::nothrow) unsigned char[size_t(room) * qMax(4 * kept, frameBytes)]);
    if (!bytes)
    {
        error =
            QCoreApplication::translate("CSongConvert", "Not enough memory to convert the audio.");
        return false;
    }
    float* frames = reinterpret_cast<float*>(bytes.get());
    output = CFloatOutput(frames, ch, o.channels);
    if (!resample_loop(input, n, ch, m, output, progress, error))
    {
        error = QCoreApplication::translate("CSongConvert", "The file '%1' cannot be imported: %2")
                    .arg(name, error);
        return false;
    }
    SShapingReport r;
    quint64 first = 0;
    quint64 k = m;
    if (!CSongShaper::shape(frames, room * kept, first, k, kept, target.sample_rate, unit, o, r,
                            error))
    {
        error = QCoreApplication::translate("CSongConvert", "The file '%1' cannot be imported: %2")
                    .arg(name, error);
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
    pack_24_in_place(bytes.get(), first, k, kept, outCh);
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
        error = QCoreApplication::translate("CSongConvert",
                                            "The file '%1' cannot be imported: it holds no audio.")
                    .arg(name);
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
        error =
            QCoreApplication::translate(
                "CSongConvert", "The file '%1' cannot be imported: it lasts %2, and a song slot "
                                "of this pedal holds at most %3.")
                .arg(name, minutes_text(double(n) / reader.sample_rate()),
                     minutes_text(double(limit / frameBytes) / target.sample_rate));
        return false;
    }

    std::unique_ptr<unsigned char[]> bytes(
        new (std::nothrow) unsigned char[size_t(m) * frameBytes]);
    if (!bytes)
    {
        error =
            QCoreApplication::translate("CSongConvert", "Not enough memory to convert the audio.");
        return false;
    }
    ask_for_large_pages(bytes.get(), size_t(m) * frameBytes);
    const unsigned ch = reader.channels() >= 2 && outCh == 2 ? 2 : 1;
    CReaderInput input(reader, ch);
    CMemoryOutput output(bytes.get(), ch, outCh);
    if (!resample_loop(input, n, ch, m, output, progress, error))
    {
        error = QCoreApplication::translate("CSongConvert", "The file '%1' cannot be imported: %2")
                    .arg(name, error);
        return false;
    }
    song.SetBuffer(bytes.release(), quint32(m), false);
    return true;
}

bool CSongConvert::import_file(const QString& path, const SSongFormat& target, quint64 maxBytes,
                               CWave& song, QString& error, const Progress& progress,
                               const SShapingOptions* shaping, SShapingReport* report)
{
    const QString refused = TUVO::disk_path_error(path);
    QFile file(path);
    if (!refused.isEmpty() || !file.open(QIODevice::ReadOnly))
    {
        song.BuildFormat(target.channels, target.sample_rate, 24);
        error = refused.isEmpty()
                    ? QCoreApplication::translate("CSongConvert", "The file '%1' cannot be opened.")
                          .arg(path)
                    : refused;
        return false;
    }
    return import_audio(file, path, target, maxBytes, song, error, progress, shaping, report);
}

quint64 CSongConvert::export_size(quint64 length, const SSongFormat& source)
{
    const unsigned frameBytes = 3u * source.channels;
    if (frameBytes == 0)
        return 46;
    const quint64 data =
        converted_frames(length / frameBytes, source.sample_rate, kExportRate) * frameBytes;
    return 46 + data + data % 2;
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
    if (m * frameBytes > 0xFFFFFFFFull - 40)
    {
        error = QCoreApplication::translate("CSongConvert", "The song is too long for a WAV file.");
        return false;
    }
    const quint32 dataSize = quint32(m * frameBytes);
    const quint32 pad = dataSize % 2; // chunks start on even offsets

    SWaveFormatex format;
    TUVO::get_wave_format_ex(ch, kExportRate, 24, format);
    char header[46];
    std::memcpy(header, "RIFF", 4);
    put_le32(header + 4, 38 + dataSize + pad);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, sizeof(SWaveFormatex));
    std::memcpy(header + 20, &format, sizeof(SWaveFormatex));
    std::memcpy(header + 38, "data", 4);
    put_le32(header + 42, dataSize);
    const qint64 start = device.pos();
    const QString writeFailed = QCoreApplication::translate(
        "CSongConvert", "The WAV file could not be written completely.");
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
    if (!device.seek(start + 46 + qint64(dataSize)) || (pad && device.write("", 1) != 1))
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
    bool isFloat = f.wFormatTag == WAVE_FORMAT_FLOAT_TAG;
    const QString head =
        QCoreApplication::translate("CSongConvert", "The audio format cannot be converted: ");
    if (srcCh == 0 || bits == 0 || bits % 8 != 0 || f.nBlockAlign != srcCh * bits / 8)
    {
        error = head +
                QCoreApplication::translate(
                    "CSongConvert", "a frame of %1 bytes does not match %2 channel(s) of %3 bits.")
                    .arg(f.nBlockAlign)
                    .arg(srcCh)
                    .arg(bits);
        return false;
    }
    bool readable = false;
    QString kind = QCoreApplication::translate("CSongConvert", "format %1").arg(f.wFormatTag);
    switch (f.wFormatTag)
    {
    case WAVE_FORMAT_PCM_TAG:
        readable = bits <= 32;
        kind = QStringLiteral("PCM");
        break;
    case WAVE_FORMAT_EXTENSIBLE_TAG:
        // The sub-format tells integer from float; without it only the
        // depths no float has are taken, as integers.
        isFloat = wave.GetSubFormat() == WAVE_FORMAT_FLOAT_TAG;
        readable = wave.GetSubFormat() == WAVE_FORMAT_PCM_TAG ? bits <= 32
                   : isFloat                                  ? bits == 32 || bits == 64
                   : wave.GetSubFormat() == 0                 ? bits <= 24
                                                              : false;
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
        error =
            head + QCoreApplication::translate(
                       "CSongConvert", "%1-bit %2 with %3 channel(s). Integer PCM of 8 to 32 bits, "
                                       "32- or 64-bit float, the extensible header of either, and "
                                       "one without its sub-format up to 24 bits can be "
                                       "converted.")
                       .arg(bits)
                       .arg(kind)
                       .arg(srcCh);
        return false;
    }
    if (f.nSamplesPerSec < CAudioReader::kMinRate || f.nSamplesPerSec > CAudioReader::kMaxRate)
    {
        error = QCoreApplication::translate(
                    "CSongConvert", "The audio cannot be converted: its sample rate of %1 Hz lies "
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
        error =
            QCoreApplication::translate("CSongConvert", "The converted audio would be too large.");
        return false;
    }
    std::unique_ptr<unsigned char[]> bytes(
        new (std::nothrow) unsigned char[m ? size_t(m) * frameBytes : 1]);
    if (!bytes)
    {
        error =
            QCoreApplication::translate("CSongConvert", "Not enough memory to convert the audio.");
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
