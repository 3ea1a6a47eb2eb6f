// The window's song commands at full size: the largest ORBIT DUO song
// imported from a WAV file and exported back to one (no link delay), the
// export's peak memory, and a one-minute mono import through the full-speed
// link model compared with the least time that link allows.
//
// The virtual pedal lives in this process, so its flash counts towards the
// resident memory; the export's figure is the rise of the peak above what was
// resident just before the export (the pedal's flash included there).
#include "app/KestrovaQT.h"
#include "device/ModelInfo.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPushButton>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

void put16(std::vector<char>& b, quint16 v)
{
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
}

void put32(std::vector<char>& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// A 24-bit PCM WAV of a slowly sweeping tone (one sine per channel), written
// in pieces so the file never has to be held in memory.
bool write_wav(const QString& path, quint16 channels, quint32 rate, quint32 frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const quint16 align = quint16(channels * 3);
    const quint32 dataSize = frames * align;
    std::vector<char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + dataSize);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, 24);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataSize);
    f.write(b.data(), qint64(b.size()));

    const quint32 piece = 1 << 16;
    for (quint32 start = 0; start < frames; start += piece)
    {
        b.clear();
        const quint32 end = qMin(frames, start + piece);
        for (quint32 i = start; i < end; ++i)
        {
            for (quint16 c = 0; c < channels; ++c)
            {
                const double t = double(i) / rate;
                const double v = 0.4 * std::sin(2 * M_PI * (220.0 * (c + 1) + t) * t);
                const qint32 x = qint32(std::lround(v * 8388607));
                b.push_back(char(x & 0xFF));
                b.push_back(char((x >> 8) & 0xFF));
                b.push_back(char((x >> 16) & 0xFF));
            }
        }
        if (f.write(b.data(), qint64(b.size())) != qint64(b.size()))
            return false;
    }
    return true;
}

// A 24-bit mono loop of whole 1 kHz cycles at -1 dBFS.
bool write_sine(const QString& path, quint32 rate, quint32 frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + frames * 3);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, rate);
    put32(b, rate * 3);
    put16(b, 3);
    put16(b, 24);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, frames * 3);
    const double amp = std::pow(10.0, -1.0 / 20.0) * 8388607;
    for (quint32 i = 0; i < frames; ++i)
    {
        const qint32 x = qint32(std::lround(amp * std::sin(2 * M_PI * 1000.0 * i / rate)));
        b.push_back(char(x & 0xFF));
        b.push_back(char((x >> 8) & 0xFF));
        b.push_back(char((x >> 16) & 0xFF));
    }
    return f.write(b.data(), qint64(b.size())) == qint64(b.size());
}

// The samples of an exported mono file (our own 46-byte header).
std::vector<double> exported_samples(const QString& path)
{
    QFile f(path);
    std::vector<double> x;
    if (!f.open(QIODevice::ReadOnly))
        return x;
    const QByteArray all = f.readAll();
    for (int i = 46; i + 2 < all.size(); i += 3)
    {
        const quint32 u = quint32(quint8(all[i])) | quint32(quint8(all[i + 1])) << 8 |
                          quint32(quint8(all[i + 2])) << 16;
        x.push_back(double(qint32(u << 8) >> 8));
    }
    return x;
}

// Largest second difference within 64 samples of the seam (the loop taken
// as a cycle) over the largest elsewhere, in dB.
double seam_click_db(const std::vector<double>& x)
{
    const qint64 n = qint64(x.size());
    auto at = [&](qint64 i) { return x[size_t((i % n + n) % n)]; };
    double seam = 0, rest = 0;
    for (qint64 i = 0; i < n; ++i)
    {
        const double d2 = std::fabs(at(i - 1) - 2 * at(i) + at(i + 1));
        if (i < 64 || i >= n - 64)
            seam = std::max(seam, d2);
        else
            rest = std::max(rest, d2);
    }
    return 20 * std::log10(seam / rest);
}

