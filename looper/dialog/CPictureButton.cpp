/*
 * Paints a button from one of four stored pixmaps, picked anew at each repaint from the widget's
 * current state. The array is indexed by the state enum, so both must keep the same size.
 */
#include "dialog/CPictureButton.h"

#include <QPainter>

CPictureButton::CPictureButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void CPictureButton::set_pictures(const QPixmap& normal, const QPixmap& pressed,
                                  const QPixmap& focused, const QPixmap& disabled)
{
    m_pixState[STATE_NORMAL] = normal;
    m_pixState[STATE_PRESSED] = pressed;
    m_pixState[STATE_FOCUSED] = focused;
    m_pixState[STATE_DISABLED] = disabled;
    update();
}

void CPictureButton::size_to_content()
{
    // Without a normal picture the size stays as it is, so set_pictures has to come first.
    if (!m_pixState[STATE_NORMAL].isNull())
        resize(sizeHint());
}

// The order is the priority: a focused button that is held down shows the pressed picture.
CPictureButton::EState CPictureButton::state() const
{
    if (!isEnabled())
        return STATE_DISABLED;
    if (isDown())
        return STATE_PRESSED;
    if (hasFocus())
        return STATE_FOCUSED;
    return STATE_NORMAL;
}

QSize CPictureButton::sizeHint() const
{
    // A picture drawn for a scaled screen covers the same area as a plain one.
    const QPixmap& normal = m_pixState[STATE_NORMAL];
    return normal.isNull() ? QSize(16, 16) : normal.size() / normal.devicePixelRatio();
}

void CPictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& pixmap = m_pixState[state()];
    if (!pixmap.isNull())
        painter.drawPixmap(0, 0, pixmap);
}
