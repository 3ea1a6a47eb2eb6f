// A push button drawn with four pictures: normal, pressed, focused and disabled.
// Owned by its parent widget. Thread: GUI thread.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class CPictureButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum EState
    {
        STATE_NORMAL,
        STATE_PRESSED,
        STATE_FOCUSED,
        STATE_DISABLED
    };

    explicit CPictureButton(QWidget* parent = nullptr);

    void set_pictures(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focused,
                      const QPixmap& disabled);
    // Sizes the button to its normal picture.
    void size_to_content();

    EState state() const;
    const QPixmap& picture(EState state) const { return m_pixState[state]; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixState[4];
};
