/*
 * Each channel becomes one closed polygon: its highs from left to right, then its lows back from
 * right to left, filled with the ink. The cached route runs the same drawing once into a
 * transparent pixmap and afterwards only copies that pixmap while Qt's cache still holds it. The
 * stream operators carry a summary as one byte array, and registering them with Qt lets a QVariant
 * holding a summary be streamed too.
 */
#include "app/WaveformPaint.h"

#include <QDataStream>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

void WaveformPaint::draw(QPainter& painter, const QRectF& rect, const SPeakSummary& peaks,
                         const QColor& ink)
{
    // A summary is drawn only if it holds a low and a high for each bucket of each channel: 2
    // channels of 100 buckets need 400 values.
    if (peaks.is_empty() || rect.width() < 1 || rect.height() < 1 ||
        peaks.peaks.size() != int(peaks.channels) * peaks.buckets * 2)
        return;
    // Two columns per device-independent pixel at most: finer is lost in
    // the antialiasing, coarser looks blocky on a high-density screen.
    const int columns = std::max(1, std::min(peaks.buckets, int(std::ceil(rect.width() * 2))));
    const double laneHeight = rect.height() / peaks.channels;
    const double step = rect.width() / columns;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    QPolygonF outline;
    outline.reserve(2 * columns + 2);
    for (unsigned c = 0; c < peaks.channels; ++c)
    {
        const double mid = rect.top() + laneHeight * (c + 0.5);
        const double half = laneHeight / 2;
        outline.clear();
        QVector<QPointF> lows;
        lows.reserve(columns);
        for (int k = 0; k < columns; ++k)
        {
            // The buckets are shared out without gaps or overlaps: 5 buckets in 2 columns give 0
            // to 2 and 2 to 5, the end excluded. The product is taken in 64 bits so that it cannot
            // overflow an int.
            const int from = int(qint64(k) * peaks.buckets / columns);
            const int to = std::max(from + 1, int(qint64(k + 1) * peaks.buckets / columns));
            int lo = 127, hi = -128;
            for (int b = from; b < to; ++b)
            {
                lo = std::min<int>(lo, peaks.low(c, b));
                hi = std::max<int>(hi, peaks.high(c, b));
            }
            // [lo / 128, (hi + 1) / 128) holds every sample: a silent
            // stretch still shows as a hairline at the centre.
            const double x0 = rect.left() + step * k;
            const double top = mid - half * (hi + 1) / 128.0;
            const double bottom = mid - half * lo / 128.0;
            outline << QPointF(x0, top) << QPointF(x0 + step, top);
            lows << QPointF(x0 + step, bottom) << QPointF(x0, bottom);
        }
        // Each column stored its right corner before its left one, so walking the pairs backwards
        // keeps the outline from crossing itself.
        for (int k = lows.size() - 2; k >= 0; k -= 2)
            outline << lows[k] << lows[k + 1];
        painter.drawPolygon(outline);
    }
    painter.restore();
}

void WaveformPaint::draw_cached(QPainter& painter, const QRect& rect, const SPeakSummary& peaks,
                                const QColor& ink)
{
    if (peaks.is_empty() || rect.width() < 1 || rect.height() < 1)
        return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The position is left out of the key because the pixmap is drawn at its own origin, so equal
    // outlines in different places share one entry.
    const QString key = QStringLiteral("kestrova-peaks/%1/%2/%3x%4/%5/%6")
                            .arg(qHash(peaks.peaks))
                            .arg(peaks.frames)
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(ink.rgba())
                            .arg(scale);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap))
    {
        // Sized in device pixels: 100 x 20 at scale 1.5 gives 150 x 30. The ratio set next lets
        // draw keep working in the 100 x 20 coordinates.
        pixmap = QPixmap(
            QSize(int(std::ceil(rect.width() * scale)), int(std::ceil(rect.height() * scale))));
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        draw(p, QRectF(0, 0, rect.width(), rect.height()), peaks, ink);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(rect.topLeft(), pixmap);
}

void WaveformPaint::register_types()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 has to be given the stream operators explicitly; Qt 6 finds them itself when the type
    // is registered.
    qRegisterMetaTypeStreamOperators<SPeakSummary>("SPeakSummary");
#else
    qRegisterMetaType<SPeakSummary>();
#endif
}

QDataStream& operator<<(QDataStream& out, const SPeakSummary& peaks)
{
    return out << PeakSummary::to_bytes(peaks);
}

QDataStream& operator>>(QDataStream& in, SPeakSummary& peaks)
{
    QByteArray bytes;
    in >> bytes;
    peaks = SPeakSummary();
    // Cleared again on failure, so nothing a failed parse may have stored is left in the result.
    if (!PeakSummary::from_bytes(bytes.constData(), size_t(bytes.size()), peaks))
        peaks = SPeakSummary();
    return in;
}
