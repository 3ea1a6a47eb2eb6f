/*
 * Loops a clip on an RtAudio output and keeps that output running silent between clips. play()
 * silences the old clip, has prepare() reuse or open the stream, builds the new clip with a
 * resampler if the rates differ, and swaps it in under the stream's lock. From then on the audio
 * callback pulls frames through render(), which wraps at the clip's end and converts channels with
 * map_frames(). The two threads share the clip pointer, guarded by the lock, and an atomic count
 * of output frames, from which position() works out the place in the loop.
 */
#include "audio/CLoopPlayer.h"

#include "util/CSettings.h"

#include <QCoreApplication>

#include <RtAudio.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

const char* const CLoopPlayer::kDeviceKey = "/Preview/Device";

namespace
{
// Frames asked of ALSA and PulseAudio per period: short enough to start
// at once, long enough not to underrun on a busy desktop. JACK uses its own.
constexpr unsigned kPeriodFrames = 512;

// Writes count frames of src (srcChannels) to dst (dstChannels).
void map_frames(const float* src, unsigned srcChannels, float* dst, unsigned dstChannels,
                size_t count)
{
    if (srcChannels == dstChannels)
    {
        std::copy(src, src + count * srcChannels, dst);
        return;
    }
    // The counts differ here, and play() admits 1 or 2 channels while the output has at most 2, so
    // this is either mono to stereo or stereo to mono. The fixed stride of 2 below relies on that.
    for (size_t i = 0; i < count; ++i)
    {
        if (srcChannels == 1)
            std::fill(dst + i * dstChannels, dst + (i + 1) * dstChannels, src[i]);
        else
        {
            const float mean = 0.5f * (src[2 * i] + src[2 * i + 1]);
            std::fill(dst + i * dstChannels, dst + (i + 1) * dstChannels, mean);
        }
    }
}
} // namespace

SOutputDevice SOutputDevice::from_setting(const QString& text)
{
    SOutputDevice out;
    const int colon = text.indexOf(':');
    // Only the first colon separates, so a device name may hold more: "jack:system:out" gives api
    // "jack" and name "system:out". The name is not trimmed because open() compares it exactly.
    // Text without a colon is an api alone.
    if (colon < 0)
        out.api = text.trimmed();
    else
    {
        out.api = text.left(colon).trimmed();
        out.name = text.mid(colon + 1);
    }
    return out;
}

QString SOutputDevice::to_setting() const
{
    // Two empty fields give an empty text rather than a lone ":". Either field alone keeps its
    // colon ("alsa:" or ":name"), so from_setting() reads it back into the same field.
    if (api.isEmpty() && name.isEmpty())
        return QString();
    return api + ':' + name;
}

// A clip handed to the audio thread, with its read position and, when the
// output runs at another rate, its resampler.
struct SLoopClip
{
    // Interleaved, exactly frames × channels floats. input() hands soxr pointers into this
    // storage, so it must not be resized or replaced once the clip plays.
    std::vector<float> samples;
    unsigned channels = 0;
    quint32 rate = 0;
    quint64 frames = 0;
    // Direct play: the next frame. Resampled: the resampler's next input.
    quint64 next = 0;
    soxr_t resampler = nullptr;
    std::vector<float> scratch; // resampled frames in the clip's channels

    ~SLoopClip()
    {
        if (resampler)
            soxr_delete(resampler);
    }

    // The loop as an endless input: from the next frame to the clip's end,
    // then from its start again.
    static size_t input(void* state, soxr_in_t* data, size_t requested)
    {
        // Hands out a pointer into the clip without copying, and at most up to the clip's end: at
        // frame 200 of 300, a request for 512 yields 100 frames and next wraps to 0. As frames is
        // at least 1 and next stays below it, a real request never yields 0, which soxr would take
        // as the end of the input.
        SLoopClip& c = *static_cast<SLoopClip*>(state);
        const size_t n = size_t(std::min<quint64>(requested, c.frames - c.next));
        *data = c.samples.data() + c.next * c.channels;
        c.next = (c.next + n) % c.frames;
        return n;
    }

