// Tempo detection and the stretch, in processor time. Prints
// "name = value unit" lines:
//   tempo_detect_cpu_ratio   the detection's own work on a minute of a
//                            stereo 44.1 kHz 16-bit drum loop in FLAC (its
//                            run less the decoding it includes) against
//                            decoding the same file to floats, side by side
//   tempo_detect_wav_cpu_ratio  the same for the loop as a WAV file, whose
//                            decoding is little more than a copy
//   stretch_cpu_realtime     seconds of stereo 48 kHz audio stretched from
//                            117 to 120 BPM per second of processor time
#include "audio/CAudioReader.h"
#include "audio/CTempoDetector.h"
#include "audio/CTimeStretch.h"
#include "audio/tests/LoopFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace
{
double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double decode_cpu(const QByteArray& file)
{
    QByteArray copy = file;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    const double before = cpu_seconds();
    CAudioReader reader;
    if (!reader.open(device, "loop.wav"))
        return 0;
    std::vector<float> frames(size_t(reader.frames()) * size_t(reader.channels()));
    reader.read(frames.data(), qint64(reader.frames()));
    return cpu_seconds() - before;
}

// The loop as a FLAC file, through libsndfile.
QByteArray flac(const std::vector<double>& x, const QString& path)
{
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (f == nullptr)
        return QByteArray();
    std::vector<double> frames(x.size() * 2);
    for (size_t i = 0; i < x.size(); ++i)
        frames[2 * i] = frames[2 * i + 1] = std::max(-1.0, std::min(1.0, x[i]));
    sf_writef_double(f, frames.data(), sf_count_t(x.size()));
    sf_close(f);
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

double detect_cpu(const QByteArray& file, double& bpm)
{
    QByteArray copy = file;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    const double before = cpu_seconds();
    STempoEstimate e;
    QString error;
    CTempoDetector::detect(device, "loop.wav", e, error);
    bpm = e.bpm;
    return cpu_seconds() - before;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // 29 bars at 117 BPM: a minute.
    const std::vector<double> loop =
        fixture::loop_samples(fixture::LOOP_DRUMS, 117, 29, 0.2, 44100);
    QTemporaryDir dir;
    const QByteArray files[] = {flac(loop, dir.filePath("loop.flac")),
                                fixture::loop_wav(loop, 44100)};
    const char* const names[] = {"tempo_detect_cpu_ratio", "tempo_detect_wav_cpu_ratio"};
    for (int k = 0; k < 2; ++k)
    {
        // Best of five, alternating, so both see the same machine.
        double decode = 1e9, detect = 1e9, bpm = 0;
        for (int round = 0; round < 5; ++round)
        {
            decode = std::min(decode, decode_cpu(files[k]));
            detect = std::min(detect, detect_cpu(files[k], bpm));
        }
        if (k == 0)
            std::printf("tempo_detect_bpm = %.2f BPM\n", bpm);
        std::printf("%s = %.3f ratio\n", names[k], std::max(0.0, detect - decode) / decode);
    }

    const quint32 rate = 48000;
    const std::vector<double> drums = fixture::loop_samples(fixture::LOOP_DRUMS, 117, 15, 0, rate);
    std::vector<float> in(drums.size() * 2);
    for (size_t i = 0; i < drums.size(); ++i)
    {
        in[2 * i] = float(drums[i]);
        in[2 * i + 1] = float(drums[i] * 0.8);
    }
    const quint64 frames = drums.size();
    const quint64 out = quint64(double(frames) * 117.0 / 120.0);
    double stretch = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        std::vector<float> result;
        QString error;
        const double before = cpu_seconds();
        if (!CTimeStretch::stretch(in.data(), frames, 2, rate, out, result, error))
            std::fprintf(stderr, "stretch failed: %s\n", qPrintable(error));
        stretch = std::min(stretch, cpu_seconds() - before);
    }
    std::printf("stretch_cpu_s = %.3f s\n", stretch);
    std::printf("stretch_cpu_realtime = %.1f x\n", double(frames) / rate / stretch);
    return 0;
}
