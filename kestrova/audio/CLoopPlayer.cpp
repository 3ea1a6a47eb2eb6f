#include "audio/CLoopPlayer.h"

#include "util/CSettings.h"

#include <QCoreApplication>

#include <RtAudio.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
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
    if (api.isEmpty() && name.isEmpty())
        return QString();
    return api + ':' + name;
}

struct CLoopPlayer::SStream
{
    std::vector<float> clip;
    unsigned channels = 0;
    quint32 rate = 0;
    quint64 frames = 0;

    std::unique_ptr<RtAudio> audio;
    unsigned outChannels = 0;
    quint32 outRate = 0;
    unsigned period = 0;

    // Direct play: the next frame. Resampled: the resampler's next input.
    quint64 next = 0;
    soxr_t resampler = nullptr;
    std::vector<float> scratch; // resampled frames in the clip's channels

    // Output frames handed to the device since the start.
    std::atomic<quint64> played{0};
    // The caller gave up waiting for the open: do not start.
    std::atomic<bool> abandoned{false};

    ~SStream()
    {
        if (audio)
        {
            try
            {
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
        if (resampler)
            soxr_delete(resampler);
    }

    // The loop as an endless input: from the next frame to the clip's end,
    // then from its start again.
    static size_t input(void* state, soxr_in_t* data, size_t requested)
    {
        SStream& s = *static_cast<SStream*>(state);
        const size_t n = size_t(std::min<quint64>(requested, s.frames - s.next));
        *data = s.clip.data() + s.next * s.channels;
        s.next = (s.next + n) % s.frames;
        return n;
    }

    static int callback(void* output, void*, unsigned int count, double, RtAudioStreamStatus,
                        void* user)
    {
        SStream& s = *static_cast<SStream*>(user);
        float* out = static_cast<float*>(output);
        size_t done = 0;
        if (!s.resampler)
        {
            while (done < count)
            {
                const size_t n = size_t(std::min<quint64>(count - done, s.frames - s.next));
                map_frames(s.clip.data() + s.next * s.channels, s.channels,
                           out + done * s.outChannels, s.outChannels, n);
                done += n;
                s.next = (s.next + n) % s.frames;
            }
        }
        else
        {
            const size_t room = s.scratch.size() / s.channels;
            while (done < count)
            {
                const size_t want = std::min<size_t>(count - done, room);
                const size_t got = soxr_output(s.resampler, s.scratch.data(), want);
                if (got == 0)
                    break;
                map_frames(s.scratch.data(), s.channels, out + done * s.outChannels, s.outChannels,
                           got);
                done += got;
            }
            std::fill(out + done * s.outChannels, out + size_t(count) * s.outChannels, 0.0f);
        }
        s.played.fetch_add(count, std::memory_order_relaxed);
        return 0;
    }

    // Opens and starts the stream; empty on success, else the message.
    QString open(const SOutputDevice& output)
    {
        RtAudio::Api api = RtAudio::UNSPECIFIED;
        if (!output.api.isEmpty())
        {
            api = RtAudio::getCompiledApiByName(output.api.toLower().toStdString());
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
            const unsigned count = audio->getDeviceCount();
            int device = -1;
            if (output.name.isEmpty())
            {
                const unsigned preferred = audio->getDefaultOutputDevice();
                if (preferred < count && audio->getDeviceInfo(preferred).outputChannels > 0)
                    device = int(preferred);
                for (unsigned i = 0; device < 0 && i < count; ++i)
                    if (audio->getDeviceInfo(i).outputChannels > 0)
                        device = int(i);
            }
            else
            {
                const std::string wanted = output.name.toStdString();
                for (unsigned i = 0; device < 0 && i < count; ++i)
                {
                    const RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
                    if (info.name == wanted && info.outputChannels > 0)
                        device = int(i);
                }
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

            const RtAudio::DeviceInfo info = audio->getDeviceInfo(unsigned(device));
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
            audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, outRate, &frames,
                              &SStream::callback, this, &options);
            period = frames;

            if (outRate != rate)
            {
                soxr_error_t error = nullptr;
                const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
                const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
                resampler = soxr_create(rate, outRate, channels, &error, &io, &quality, nullptr);
                if (!resampler ||
                    soxr_set_input_fn(resampler, &SStream::input, this, kPeriodFrames) != nullptr)
                    return CLoopPlayer::tr(
                        "The audio output cannot be opened: the resampler failed.");
                scratch.assign(size_t(std::max(frames, kPeriodFrames)) * channels, 0.0f);
            }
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

bool CLoopPlayer::play(std::vector<float> samples, unsigned channels, quint32 rate,
                       const SOutputDevice& output, QString& error, int openTimeoutMs)
{
    stop();
    if (channels < 1 || channels > 2 || rate == 0 || samples.size() < channels ||
        samples.size() / channels > kMaxFrames)
    {
        error = tr("This song cannot be played: it is empty or not a song.");
        return false;
    }
    auto stream = std::make_shared<SStream>();
    stream->frames = samples.size() / channels;
    samples.resize(size_t(stream->frames) * channels);
    stream->clip = std::move(samples);
    stream->channels = channels;
    stream->rate = rate;

    // The thread keeps the stream alive: should the device answer after
    // the caller gave up, the stream is closed there, never started.
    auto result = std::make_shared<std::promise<QString>>();
    std::future<QString> opened = result->get_future();
    std::thread([stream, result, output]() { result->set_value(stream->open(output)); }).detach();
    if (opened.wait_for(std::chrono::milliseconds(openTimeoutMs)) != std::future_status::ready)
    {
        stream->abandoned = true;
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
    m_pStream = std::move(stream);
    return true;
}

void CLoopPlayer::stop()
{
    m_pStream.reset();
}

bool CLoopPlayer::is_playing() const
{
    return m_pStream && m_pStream->audio && m_pStream->audio->isStreamRunning();
}

QString CLoopPlayer::failure() const
{
    if (m_pStream && !is_playing())
        return tr("The audio output stopped playing.");
    return QString();
}

quint64 CLoopPlayer::position() const
{
    if (!m_pStream)
        return 0;
    const SStream& s = *m_pStream;
    const quint64 played = s.played.load(std::memory_order_relaxed);
    if (s.outRate == s.rate)
        return played % s.frames;
    return quint64(double(played) * s.rate / s.outRate) % s.frames;
}

quint64 CLoopPlayer::frames() const
{
    return m_pStream ? m_pStream->frames : 0;
}

quint32 CLoopPlayer::clip_rate() const
{
    return m_pStream ? m_pStream->rate : 0;
}

quint32 CLoopPlayer::output_rate() const
{
    return m_pStream ? m_pStream->outRate : 0;
}

unsigned CLoopPlayer::period_frames() const
{
    return m_pStream ? m_pStream->period : 0;
}
