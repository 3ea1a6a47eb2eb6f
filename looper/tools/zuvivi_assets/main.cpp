// Draws Zuvivi's pictures (background, icon, the two transfer buttons in four states),
// deterministically, into the folder given. Run at build time; the outputs are compiled
// into the tool as a Qt resource. Firmware images are never made here: they come signed
// from the folder given with ZUVIVI_FIRMWARE_DIR.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace
{
// Button pictures have the buttons' size in pixels (49 x 52 dialog units).
constexpr int BUTTON_W = 86;
constexpr int BUTTON_H = 98;

bool save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// scale 2 draws the @2x picture of scaled screens: the same shapes on twice the pixels.
QImage background(int scale)
{
    const QRect area(0, 0, 460, 306);
    QImage image(area.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, area.height());
    sky.setColorAt(0, QColor(24, 28, 44));
    sky.setColorAt(1, QColor(58, 40, 70));
    p.fillRect(area, sky);
    // A loop: concentric rings of a waveform around the right half.
    for (int ring = 0; ring < 6; ++ring)
    {
        QPainterPath path;
        const double radius = 60 + ring * 14;
        for (int i = 0; i <= 360; ++i)
        {
            const double a = i * M_PI / 180.0;
            const double r = radius + 5 * std::sin(a * (5 + ring)) * std::cos(a * 2);
            const QPointF pt(330 + r * std::cos(a), 130 + r * std::sin(a));
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        p.setPen(QPen(QColor(120 + ring * 20, 90, 200 - ring * 15, 160), 2));
        p.drawPath(path);
    }
    p.fillRect(QRect(0, 262, 460, 44), QColor(0, 0, 0, 90));
    return image;
}

// dir: +1 arrow up (out of the pedal), -1 arrow down (into the pedal).
QImage button(int dir, const QColor& base, int state, int scale)
{
    QImage image(BUTTON_W * scale, BUTTON_H * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor face = base;
    if (state == 1) // pressed
        face = base.darker(140);
    if (state == 3) // disabled
        face = QColor(110, 110, 110);
    const QRectF body(4, 4, BUTTON_W - 8, BUTTON_H - 8);
    QRadialGradient shine(body.center() - QPointF(10, 18), BUTTON_W);
    shine.setColorAt(0, face.lighter(150));
    shine.setColorAt(1, face);
    p.setPen(QPen(state == 2 ? QColor(255, 230, 120) : face.darker(180), state == 2 ? 4 : 2));
    p.setBrush(shine);
    const double offset = state == 1 ? 2 : 0;
    p.drawRoundedRect(body.translated(offset, offset), 14, 14);

    // The pedal (a box) and an arrow between it and the computer.
    const QColor ink = state == 3 ? QColor(170, 170, 170) : QColor(250, 250, 250);
    p.setPen(QPen(ink, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(24 + offset, 62 + offset, 38, 18));
    QPainterPath arrow;
    const double cx = 43 + offset, top = 18 + offset, bottom = 54 + offset;
    const double tip = dir > 0 ? top : bottom, tail = dir > 0 ? bottom : top;
    arrow.moveTo(cx, tail);
    arrow.lineTo(cx, tip);
    arrow.moveTo(cx - 12, tip + dir * 12);
    arrow.lineTo(cx, tip);
    arrow.lineTo(cx + 12, tip + dir * 12);
    p.drawPath(arrow);
    return image;
}

QImage icon(int size = 32)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setBrush(QColor(120, 90, 200));
    p.setPen(QPen(QColor(250, 250, 250), 2));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.drawArc(QRectF(9, 9, 14, 14), 30 * 16, 300 * 16);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // --icons <folder>: only the program's icon, in the desktop icon theme's
    // sizes (<folder>/<N>x<N>/apps/org.kestrova.Zuvivi.png), for the Linux install.
    if (argc == 3 && QByteArray(argv[1]) == "--icons")
    {
        bool ok = true;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
        {
            const QString dir =
                QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
            ok = ok && QDir().mkpath(dir) && save(icon(size), dir + "/org.kestrova.Zuvivi.png");
        }
        return ok ? 0 : 1;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zuvivi_assets [--icons] <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out))
        return 1;
    bool ok = save(icon(), out + "/icon.png");
    const char* states[] = {"normal", "pressed", "focused", "disabled"};
    for (int scale = 1; scale <= 2; ++scale)
    {
        const QString suffix = scale == 1 ? QString(".png") : QString("@%1x.png").arg(scale);
        ok = ok && save(background(scale), out + "/background" + suffix);
        for (int s = 0; s < 4; ++s)
        {
            ok = ok && save(button(+1, QColor(40, 140, 90), s, scale),
                            out + "/export_" + states[s] + suffix);
            ok = ok && save(button(-1, QColor(50, 100, 170), s, scale),
                            out + "/import_" + states[s] + suffix);
        }
    }
    return ok ? 0 : 1;
}