    // The next count frames of the loop into out (outChannels).
    void render(float* out, size_t count, unsigned outChannels)
    {
        size_t done = 0;
        if (!resampler)
        {
            // A period may span the seam, even several times for a short clip. With 300 frames,
            // next at 250 and count 512, the pieces are 50, 300 and 162 frames, leaving next at
            // 162.
            while (done < count)
            {
                const size_t n = size_t(std::min<quint64>(count - done, frames - next));
                map_frames(samples.data() + next * channels, channels, out + done * outChannels,
                           outChannels, n);
                done += n;
                next = (next + n) % frames;
            }
            return;
        }
        // The scratch buffer was sized in play() so that nothing is allocated on the audio thread.
        // A device may ask for more frames than it holds, and then the loop fills the period in
        // several pieces.
        const size_t room = scratch.size() / channels;
        while (done < count)
        {
            const size_t want = std::min(count - done, room);
            const size_t got = soxr_output(resampler, scratch.data(), want);
            // No output means the resampler failed, since its input is endless. Leaving the loop
            // avoids spinning on the audio thread, and the fill below turns the rest of the period
            // into silence.
            if (got == 0)
                break;
            map_frames(scratch.data(), channels, out + done * outChannels, outChannels, got);
            done += got;
        }
        std::fill(out + done * outChannels, out + count * outChannels, 0.0f);
    }
};

// An open output. It stays open (silent) between clips, so a new clip is
// heard within a period or two instead of after the audio system's
// client and device set-up.
struct CLoopPlayer::SStream
{
    SOutputDevice output;
    std::unique_ptr<RtAudio> audio;
    unsigned outChannels = 0;
    quint32 outRate = 0;
    unsigned period = 0;

    // Guards clip against its replacement. The callback only tries it: a
    // period in which play() or stop() holds it for a pointer swap is silent.
    std::mutex lock;
    std::unique_ptr<SLoopClip> clip;
    // Output frames of the current clip handed to the device.
    std::atomic<quint64> played{0};
    // The caller gave up waiting for the open: do not start.
    std::atomic<bool> abandoned{false};

    ~SStream()
    {
        // The audio is closed and freed here, before the members go. Members are destroyed in
        // reverse order, so the clip and the lock would otherwise disappear while the callback
        // could still be using them.
        if (audio)
        {
            try
            {
                // Aborting drops what is still queued instead of waiting for it to play out.
                // Exceptions are caught because none may leave a destructor.
                if (audio->isStreamRunning())
                    audio->abortStream();
                if (audio->isStreamOpen())
                    audio->closeStream();
            }
            catch (const RtAudioError&)
            {
                // Closing what is already gone.
            }
            audio.reset();
        }
    }

    static int callback(void* output, void*, unsigned int count, double, RtAudioStreamStatus,
                        void* user)
    {
        SStream& s = *static_cast<SStream*>(user);
        float* out = static_cast<float*>(output);
        // The audio thread must not wait for the GUI thread, hence the try. Silent periods return
        // before played is advanced, so position() counts only frames taken from the clip.
        // Returning 0 tells RtAudio to keep the stream running.
        std::unique_lock<std::mutex> held(s.lock, std::try_to_lock);
        if (!held.owns_lock() || !s.clip)
        {
            std::fill(out, out + size_t(count) * s.outChannels, 0.0f);
            return 0;
        }
        s.clip->render(out, count, s.outChannels);
        s.played.fetch_add(count, std::memory_order_relaxed);
        return 0;
    }

