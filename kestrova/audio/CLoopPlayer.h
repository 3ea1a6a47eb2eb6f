// Plays a clip round and round on an audio output, as the pedal plays a
// song: the callback wraps its read index, so the last frame is followed by
// the first with no gap and no fade. The output goes through RtAudio (JACK,
// PulseAudio or ALSA, as the device setting says). The stream is opened at
// the clip's own rate when the device takes it; otherwise the clip is
// resampled on the fly (soxr), the resampler reading the loop as an endless
// signal so the seam stays as continuous as the rest.
//
// A clip of one channel goes to both sides of a stereo output; a stereo clip
// on a one-channel output is mixed to its mean.
//
// The output stays open between clips (silent) until close(), so a clip
// starts within a period or two; opening an output costs the audio system
// far more (a JACK client, a device set-up).
//
// Ownership: the player owns its clip and its stream; destroying it closes.
// Thread: play(), stop() and the accessors from one thread (the GUI's);
// the audio callback runs on the audio system's thread and shares only
// atomics and the clip (never changed while it plays) with it.
// Failure: play() returns false with a message for the user. Opening runs
// on a thread of its own and is given up after a timeout, so a device that
// does not answer (a hung sound server) never hangs the caller; RtAudio's
// exceptions are caught. An output that died (its server gone) shows as
// !is_open(); the next play() opens it again.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>

// An output: the audio system (RtAudio's API name, e.g. "jack", "pulse",
// "alsa") and the device's name in it. Empty api: the first system with an
// output; empty name: that system's default output.
struct SOutputDevice
{
    QString api;
    QString name;

    // The setting's text is "api:name" (the API names hold no colon).
    static SOutputDevice from_setting(const QString& text);
    QString to_setting() const;
    bool operator==(const SOutputDevice& o) const { return api == o.api && name == o.name; }
};

class CLoopPlayer
{
    Q_DECLARE_TR_FUNCTIONS(CLoopPlayer)

public:
    // Where the chosen output is kept.
    static const char* const kDeviceKey;
    // How long opening may take before the device is given up.
    static constexpr int kDefaultOpenTimeoutMs = 5000;
    // The longest clip played: 20 minutes at 48 kHz (far beyond any slot;
    // a stereo clip then takes 460 MB as floats).
    static constexpr quint64 kMaxFrames = quint64(20 * 60) * 48000;

    CLoopPlayer();
    ~CLoopPlayer();
    CLoopPlayer(const CLoopPlayer&) = delete;
    CLoopPlayer& operator=(const CLoopPlayer&) = delete;

    // Every output the compiled audio systems offer, for a chooser. Systems
    // that cannot be reached (no server) offer nothing.
    static QVector<SOutputDevice> list_outputs();
    // The output from the settings.
    static SOutputDevice output_from_settings();

    // Opens the output (silent) unless it is open already, so the next
    // play() is heard at once; rate: the rate to open at when the device
    // takes it. The window prepares when a preview is first asked for.
    bool prepare(const SOutputDevice& output, quint32 rate, QString& error,
                 int openTimeoutMs = kDefaultOpenTimeoutMs);
    // samples: frames × channels interleaved floats (channels 1 or 2) at
    // rate Hz. Plays the clip from its first frame, on the open output when
    // it is this one, else opening it first.
    bool play(std::vector<float> samples, unsigned channels, quint32 rate,
              const SOutputDevice& output, QString& error,
              int openTimeoutMs = kDefaultOpenTimeoutMs);
    // Silence; the output stays open for the next clip.
    void stop();
    // Stops and lets the device go.
    void close();
    bool is_open() const;
    bool is_playing() const;

    // The clip's frame the callback hands out next (0 .. frames()-1), 0
    // when nothing plays.
    quint64 position() const;
    quint64 frames() const;
    // The rate the output was opened at (the clip's rate when no resampling).
    quint32 output_rate() const;
    // Frames per period of the open output.
    unsigned period_frames() const;

    struct SStream;

private:
    std::shared_ptr<SStream> m_pStream;
};
