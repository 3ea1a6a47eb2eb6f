// A waveform in the import dialog: a song's outline over its whole width,
// optionally the loop's start and end marked (the frames outside the loop
// shaded) and a play cursor. Colours come from the palette, so it follows
// dark themes; drawing is antialiased in device-independent coordinates.
//
// Ownership: a Qt child widget. Thread: GUI thread.
#pragma once

#include "audio/PeakSummary.h"

#include <QString>
#include <QWidget>

class CWaveformView : public QWidget
{
    Q_OBJECT

public:
    explicit CWaveformView(QWidget* parent = nullptr);

    // An empty outline shows text instead (e.g. "Reading the file…").
    void set_peaks(const SPeakSummary& peaks, const QString& text = QString());
    const SPeakSummary& peaks() const { return m_peaks; }
    // Frames [start, end) of the outline's frames are the loop; end 0: no marks.
    void set_loop(quint64 start, quint64 end);
    quint64 loop_start() const { return m_uLoopStart; }
    quint64 loop_end() const { return m_uLoopEnd; }
    // The frame the player is at; negative hides the cursor.
    void set_cursor(qint64 frame);
    qint64 cursor() const { return m_iCursor; }

    QSize sizeHint() const override { return QSize(560, 90); }
    QSize minimumSizeHint() const override { return QSize(160, 48); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    double x_of(quint64 frame) const;

    SPeakSummary m_peaks;
    QString m_strText;
    quint64 m_uLoopStart = 0;
    quint64 m_uLoopEnd = 0;
    qint64 m_iCursor = -1;
};
