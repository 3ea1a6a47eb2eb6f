// The slot list's rows with a small waveform: a used slot whose song the
// library keeps an outline of (item data kPeaksRole, an SPeakSummary) gets
// the outline drawn faintly across its text area, under the text, in the
// palette's text colour (highlighted text when selected), so it follows
// light and dark themes. The text and icon are drawn as before; a row
// without an outline is left entirely to QStyledItemDelegate.
//
// Ownership: a child of the view. Thread: GUI thread.
#pragma once

#include <QStyledItemDelegate>

class CWaveformDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kPeaksRole = Qt::UserRole + 40;
    // How much of the ink the outline takes: enough to be seen, little
    // enough that the text over it reads as well as before.
    static constexpr double kInkAlpha = 0.22;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