    // Opens the output and starts it (silent); rate is the rate wanted
    // when the device takes it. Empty on success, else the message.
    QString open(quint32 rate)
    {
        RtAudio::Api api = RtAudio::UNSPECIFIED;
        if (!output.api.isEmpty())
        {
            api = RtAudio::getCompiledApiByName(output.api.toLower().toStdString());
            // An unknown name must be refused here: passed on to RtAudio, UNSPECIFIED means any
            // system that works, and the sound would come out somewhere the user did not choose.
            if (api == RtAudio::UNSPECIFIED)
                return CLoopPlayer::tr("The audio system \"%1\" is not available here.")
                    .arg(output.api);
        }
        try
        {
            audio = std::make_unique<RtAudio>(api);
            audio->showWarnings(false);
            const QString system =
                QString::fromStdString(RtAudio::getApiDisplayName(audio->getCurrentApi()));
            // Each question may cost the audio system a client of its own
            // (JACK), so each device is asked once.
            const unsigned count = audio->getDeviceCount();
            // With no name wanted, the search starts at the default device and wraps round the
            // others: default 2 of 3 gives the order 2, 0, 1. The first one with outputs is taken.
            // With no devices the loop body never runs, so the modulo never sees a zero count.
            const unsigned preferred = output.name.isEmpty() ? audio->getDefaultOutputDevice() : 0;
            const std::string wanted = output.name.toStdString();
            int device = -1;
            RtAudio::DeviceInfo info;
            for (unsigned n = 0; device < 0 && n < count; ++n)
            {
                const unsigned i = (preferred + n) % count;
                info = audio->getDeviceInfo(i);
                if (info.outputChannels > 0 && (wanted.empty() || info.name == wanted))
                    device = int(i);
            }
            if (device < 0 && output.name.isEmpty())
                return CLoopPlayer::tr(
                           "No audio output was found on %1: is its sound server running? "
                           "Choose another preview output.")
                    .arg(system);
            if (device < 0)
                return CLoopPlayer::tr(
                           "The audio output \"%1\" was not found on %2: is it plugged in, and "
                           "its sound server running? Choose another preview output.")
                    .arg(output.name, system);

            // The loop stopped at the chosen device, so info still describes it. A 44100 Hz clip
            // on a device listing only 48000 and 96000 opens at the preferred rate, and play()
            // sees the difference and adds a resampler.
            const bool takesRate = std::find(info.sampleRates.begin(), info.sampleRates.end(),
                                             rate) != info.sampleRates.end();
            outRate = takesRate                       ? rate
                      : info.preferredSampleRate != 0 ? info.preferredSampleRate
                                                      : 48000;
            outChannels = std::min(2u, info.outputChannels);

            RtAudio::StreamParameters parameters;
            parameters.deviceId = unsigned(device);
            parameters.nChannels = outChannels;
            RtAudio::StreamOptions options;
            options.streamName = "Kestrova preview";
            unsigned frames = kPeriodFrames;
            // The callback receives this, so the stream object must keep its address; it lives
            // behind a shared_ptr for that reason. frames goes in as a wish and comes back as the
            // period actually granted.
            audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, outRate, &frames,
                              &SStream::callback, this, &options);
            period = frames;
            // The text only marks the open as not successful. prepare() sets abandoned after its
            // wait has timed out and never reads the result then, so no user sees it.
            if (abandoned)
                return QStringLiteral("abandoned");
            audio->startStream();
        }
        catch (const RtAudioError& e)
        {
            const QString why = QString::fromStdString(e.getMessage()).trimmed();
            if (output.name.isEmpty())
                return CLoopPlayer::tr("The default audio output cannot be opened: %1").arg(why);
            return CLoopPlayer::tr("The audio output \"%1\" cannot be opened: %2")
                .arg(output.name, why);
        }
        catch (const std::bad_alloc&)
        {
            return CLoopPlayer::tr("The audio output cannot be opened: out of memory.");
        }
        return QString();
    }

    bool running() const { return audio && audio->isStreamRunning(); }
};

CLoopPlayer::CLoopPlayer() = default;

CLoopPlayer::~CLoopPlayer()
{
    stop();
}

QVector<SOutputDevice> CLoopPlayer::list_outputs()
{
    QVector<SOutputDevice> list;
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (RtAudio::Api api : apis)
    {
        // The dummy system plays nothing, so it is no choice for a user. Each remaining system has
        // its own try block, so a failing one does not cost the list the outputs of the others.
        if (api == RtAudio::RTAUDIO_DUMMY)
            continue;
        try
        {
            RtAudio audio(api);
            audio.showWarnings(false);
            const QString name = QString::fromStdString(RtAudio::getApiName(api));
            const unsigned count = audio.getDeviceCount();
            for (unsigned i = 0; i < count; ++i)
            {
                const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                if (info.probed && info.outputChannels > 0)
                    list.append({name, QString::fromStdString(info.name)});
            }
        }
        catch (const RtAudioError&)
        {
            // A system that cannot be reached offers nothing.
        }
    }
    return list;
}

SOutputDevice CLoopPlayer::output_from_settings()
{
    return SOutputDevice::from_setting(CSettings::read(kDeviceKey));
}

bool CLoopPlayer::prepare(const SOutputDevice& output, quint32 rate, QString& error,
                          int openTimeoutMs)
{
    // The rate is not compared: an output already running at another rate is kept, and play()
    // resamples to it. An output that has died fails running() and is opened afresh.
    if (m_pStream && m_pStream->output == output && m_pStream->running())
        return true;
    // The old output is let go before the new one is opened, so the same device can be taken
    // again. If opening then fails, the player is left with no stream.
    close();
    auto stream = std::make_shared<SStream>();
    stream->output = output;
    // The thread keeps the stream alive: should the device answer after
    // the caller gave up, the stream is closed there, never started.
    auto result = std::make_shared<std::promise<QString>>();
    std::future<QString> opened = result->get_future();
    // The promise is shared with the detached thread, so a late answer still has somewhere to go
    // after this call has returned. A future obtained from a promise does not block when
    // destroyed, unlike one from std::async.
    std::thread([stream, result, rate]() { result->set_value(stream->open(rate)); }).detach();
    if (opened.wait_for(std::chrono::milliseconds(openTimeoutMs)) != std::future_status::ready)
    {
        stream->abandoned = true;
        // Rounded up to whole seconds: 1500 ms is shown as 2, 5000 ms as 5.
        const int seconds = (openTimeoutMs + 999) / 1000;
        error = output.name.isEmpty()
                    ? tr("The default audio output did not answer within %1 s: it may be busy, "
                         "or its sound server hung.")
                          .arg(seconds)
                    : tr("The audio output \"%1\" did not answer within %2 s: it may be busy, "
                         "or its sound server hung.")
                          .arg(output.name)
                          .arg(seconds);
        return false;
    }
    error = opened.get();
    if (!error.isEmpty())
        return false;
    // Stored only after a successful open, so the other methods find either no stream or one whose
    // rate, channels and period are set.
    m_pStream = std::move(stream);
    return true;
}

