// The import dialog with a ten-minute stereo file: the time from opening
// to both waveforms drawn (the file read and converted on the worker), and
// the time to redraw the shaped loop after an option changes (every step on).
//   import_dialog_open_10min_ms = ... ms
//   import_dialog_reshape_10min_ms = ... ms
#include "app/CImportDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
void put(std::vector<char>& b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(char((v >> (8 * i)) & 0xFF));
}

// 16-bit stereo at 48 kHz, written in pieces.
bool write_wav(const QString& path, quint32 frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> b = {'R', 'I', 'F', 'F'};
    put(b, 36 + frames * 4, 4);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        b.push_back(c);
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 2, 2);
    put(b, 48000, 4);
    put(b, 192000, 4);
    put(b, 4, 2);
    put(b, 16, 2);
    for (char c : {'d', 'a', 't', 'a'})
        b.push_back(c);
    put(b, frames * 4, 4);
    for (quint32 i = 0; i < frames; ++i)
    {
        const double t = i / 48000.0;
        const double env = std::exp(-std::fmod(t, 0.5) / 0.1);
        put(b, quint16(qint16(20000 * env * std::sin(2 * M_PI * 220 * t))), 2);
        put(b, quint16(qint16(15000 * env * std::sin(2 * M_PI * 330 * t))), 2);
        if (b.size() > (1 << 20))
        {
            f.write(b.data(), qint64(b.size()));
            b.clear();
        }
    }
    return f.write(b.data(), qint64(b.size())) == qint64(b.size());
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("ten_minutes.wav");
    if (!dir.isValid() || !write_wav(path, 48000 * 600))
        return 1;
    // A stereo pedal's format: 46875 Hz, store frames of 64 frames.
    const SSongFormat format{2, 46875, 64 * 6};
    QElapsedTimer timer;
    timer.start();
    CImportDialog dialog(path, format, 0);
    if (!dialog.wait_until_drawn(600000))
        return 1;
    std::printf("import_dialog_open_10min_ms = %lld ms\n", qint64(timer.elapsed()));

    SShapingOptions o;
    o.trim = true;
    o.trim_db = -50;
    o.gain = SHAPING_GAIN_LOUDNESS;
    o.gain_level = -16;
    o.fade_in_ms = o.fade_out_ms = 10;
    o.seam_ms = 20;
    o.channels = SHAPING_CHANNELS_BOTH;
    o.bpm = 120;
    o.bars = 300;
    timer.restart();
    dialog.set_options(o);
    if (!dialog.wait_until_drawn(600000))
        return 1;
    std::printf("import_dialog_reshape_10min_ms = %lld ms\n", qint64(timer.elapsed()));
    return 0;
}
