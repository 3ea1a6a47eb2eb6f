// Drawing a song's peak outline (SPeakSummary): each channel in a lane of
// its own, the outline filled between its lows and highs, antialiased, in
// device-independent coordinates so it stays sharp at any scale. Used by the
// slot list and the import dialog.
//
// Thread: GUI thread (the pixmap cache is Qt's, shared by the process).
#pragma once

#include "audio/PeakSummary.h"

#include <QColor>
#include <QMetaType>
#include <QRectF>

class QDataStream;
class QPainter;

namespace WaveformPaint
{
// Draws the outline into rect.
void draw(QPainter& painter, const QRectF& rect, const SPeakSummary& peaks, const QColor& ink);
// The same, through a pixmap kept in QPixmapCache for this outline, size,
// colour and scale, so a list repainted again and again draws each outline once.
void draw_cached(QPainter& painter, const QRect& rect, const SPeakSummary& peaks,
                 const QColor& ink);
// Lets a list row holding an outline cross a drag (Qt streams every role of
// a dragged row); call once before such a row is dragged.
void register_types();
} // namespace WaveformPaint

// The outline in its stored form; a damaged stream reads as no outline.
QDataStream& operator<<(QDataStream& out, const SPeakSummary& peaks);
QDataStream& operator>>(QDataStream& in, SPeakSummary& peaks);

Q_DECLARE_METATYPE(SPeakSummary)