bool CLoopPlayer::play(std::vector<float> samples, unsigned channels, quint32 rate,
                       const SOutputDevice& output, QString& error, int openTimeoutMs)
{
    // The old clip stops before anything is checked, so a refused or failed play() leaves silence.
    stop();
    if (channels < 1 || channels > 2 || rate == 0 || samples.size() < channels)
    {
        error = tr("This song cannot be played: it is empty or not a song.");
        return false;
    }
    if (samples.size() / channels > kMaxFrames)
    {
        error = tr("This song is too long to play: more than 20 minutes.");
        return false;
    }
    if (!prepare(output, rate, error, openTimeoutMs))
        return false;

    auto clip = std::make_unique<SLoopClip>();
    clip->frames = samples.size() / channels;
    // Cuts off an incomplete last frame: 5 samples of a stereo clip make 2 frames and keep 4
    // samples.
    samples.resize(size_t(clip->frames) * channels);
    clip->samples = std::move(samples);
    clip->channels = channels;
    clip->rate = rate;
    const quint32 outRate = m_pStream->outRate;
    if (outRate != rate)
    {
        soxr_error_t failed = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        clip->resampler = soxr_create(rate, outRate, channels, &failed, &io, &quality, nullptr);
        // soxr keeps the raw clip pointer as its input state. It stays valid because moving the
        // unique_ptr into the stream below does not move the clip itself. On failure the clip's
        // destructor frees the resampler.
        if (!clip->resampler ||
            soxr_set_input_fn(clip->resampler, &SLoopClip::input, clip.get(), kPeriodFrames))
        {
            error = tr("The song cannot be played: the resampler failed.");
            return false;
        }
        clip->scratch.assign(size_t(std::max(m_pStream->period, kPeriodFrames)) * channels, 0.0f);
    }
    // Clip and count change under one lock, and the callback advances the count while holding it,
    // so no frames of an earlier clip are counted for this one. stop() or a fresh stream left the
    // slot empty, so nothing is freed while the lock is held.
    std::lock_guard<std::mutex> held(m_pStream->lock);
    m_pStream->clip = std::move(clip);
    m_pStream->played = 0;
    return true;
}

void CLoopPlayer::stop()
{
    if (!m_pStream)
        return;
    // Declared outside the locked block so that the clip's memory and resampler are freed after
    // the lock is released, on the caller's thread. The callback then misses at most the moment of
    // the pointer swap.
    std::unique_ptr<SLoopClip> old;
    {
        std::lock_guard<std::mutex> held(m_pStream->lock);
        old = std::move(m_pStream->clip);
    }
}

void CLoopPlayer::close()
{
    m_pStream.reset();
}

bool CLoopPlayer::is_open() const
{
    return m_pStream && m_pStream->running();
}

bool CLoopPlayer::is_playing() const
{
    // The clip pointer is read without the lock: only play() and stop() change it, on this same
    // thread, and the callback merely reads it.
    return is_open() && m_pStream->clip;
}

quint64 CLoopPlayer::position() const
{
    if (!is_playing())
        return 0;
    const SStream& s = *m_pStream;
    const quint64 played = s.played.load(std::memory_order_relaxed);
    const quint64 frames = s.clip->frames;
    if (s.outRate == s.clip->rate)
        return played % frames;
    // Converts output frames to clip frames before wrapping: 96000 frames played at 48000 Hz are
    // 88200 frames of a 44100 Hz clip, which is frame 38200 of a loop of 50000.
    return quint64(double(played) * s.clip->rate / s.outRate) % frames;
}

quint64 CLoopPlayer::frames() const
{
    return is_playing() ? m_pStream->clip->frames : 0;
}

quint32 CLoopPlayer::output_rate() const
{
    return m_pStream ? m_pStream->outRate : 0;
}

unsigned CLoopPlayer::period_frames() const
{
    return m_pStream ? m_pStream->period : 0;
}
