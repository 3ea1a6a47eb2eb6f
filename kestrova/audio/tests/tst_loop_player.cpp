// The loop player on a real audio system: a private JACK server (dummy
// driver), the player's ports connected to a recording client, and what
// arrives compared with the clip over several turns of the loop.
#include "JackCapture.h"

#include "audio/CLoopPlayer.h"
#include "SkipReport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <signal.h>

namespace
{
constexpr quint32 kClipRate = 46875; // the pedal's
constexpr unsigned kClipFrames = 14000;
constexpr int kTurns = 4;
// The second channel: a sine of whole cycles per loop, continuous at the seam.
constexpr int kSineCycles = 140;

// On the 24-bit grid, as a pedal's samples are.
float grid(double x)
{
    return float(std::lround(x * 8388608.0) / 8388608.0);
}

// Channel 0 a ramp (each frame its own value, so the offset is known
// exactly; it jumps at the seam as the loop does), channel 1 the sine.
std::vector<float> make_clip(unsigned channels)
{
    std::vector<float> clip(size_t(kClipFrames) * channels);
    for (unsigned i = 0; i < kClipFrames; ++i)
    {
        clip[i * channels] = grid(-0.5 + double(i) / kClipFrames);
        if (channels == 2)
            clip[i * 2 + 1] = grid(0.5 * std::sin(2 * M_PI * kSineCycles * i / kClipFrames));
    }
    return clip;
}

// The first recorded frame holding sound, or -1.
long first_sound(const CJackCapture& c)
{
    for (size_t i = 0; i < c.frames(); ++i)
        if (c.at(i, 0) != 0.0f || c.at(i, 1) != 0.0f)
            return long(i);
    return -1;
}

SOutputDevice capture_output()
{
    return {"jack", CJackCapture::kName};
}
} // namespace

