// Import/export conversion against sox side by side, conversion SNR and
// peak memory of the conversion (measured in a fresh child process).
// Prints "name = value unit" lines.
#include "audio/CSongConvert.h"
#include "audio/CWave.h"
#include "audio/ExportFormat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace
{
const int kSeconds = 600;

// A figure over work that failed would only flatter: say what failed and end
// without printing more.
[[noreturn]] void fail(const QString& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// A music-like stereo test signal: a few partials plus a little noise.
void write_input(const QString& path, quint16 channels, quint32 rate, quint16 bits)
{
    CWave wave;
    wave.BuildFormat(channels, rate, bits);
    const quint32 frames = quint32(kSeconds) * rate;
    const quint32 ba = wave.GetFormat().nBlockAlign;
    unsigned char* p = new unsigned char[size_t(frames) * ba];
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    for (quint32 i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        for (quint16 c = 0; c < channels; ++c)
        {
            const double v = 0.3 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) +
                             0.2 * std::sin(2 * M_PI * 1375.0 * t) +
                             0.1 * std::sin(2 * M_PI * 6100.0 * t) + noise(rng);
            const qint32 s = qint32(std::lround(v * (bits == 16 ? 32767.0 : 8388607.0)));
            unsigned char* d = p + size_t(i) * ba + c * (bits / 8);
            for (int b = 0; b < bits / 8; ++b)
                d[b] = static_cast<unsigned char>((s >> (8 * b)) & 0xFF);
        }
    }
    wave.SetBuffer(p, frames, false);
    if (!wave.Save(path))
        fail("cannot write " + path);
}

struct STimes
{
    double wall;
    double cpu; // user + system
};

double cpu_seconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The window's roads: import reads any file into the pedal's format
// (fitted to whole store frames) and here saves it; export reads the song
// bytes (from a WAV file here, from the pedal in the window) and writes the
// 48 kHz file.
bool convert_file(const QString& in, const QString& out, quint16 channels, quint32 rate)
{
    QString error;
    bool ok = false;
    if (rate == CSongConvert::kExportRate)
    {
        CWave song;
        QFile file(out);
        ok = song.Load(in) && file.open(QIODevice::WriteOnly) &&
             CSongConvert::export_song(song.GetBuffer(), song.GetBufferLength(),
                                       {channels, song.GetFormat().nSamplesPerSec, 0}, file, error);
    }
    else
    {
        const SSongFormat target = {channels, rate, channels == 1 ? 192u : 372u};
        CWave song;
        ok = CSongConvert::import_file(in, target, 0, song, error) && song.Save(out);
    }
    if (!ok)
        fail("conversion failed: " + error);
    return ok;
}

STimes ours(const QString& in, const QString& out, quint16 channels, quint32 rate)
{
    QElapsedTimer t;
    t.start();
    const double cpu = cpu_seconds(RUSAGE_SELF);
    convert_file(in, out, channels, rate);
    return {t.nsecsElapsed() / 1e9, cpu_seconds(RUSAGE_SELF) - cpu};
}

STimes sox(const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    const double cpu = cpu_seconds(RUSAGE_CHILDREN);
    QProcess p;
    p.start(QStringLiteral("sox"), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail("sox failed: " + QString::fromLocal8Bit(p.readAllStandardError()));
    return {t.nsecsElapsed() / 1e9, cpu_seconds(RUSAGE_CHILDREN) - cpu};
}

// Best of three runs each, alternating, so both see the same machine. The
// ratio is taken on processor time (user + system), which a busy shared
// machine disturbs far less than wall time; wall time is printed too.
double ratio(const char* name, const QString& in, const QString& out, quint16 channels,
             quint32 rate, const QStringList& soxArgs, STimes& oursBest, STimes& soxBest)
{
    STimes a{1e9, 1e9}, b{1e9, 1e9};
    for (int round = 0; round < 3; ++round)
    {
        const STimes x = ours(in, out, channels, rate);
        const STimes y = sox(soxArgs);
        a = {std::min(a.wall, x.wall), std::min(a.cpu, x.cpu)};
        b = {std::min(b.wall, y.wall), std::min(b.cpu, y.cpu)};
    }
    std::printf("%s_cpu_s = %.2f s\n%s_sox_cpu_s = %.2f s\n", name, a.cpu, name, b.cpu);
    std::printf("%s_wall_vs_sox = %.2f ratio\n", name, a.wall / b.wall);
    oursBest = a;
    soxBest = b;
    return a.cpu / b.cpu;
}

double snr_db()
{
    const double amp = std::pow(10.0, -1.0 / 20.0) * 32768.0;
    const quint32 inRate = 44100, outRate = 46875, frames = 5 * inRate;
    CWave wave;
    wave.BuildFormat(1, inRate, 16);
    unsigned char* p = new unsigned char[frames * 2];
    for (quint32 i = 0; i < frames; ++i)
    {
        const qint16 s = qint16(std::lround(amp * std::sin(2 * M_PI * 1000.0 * i / inRate)));
        p[2 * i] = static_cast<unsigned char>(s & 0xFF);
        p[2 * i + 1] = static_cast<unsigned char>((s >> 8) & 0xFF);
    }
    wave.SetBuffer(p, frames, false);
    if (!wave.Resample(1, outRate))
        fail("conversion failed: " + wave.GetLastError());

    double sig = 0, err = 0;
    const unsigned char* q = wave.GetBuffer();
    // Leave out the first and last 0.1 s, where the filter meets the edges.
    for (quint32 i = outRate / 10; i + outRate / 10 < wave.GetNumSamples(); ++i)
    {
        const int raw = q[3 * i] | (q[3 * i + 1] << 8) | (q[3 * i + 2] << 16);
        const double got = double((raw ^ 0x800000) - 0x800000) / 256.0;
        const double ideal = amp * std::sin(2 * M_PI * 1000.0 * i / outRate);
        sig += ideal * ideal;
        err += (got - ideal) * (got - ideal);
    }
    return 10.0 * std::log10(sig / err);
}

// A 24-bit 48 kHz loop of whole 1 kHz cycles at -1 dBFS to the pedal's rate
// and back, the conversion alone, against the ideal sine, edges included.
double snr_db_24()
{
    const double amp = std::pow(10.0, -1.0 / 20.0);
    const quint32 rate = 48000, frames = 10 * rate;
    CWave wave;
    wave.BuildFormat(1, rate, 24);
    unsigned char* p = new unsigned char[frames * 3];
    for (quint32 i = 0; i < frames; ++i)
    {
        const qint32 s =
            qint32(std::lround(amp * 8388607 * std::sin(2 * M_PI * 1000.0 * i / rate)));
        p[3 * i] = static_cast<unsigned char>(s & 0xFF);
        p[3 * i + 1] = static_cast<unsigned char>((s >> 8) & 0xFF);
        p[3 * i + 2] = static_cast<unsigned char>((s >> 16) & 0xFF);
    }
    wave.SetBuffer(p, frames, false);
    QString error;
    if (!CSongConvert::convert(wave, 1, 46875, error) ||
        !CSongConvert::convert(wave, 1, rate, error))
        fail("conversion failed: " + error);
    double sig = 0, err = 0;
    const unsigned char* q = wave.GetBuffer();
    for (quint32 i = 0; i < wave.GetNumSamples(); ++i)
    {
        const int raw = q[3 * i] | (q[3 * i + 1] << 8) | (q[3 * i + 2] << 16);
        const double got = double((raw ^ 0x800000) - 0x800000) / 8388608.0;
        const double ideal = amp * std::sin(2 * M_PI * 1000.0 * i / rate);
        sig += ideal * ideal;
        err += (got - ideal) * (got - ideal);
    }
    return 10.0 * std::log10(sig / err);
}

// Processor time of the FLAC export over the WAV export of one song, best
// of three each, alternating, the song loaded once beforehand.
double flac_export_ratio(const QString& in, const QString& folder, double& wavCpu, double& flacCpu)
{
    CWave song;
    if (!song.Load(in))
        return 0;
    const SSongFormat format = {song.GetFormat().nChannels, song.GetFormat().nSamplesPerSec, 0};
    wavCpu = flacCpu = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        for (const EExportFormat f : {EXPORT_WAV, EXPORT_FLAC})
        {
            QFile out(folder + "/lossless." + ExportFormat::suffix(f));
            QString error;
            const double cpu = cpu_seconds(RUSAGE_SELF);
            if (!out.open(QIODevice::WriteOnly) ||
                !ExportFormat::write_song(song.GetBuffer(), song.GetBufferLength(), format, f, out,
                                          error, folder))
                std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
            out.close();
            double& best = f == EXPORT_WAV ? wavCpu : flacCpu;
            best = std::min(best, cpu_seconds(RUSAGE_SELF) - cpu);
            out.remove();
        }
    }
    return flacCpu / wavCpu;
}

long vm_rss_kb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

long vm_hwm_kb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs one conversion in a fresh copy of this program; its peak in MB.
double child_peak_mb(const QString& in, const QString& out, quint16 channels, quint32 rate)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--peak"), in, out, QString::number(channels), QString::number(rate)});
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail("the measured conversion failed: " + QString::fromLocal8Bit(p.readAllStandardError()));
    return p.readAllStandardOutput().trimmed().toDouble() / 1024.0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("--peak"))
    {
        // The rise of the peak above what was resident before the work.
        const long before = vm_rss_kb("VmRSS:");
        ours(args[2], args[3], quint16(args[4].toUInt()), args[5].toUInt());
        std::printf("%ld\n", vm_hwm_kb() - before);
        return 0;
    }

    QTemporaryDir dir;
    const QString importIn = dir.filePath("import_in.wav");
    const QString importOut = dir.filePath("import_out.wav");
    const QString exportIn = dir.filePath("export_in.wav");
    const QString exportOut = dir.filePath("export_out.wav");
    const QString soxOut = dir.filePath("sox_out.wav");

    write_input(importIn, 2, 44100, 16);
    STimes importOurs{}, importSox{}, exportOurs{}, exportSox{};
    const double importRatio = ratio(
        "import_convert", importIn, importOut, 1, 46875,
        {importIn, "-b", "24", soxOut, "remix", "1", "rate", "-h", "46875"}, importOurs, importSox);
    std::printf("import_convert_vs_sox = %.2f ratio\n", importRatio);
    std::fflush(stdout);
    // The longest ORBIT DUO song (10 min of stereo at 46875 Hz) from a
    // 44.1 kHz file: the peak's rise over the song's size.
    const double importPeak = child_peak_mb(importIn, importOut, 2, 46875);
    const double importSong = (QFile(importOut).size() - 46) / 1048576.0;
    std::printf("import_peak_mb = %.0f MB\n", importPeak);
    std::printf("import_peak_rss_ratio = %.2f ratio (song %.0f MB)\n", importPeak / importSong,
                importSong);
    std::fflush(stdout);
    QFile::remove(importIn);
    QFile::remove(importOut);

    write_input(exportIn, 2, 46875, 24);
    const double exportRatio =
        ratio("export_convert", exportIn, exportOut, 2, 48000,
              {exportIn, soxOut, "rate", "-h", "48000"}, exportOurs, exportSox);
    std::printf("export_convert_vs_sox = %.2f ratio\n", exportRatio);
    std::printf("convert_wall_vs_sox = %.2f ratio (both roads)\n",
                (importOurs.wall + exportOurs.wall) / (importSox.wall + exportSox.wall));
    std::fflush(stdout);
    // The song is held once (read from the file here, from the pedal in the
    // window); the 48 kHz file is written as it is converted.
    double wavCpu = 0, flacCpu = 0;
    const double flacRatio = flac_export_ratio(exportIn, dir.path(), wavCpu, flacCpu);
    std::printf("flac_export_cpu_s = %.2f s\nwav_export_cpu_s = %.2f s\n", flacCpu, wavCpu);
    std::printf("flac_export_cpu_ratio = %.2f ratio\n", flacRatio);
    std::fflush(stdout);
    const double exportPeak = child_peak_mb(exportIn, exportOut, 2, 48000);
    std::printf("export_convert_peak_mb = %.0f MB\n", exportPeak);
    std::printf("export_convert_peak_vs_song = %.2f ratio\n",
                exportPeak / ((QFile(exportIn).size() - 46) / 1048576.0));
    QFile::remove(exportIn);
    QFile::remove(exportOut);
    QFile::remove(soxOut);

    std::printf("convert_snr_db_24 = %.1f dB\n", snr_db_24());
    std::printf("convert_snr_db = %.1f dB\n", snr_db());
    return 0;
}
