// The slot list of 30 used slots drawn offscreen again and again, with the
// songs' waveforms against the same list without them (the same delegate,
// no outlines): the time of one against the other.
//   waveform_list_ms_ratio = with / without
#include "app/CWaveformDelegate.h"
#include "app/WaveformPaint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kSlots = 30;
constexpr int kDraws = 200;
constexpr int kRounds = 5;

SPeakSummary song_outline(int seed)
{
    // A few seconds of a decaying tone at the pedal's rate, mono.
    const quint64 frames = 46875ull * (2 + seed % 7);
    std::vector<float> x(frames);
    for (quint64 i = 0; i < frames; ++i)
        x[i] = float(std::exp(-double(i % 23437) / 9000.0) *
                     std::sin(double(i) * (0.01 + 0.003 * seed)));
    return PeakSummary::from_floats(x.data(), frames, 1);
}

void fill(QListWidget& list, bool withPeaks, const std::vector<SPeakSummary>& outlines)
{
    list.clear();
    QPixmap icon(24, 24);
    icon.fill(Qt::darkBlue);
    for (int i = 0; i < kSlots; ++i)
    {
        auto* item = new QListWidgetItem(
            QIcon(icon),
            QString::asprintf("Song %.3d -- Riff %d -- 0:%02d -- 120 BPM", i + 1, i + 1, 2 + i % 7),
            &list);
        if (withPeaks)
            item->setData(CWaveformDelegate::kPeaksRole, QVariant::fromValue(outlines[size_t(i)]));
    }
}

double draw_ms(QListWidget& list)
{
    QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < kDraws; ++k)
    {
        QPainter painter(&image);
        list.render(&painter);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::vector<SPeakSummary> outlines;
    for (int i = 0; i < kSlots; ++i)
        outlines.push_back(song_outline(i));
    // The window's list: 261 × 461, taller here so every row is drawn.
    QListWidget list;
    list.setItemDelegate(new CWaveformDelegate(&list));
    list.resize(261, 30 * 28);
    list.show();
    QApplication::processEvents();

    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r)
    {
        fill(list, false, outlines);
        const double without = draw_ms(list);
        fill(list, true, outlines);
        const double with = draw_ms(list);
        ratios.push_back(with / without);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("waveform_list_ms_ratio = %.3f ratio\n", ratios[ratios.size() / 2]);
    return 0;
}