class TestLoopPlayer : public QObject
{
    Q_OBJECT

private slots:
    void setting_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("name");
        QTest::newRow("default") << ""
                                 << ""
                                 << "";
        QTest::newRow("system's default") << "pulse:"
                                          << "pulse"
                                          << "";
        QTest::newRow("name with colons") << "alsa:hw:Card,0"
                                          << "alsa"
                                          << "hw:Card,0";
    }
    void setting_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, api);
        QFETCH(QString, name);
        const SOutputDevice device = SOutputDevice::from_setting(text);
        QCOMPARE(device.api, api);
        QCOMPARE(device.name, name);
        QCOMPARE(device.to_setting(), text);
    }

    void plays_a_seamless_loop_data()
    {
        QTest::addColumn<unsigned>("serverRate");
        QTest::addColumn<unsigned>("channels");
        QTest::newRow("stereo at the clip's rate") << 46875u << 2u;
        QTest::newRow("mono at the clip's rate") << 46875u << 1u;
        QTest::newRow("stereo resampled to 48 kHz") << 48000u << 2u;
    }
    void plays_a_seamless_loop()
    {
        QFETCH(unsigned, serverRate);
        QFETCH(unsigned, channels);
        CPrivateJack jack;
        START_PRIVATE_JACK(jack, serverRate, 256);
        const size_t turn = size_t(kClipFrames) * serverRate / kClipRate;
        CJackCapture capture(turn * (kTurns + 1) + 16384);
        QVERIFY(capture.open());

        // The output open and silent first, as after a first preview: the
        // clip then starts with its first frame.
        const std::vector<float> clip = make_clip(channels);
        CLoopPlayer player;
        QString error;
        QVERIFY2(player.prepare(capture_output(), kClipRate, error), qPrintable(error));
        QVERIFY(player.is_open());
        QVERIFY(!player.is_playing());
        capture.arm();
        QVERIFY2(player.play(clip, channels, kClipRate, capture_output(), error),
                 qPrintable(error));
        QVERIFY(player.is_playing());
        QCOMPARE(player.frames(), quint64(kClipFrames));
        QCOMPARE(player.output_rate(), quint32(serverRate));
        QTRY_VERIFY_WITH_TIMEOUT(capture.full(), 30000);
        QVERIFY(player.position() < kClipFrames);
        player.stop();
        QVERIFY(!player.is_playing());
        QVERIFY(player.is_open());
        player.close();
        QVERIFY(!player.is_open());

        const long start = first_sound(capture);
        QVERIFY(start >= 0);
        const size_t heard = capture.frames() - size_t(start);
        QVERIFY2(heard >= turn * kTurns, qPrintable(QString::number(heard)));

        if (serverRate == kClipRate)
        {
            // Exactly the clip's samples, frame after frame, across every seam.
            for (size_t i = 0; i < heard; ++i)
            {
                const size_t frame = i % kClipFrames;
                const float left = clip[frame * channels];
                const float right = clip[frame * channels + channels - 1];
                const float gotLeft = capture.at(size_t(start) + i, 0);
                const float gotRight = capture.at(size_t(start) + i, 1);
                if (gotLeft != left || gotRight != right)
                    QFAIL(qPrintable(QString("frame %1 (clip frame %2): %3 %4, expected %5 %6")
                                         .arg(i)
                                         .arg(frame)
                                         .arg(gotLeft)
                                         .arg(gotRight)
                                         .arg(left)
                                         .arg(right)));
            }
            return;
        }

        // Resampled: the sine's frequency in Hz is kept, so the output is one
        // sine of fixed phase; a dropped or repeated frame, or a step at the
        // seam, leaves a residue far above the resampler's own error.
        const double w = 2 * M_PI * kSineCycles * kClipRate / kClipFrames / serverRate;
        const size_t from = size_t(start) + 512; // past the resampler's onset
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (size_t i = from; i < capture.frames(); ++i)
        {
            const double s = std::sin(w * i), c = std::cos(w * i), y = capture.at(i, 1);
            ss += s * s;
            sc += s * c;
            cc += c * c;
            ys += y * s;
            yc += y * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        QVERIFY2(std::fabs(std::hypot(a, b) - 0.5) < 1e-3, qPrintable(QString::number(a)));
        double worst = 0;
        for (size_t i = from; i < capture.frames(); ++i)
            worst = std::max(
                worst, std::fabs(capture.at(i, 1) - a * std::sin(w * i) - b * std::cos(w * i)));
        QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst)));
    }

    void lists_the_outputs()
    {
        CPrivateJack jack;
        START_PRIVATE_JACK(jack, kClipRate, 256);
        CJackCapture capture(1);
        QVERIFY(capture.open());
        const QVector<SOutputDevice> outputs = CLoopPlayer::list_outputs();
        QVERIFY(outputs.contains(capture_output()));
        QVERIFY(outputs.contains(SOutputDevice{"jack", "system"}));
    }

    void missing_output_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no JACK server")
            << false << "jack"
            << ""
            << "No audio output was found on Jack: is its sound server running? Choose another "
               "preview output.";
        QTest::newRow("no such device")
            << true << "jack"
            << "no-such-output"
            << "The audio output \"no-such-output\" was not found on Jack: is it plugged in, and "
               "its sound server running? Choose another preview output.";
        QTest::newRow("no such audio system")
            << false << "nosuch"
            << ""
            << "The audio system \"nosuch\" is not available here.";
    }
    void missing_output()
    {
        QFETCH(bool, server);
        QFETCH(QString, api);
        QFETCH(QString, name);
        QFETCH(QString, message);
        CPrivateJack jack;
        if (server)
        {
            START_PRIVATE_JACK(jack, kClipRate, 256);
        }
        else
            qputenv("JACK_DEFAULT_SERVER", "kestrova-no-such-server");
        CLoopPlayer player;
        QString error;
        QVERIFY(!player.play(make_clip(2), 2, kClipRate, {api, name}, error));
        QCOMPARE(error, message);
        QVERIFY(!player.is_playing());
    }

    void refuses_what_is_no_clip_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<unsigned>("channels");
        QTest::addColumn<unsigned>("rate");
        QTest::newRow("empty") << 0 << 2u << unsigned(kClipRate);
        QTest::newRow("half a frame") << 1 << 2u << unsigned(kClipRate);
        QTest::newRow("three channels") << 100 << 3u << unsigned(kClipRate);
        QTest::newRow("no rate") << 100 << 2u << 0u;
    }
    void refuses_what_is_no_clip()
    {
        QFETCH(int, frames);
        QFETCH(unsigned, channels);
        QFETCH(unsigned, rate);
        // Refused before any output is asked for.
        qputenv("JACK_DEFAULT_SERVER", "kestrova-no-such-server");
        CLoopPlayer player;
        QString error;
        QVERIFY(!player.play(std::vector<float>(size_t(frames)), channels, rate, capture_output(),
                             error));
        QCOMPARE(error, QString("This song cannot be played: it is empty or not a song."));
        QVERIFY(!player.is_open());
    }

    void hung_server_is_given_up()
    {
        // A server that stopped answering (SIGSTOP): opening would wait on
        // it; the player gives up and says so.
        CPrivateJack jack;
        START_PRIVATE_JACK(jack, kClipRate, 256);
        const qint64 pid = jack.server_pid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        CLoopPlayer player;
        QString error;
        const bool played = player.play(make_clip(2), 2, kClipRate, capture_output(), error, 1000);
        ::kill(pid_t(pid), SIGCONT);
        QVERIFY(!played);
        QCOMPARE(error, QString("The audio output \"kestrova-capture\" did not answer within 1 s: "
                                "it may be busy, or its sound server hung."));
    }
};

#define main qtest_main
QTEST_GUILESS_MAIN(TestLoopPlayer)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_loop_player.moc"
