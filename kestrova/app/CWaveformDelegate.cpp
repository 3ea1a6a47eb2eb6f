/*
 * Paints a row in layers. A row without an outline goes straight to the base class; otherwise the
 * style draws the panel, WaveformPaint draws the outline over it, and the style draws the item
 * once more with its panel held back. The later steps edit a local copy of the style option, so
 * their order matters.
 */
#include "app/CWaveformDelegate.h"

#include "app/WaveformPaint.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

void CWaveformDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const QVariant data = index.data(kPeaksRole);
    if (!data.canConvert<SPeakSummary>())
    {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const SPeakSummary peaks = data.value<SPeakSummary>();
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // The row's panel first, then the outline, then the icon and text
    // without the panel (which would cover the outline).
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    QColor ink = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    ink.setAlphaF(kInkAlpha);
    // Only the left edge and width come from the text area; a row at y 40 and 20 high gives a band
    // from 41, 18 high.
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The row's full height: a flat band would read as struck-out text.
    WaveformPaint::draw_cached(
        *painter, QRect(text.left(), opt.rect.top() + 1, text.width(), opt.rect.height() - 2),
        peaks, ink);

    // The selected state is cleared next, so the highlighted colour has to move into Text first,
    // or selected text would lose its contrast.
    if (selected)
        opt.palette.setColor(group, QPalette::Text,
                             opt.palette.color(group, QPalette::HighlightedText));
    opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver);
    opt.backgroundBrush = Qt::NoBrush;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}