long status_kb(const char* field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts a new peak (Linux: clear_refs 5 resets VmHWM to the current RSS).
bool reset_peak()
{
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

struct SRig
{
    explicit SRig(unsigned int model) : pedal(SVirtualPedalConfig::for_model(model))
    {
        CMidiBackend::set_instance(&midi);
        midi.plug(&pedal);
        window.reset(new KestrovaQT);
    }
    ~SRig()
    {
        window.reset();
        midi.unplug(&pedal);
        CMidiBackend::set_instance(nullptr);
    }

    // Runs one command on slot 0; true when it reported success.
    bool run(QPushButton* button, const QString& file, CScriptedPrompt& prompt, double& seconds)
    {
        prompt.clear();
        prompt.answer_yes();
        prompt.answer_file(file);
        window->form().m_lstSong->setCurrentRow(0);
        QElapsedTimer t;
        t.start();
        button->click();
        seconds = t.nsecsElapsed() / 1e9;
        const QStringList texts = prompt.texts();
        if (texts.isEmpty() || texts.last() != "Successful !")
        {
            std::fprintf(stderr, "command failed: %s\n", qPrintable(texts.join(" | ")));
            return false;
        }
        return true;
    }

    CVirtualMidiSystem midi;
    CVirtualPedal pedal;
    std::unique_ptr<KestrovaQT> window;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules("*.debug=false");
    QTemporaryDir dir;
    CSettings::set_file_path(dir.filePath("Config.ini"));
    CScriptedPrompt prompt;
    CPrompt::set_instance(&prompt);

    {
        // The largest song: 650 blocks of 64 pages of 4092 bytes, stereo
        // 24-bit frames at 46875 Hz; the source is a 48000 Hz file whose
        // conversion just fits.
        const quint32 maxSongFrames = 170227200u / 6;
        const quint32 sourceFrames = quint32(double(maxSongFrames) * 48000 / 46875) - 1;
        const QString in = dir.filePath("largest.wav");
        const QString out = dir.filePath("exported.wav");
        if (!write_wav(in, 2, 48000, sourceFrames))
            return 1;

        SRig rig(10006);
        double importS = 0;
        if (!rig.run(rig.window->form().m_btnDownload, in, prompt, importS))
            return 1;
        QFile::remove(in);
        std::printf("import_max_song_s = %.2f s\n", importS);
        std::fflush(stdout);

        const long before = status_kb("VmRSS:");
        const bool peakReset = reset_peak();

        double exportS = 0;
        if (!rig.run(rig.window->form().m_btnUpload, out, prompt, exportS))
            return 1;
        const long peak = status_kb("VmHWM:");
        const double song = double(QFileInfo(out).size() - 46) * 46875.0 / 48000.0;
        std::printf("export_max_song_s = %.2f s\n", exportS);
        if (peakReset && before > 0 && peak > 0)
            std::printf("export_peak_rss_ratio = %.2f x (song %.0f MB, peak %.0f MB above the "
                        "%.0f MB resident before)\n",
                        (peak - before) * 1024.0 / song, song / 1e6, (peak - before) / 1024.0,
                        before / 1024.0);
        std::fflush(stdout);
        QFile::remove(out);
    }

    {
        const QString in = dir.filePath("minute.wav");
        if (!write_wav(in, 1, 44100, 60 * 44100))
            return 1;
        SRig rig(10002);
        const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
        rig.pedal.set_link_model(&link);
        rig.pedal.reset_counters();
        double importS = 0;
        if (!rig.run(rig.window->form().m_btnDownload, in, prompt, importS))
            return 1;
        // The minute as the pedal holds it, written in the largest chunks
        // into blocks erased first.
        const SNandFlashConfig& nand = *get_model_info(10002)->nand_config;
        const unsigned long long bytes = 60ull * nand.sample_rate * nand.frame_size;
        const unsigned long long perBlock = nand.pages_per_block * nand.page_data_size;
        const double floorMs =
            link.payload_ms(CVirtualPedal::CMD_WRITE, bytes) +
            link.command_ms(CVirtualPedal::CMD_ERASE, (bytes + perBlock - 1) / perBlock);
        std::printf("import_link_ratio = %.3f x (%.1f s, floor %.1f s)\n", importS * 1000 / floorMs,
                    importS, floorMs / 1000);
    }

    {
        // Import into a slot and export again: 5 s sources whose length
        // leaves parts of a pedal frame from none to nearly one (steps of
        // 0.32 frame at 44.1 kHz, 0.73 at 48 kHz), whole 1 kHz cycles each.
        SRig rig(10002);
        double worstError = 0, worstClick = -1e9;
        for (const quint32 rate : {44100u, 48000u})
        {
            for (quint32 k = 0; k < 8; ++k)
            {
                const quint32 frames = 5 * rate + k * (rate == 48000 ? 48 : 441);
                const QString in = dir.filePath("loop.wav");
                const QString out = dir.filePath("loop_out.wav");
                double seconds = 0;
                if (!write_sine(in, rate, frames) ||
                    !rig.run(rig.window->form().m_btnDownload, in, prompt, seconds) ||
                    !rig.run(rig.window->form().m_btnUpload, out, prompt, seconds))
                    return 1;
                const std::vector<double> x = exported_samples(out);
                worstError = std::max(
                    worstError, std::fabs(double(x.size()) - double(frames) * 48000.0 / rate));
                worstClick = std::max(worstClick, seam_click_db(x));
                QFile::remove(out);
            }
        }
        std::printf("roundtrip_length_error_frames = %.1f frames\n", worstError);
        std::printf("loop_seam_click_db = %.2f dB\n", worstClick);
    }
    CPrompt::set_instance(nullptr);
    return 0;
}
