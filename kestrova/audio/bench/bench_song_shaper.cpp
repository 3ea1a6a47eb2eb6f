// Processor time of an import with every shaping step on against the same
// import without shaping (the resampling dominates both). Prints
// "name = value unit" lines.
#include "audio/CSongConvert.h"
#include "audio/CSongShaper.h"
#include "audio/CWave.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
const int kSeconds = 120;
const quint32 kRate = 44100;

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A stereo take: half a second of near silence, music, a ringing tail.
bool write_input(const QString& path)
{
    CWave wave;
    wave.BuildFormat(2, kRate, 16);
    const quint32 frames = quint32(kSeconds) * kRate;
    unsigned char* p = new unsigned char[size_t(frames) * 4];
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-0.005, 0.005);
    for (quint32 i = 0; i < frames; ++i)
    {
        const double t = double(i) / kRate;
        const double env = t < 0.5 ? 0.0 : std::exp(-0.01 * (t - 0.5));
        for (int c = 0; c < 2; ++c)
        {
            const double v = env * (0.3 * std::sin(2 * M_PI * (110.0 + 55 * c) * t) +
                                    0.1 * std::sin(2 * M_PI * 2750.0 * t)) +
                             (t < 0.5 ? 0.0 : noise(rng));
            const qint16 s = qint16(std::lround(v * 32767));
            p[size_t(i) * 4 + 2 * c] = static_cast<unsigned char>(s & 0xFF);
            p[size_t(i) * 4 + 2 * c + 1] = static_cast<unsigned char>((s >> 8) & 0xFF);
        }
    }
    wave.SetBuffer(p, frames, false);
    return wave.Save(path);
}

double import_cpu(const QString& path, const SShapingOptions* shaping)
{
    const SSongFormat stereo = {2, 46875, 372};
    CWave song;
    QString error;
    const double before = cpu_seconds();
    if (!CSongConvert::import_file(path, stereo, 0, song, error, {}, shaping))
        std::fprintf(stderr, "import failed: %s\n", qPrintable(error));
    return cpu_seconds() - before;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString in = dir.filePath("take.wav");
    if (!write_input(in))
        return 1;

    SShapingOptions all;
    all.channels = SHAPING_CHANNELS_SUM;
    all.trim = true;
    all.trim_db = -60;
    all.bpm = 96;
    all.bars = 40; // 100 s of the 120 s take
    all.seam_ms = 50;
    all.fade_in_ms = 10;
    all.fade_out_ms = 10;
    all.gain = SHAPING_GAIN_LOUDNESS;
    all.gain_level = -16;

    // The same with the peak normalised instead: everything but the
    // loudness measurement, which is the one step that costs a filter pass.
    SShapingOptions peak = all;
    peak.gain = SHAPING_GAIN_PEAK;
    peak.gain_level = -1;

    // Every step with both channels kept: the loudness is then measured on
    // two channels, and nothing is saved by keeping one.
    SShapingOptions both = all;
    both.channels = SHAPING_CHANNELS_BOTH;

    // Best of five, alternating, so all see the same machine; processor
    // time, which a busy shared machine disturbs far less than wall time.
    double plain = 1e9, shaped = 1e9, peaked = 1e9, stereo = 1e9;
    for (int round = 0; round < 5; ++round)
    {
        plain = std::min(plain, import_cpu(in, nullptr));
        shaped = std::min(shaped, import_cpu(in, &all));
        peaked = std::min(peaked, import_cpu(in, &peak));
        stereo = std::min(stereo, import_cpu(in, &both));
    }
    std::printf("plain_import_cpu_s = %.3f s\n", plain);
    std::printf("shaping_import_cpu_s = %.3f s\n", shaped);
    std::printf("shaping_cpu_ratio = %.3f ratio\n", shaped / plain);
    std::printf("shaping_peak_cpu_ratio = %.3f ratio\n", peaked / plain);
    std::printf("shaping_both_channels_cpu_ratio = %.3f ratio\n", stereo / plain);
    return 0;
}
