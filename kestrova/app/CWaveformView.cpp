/*
 * Keeps an outline, a loop and a cursor as plain state: the setters store and ask for a repaint,
 * and paintEvent draws everything from that state, back to front. Loop marks and cursor share
 * x_of, so they keep in step when the widget is resized.
 */
#include "app/CWaveformView.h"

#include "app/WaveformPaint.h"

#include <QPainter>

CWaveformView::CWaveformView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle before its
    // early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CWaveformView::set_peaks(const SPeakSummary& peaks, const QString& text)
{
    m_peaks = peaks;
    m_strText = text;
    update();
}

void CWaveformView::set_loop(quint64 start, quint64 end)
{
    m_uLoopStart = start;
    m_uLoopEnd = end;
    update();
}

void CWaveformView::set_cursor(qint64 frame)
{
    m_iCursor = frame;
    update();
}

double CWaveformView::x_of(quint64 frame) const
{
    if (m_peaks.frames == 0)
        return 0;
    // Frames past the end land on the right edge: with 48000 frames over 560 pixels, frame 12000
    // gives 140 and frame 60000 gives 560.
    return double(qMin(frame, m_peaks.frames)) * width() / double(m_peaks.frames);
}

void CWaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRectF all(rect());
    painter.fillRect(rect(), pal.color(QPalette::Base));
    if (m_peaks.is_empty())
    {
        painter.setPen(pal.color(QPalette::Disabled, QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_strText);
        return;
    }
    QColor ink = pal.color(QPalette::Text);
    ink.setAlphaF(0.8);
    WaveformPaint::draw(painter, all.adjusted(0, 2, 0, -2), m_peaks, ink);

    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_uLoopEnd > m_uLoopStart)
    {
        // What the loop leaves out is veiled in the base colour.
        QColor veil = pal.color(QPalette::Base);
        veil.setAlphaF(0.7);
        const double a = x_of(m_uLoopStart);
        const double b = x_of(m_uLoopEnd);
        painter.fillRect(QRectF(0, 0, a, height()), veil);
        painter.fillRect(QRectF(b, 0, width() - b, height()), veil);
        QPen mark(pal.color(QPalette::Highlight), 2);
        painter.setPen(mark);
        painter.drawLine(QPointF(a, 0), QPointF(a, height()));
        painter.drawLine(QPointF(b, 0), QPointF(b, height()));
    }
    // Tested before the cast, since -1 as quint64 would be huge and x_of would clamp it to the
    // right edge.
    if (m_iCursor >= 0)
    {
        const double x = x_of(quint64(m_iCursor));
        painter.setPen(QPen(pal.color(QPalette::Link), 1.5));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
}
