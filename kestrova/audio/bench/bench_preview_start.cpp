// How soon the preview is heard: JACK periods from the call to play() to
// the first period in which a sample of the clip reaches a listening
// client, on a private JACK server (dummy driver, 46875 Hz, 256 frames).
// The output is open already, as it stays after the first preview; the
// worst of several starts is printed. Opening the output, once:
//   preview_start_periods = N periods
//   preview_open_ms = T ms
#include "../tests/JackCapture.h"

#include "audio/CLoopPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr quint32 kRate = 46875;
    constexpr int kStarts = 8;
    CPrivateJack jack;
    const QString why =
        jack.start(kRate, 256, QDir::temp().filePath("bench_preview_start.jackd.log"));
    if (!why.isEmpty())
    {
        std::fprintf(stderr, "preview_start_periods: %s\n", qPrintable(why));
        return 1;
    }
    CJackCapture capture(1);
    if (!capture.open())
    {
        std::fprintf(stderr, "preview_start_periods: the listening client cannot join\n");
        return 1;
    }
    // Sound from the first frame on: a quarter-second ramp.
    std::vector<float> clip(kRate / 4 * 2);
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = 0.25f + float(i) / clip.size() / 2;

    CLoopPlayer player;
    QString error;
    QElapsedTimer opening;
    opening.start();
    if (!player.prepare({"jack", CJackCapture::kName}, kRate, error))
    {
        std::fprintf(stderr, "preview_start_periods: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 openMs = opening.elapsed();
    long long worst = 0;
    for (int i = 0; i < kStarts; ++i)
    {
        QThread::msleep(50);
        capture.forget_sound();
        const long long before = capture.periods();
        if (!player.play(clip, 2, kRate, {"jack", CJackCapture::kName}, error))
        {
            std::fprintf(stderr, "preview_start_periods: %s\n", qPrintable(error));
            return 1;
        }
        for (int wait = 0; wait < 2000 && capture.first_sound_period() < 0; ++wait)
            QThread::msleep(1);
        const long long heard = capture.first_sound_period();
        player.stop();
        if (heard < 0)
        {
            std::fprintf(stderr, "preview_start_periods: nothing heard\n");
            return 1;
        }
        // The period under way at the call counts as the first.
        worst = std::max(worst, heard - before + 1);
    }
    std::printf("preview_start_periods = %lld periods\n", worst);
    std::printf("preview_open_ms = %lld ms\n", static_cast<long long>(openMs));
    return 0;
}
