// Draws every picture of Kestrova's main window and the application icon.
//
// The artwork is ours: plain QPainter shapes and gradients, no text and no
// outside images, so the output is the same on every machine with fonts or
// without. Run it (QT_QPA_PLATFORM=offscreen works) with the output folder
// as its only argument; the committed files in Resources/Pictures come from
// here (`cmake --build <dir> --target kestrova_pictures` redraws them).
//
// With --icons <folder> it draws only the application icon, in the sizes of
// the desktop's icon theme (<folder>/<N>x<N>/apps/org.kestrova.Kestrova.png),
// for the Linux install.
//
// Exit code 0 when every file was written, 1 otherwise.
#include <QByteArray>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVector>
#include <QtMath>
#include <cstdio>

namespace
{

// Folder that save and save_ico write into, without a closing slash because both add one. main
// sets it before the first picture is saved, and the icon mode points it at a new folder for each
// size, so it works as a hidden argument of both functions.
QString g_outDir;
// Cleared by a failed write and not set again afterwards. One bad file therefore does not stop the
// rest from being drawn, yet main still returns 1.
bool g_ok = true;
// 2 while the @2x pictures of scaled screens are drawn: the same shapes on
// twice the pixels, so they stay sharp instead of being enlarged.
int g_scale = 1;

// The size is in drawing units, not pixels. With g_scale at 2 a 48 by 48 picture gets 96 by 96
// pixels, and the device pixel ratio makes QPainter double the coordinates, so the drawing
// functions use the same numbers in both passes.
QImage blank(int w, int h)
{
    QImage img(w * g_scale, h * g_scale, QImage::Format_ARGB32);
    img.setDevicePixelRatio(g_scale);
    // A new QImage holds undefined pixels, and the shapes do not cover the corners.
    img.fill(Qt::transparent);
    return img;
}

// "Trash.png" becomes "Trash@2x.png" in the second pass; Qt picks it on
// screens scaled by 1.5 and more.
QString scaled_name(const QString& name)
{
    if (g_scale == 1)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return name.left(dot) + QStringLiteral("@%1x").arg(g_scale) + name.mid(dot);
}

// Writes one picture below g_outDir. A quality of -1 leaves the choice to Qt; the JPEG backgrounds
// pass 92. A failure is reported and kept in g_ok, and the caller simply goes on.
void save(const QImage& img, const QString& name, const char* format, int quality = -1)
{
    const QString path = g_outDir + "/" + scaled_name(name);
    if (!img.save(path, format, quality))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        g_ok = false;
    }
}

// An .ico file with 32-bit images (BMP form, each with its AND mask), so
// the Windows resource compiler and Qt's reader both take it.
void save_ico(const QVector<QImage>& images, const QString& name)
{
    // The file is a 6 byte header, one 16 byte directory entry per image, then the image bodies.
    // The bodies are built before the directory because each entry states its body's size and
    // offset.
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    // QDataStream writes big endian by default, while the fields of an icon file are little
    // endian.
    ds.setByteOrder(QDataStream::LittleEndian);
    ds << quint16(0) << quint16(1) << quint16(images.size());

    QVector<QByteArray> bodies;
    for (const QImage& src : images)
    {
        // The loops below read a scan line as QRgb with plain alpha, so the pixels must be ARGB32;
        // a premultiplied image would come out too dark at its soft edges.
        const QImage img = src.convertToFormat(QImage::Format_ARGB32);
        const int w = img.width();
        const int h = img.height();
        // The mask has one bit a pixel, and its rows are padded to whole 32-bit words: a width of
        // 48 gives (48 + 31) / 32 = 2 words or 8 bytes, a width of 24 gives 4 bytes.
        const int maskStride = ((w + 31) / 32) * 4;
        QByteArray body;
        QDataStream bs(&body, QIODevice::WriteOnly);
        bs.setByteOrder(QDataStream::LittleEndian);
        // The height is doubled because it counts the colour rows and the mask rows together. The
        // image size covers both too: for 48 pixels 48 * 48 * 4 + 8 * 48 = 9600 bytes.
        bs << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32) << quint32(0)
           << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0) << quint32(0)
           << quint32(0);
        // A positive BMP height means that the lowest row is stored first, so both loops run
        // upwards. The bytes of a pixel go out as blue, green, red, alpha.
        for (int y = h - 1; y >= 0; --y)
        {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x)
                bs << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                   << quint8(qAlpha(line[x]));
        }
        // A set mask bit means transparent, and the leftmost pixel is the highest bit: x = 10 sets
        // 0x20 in byte 1. Half transparent edge pixels keep a 0 and rely on their alpha byte.
        for (int y = h - 1; y >= 0; --y)
        {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < w; ++x)
                if (qAlpha(line[x]) == 0)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            // Written raw, because streaming a QByteArray with << would put its length in front
            // and shift what follows.
            bs.writeRawData(row.constData(), row.size());
        }
        bodies.append(body);
    }

    // The first body starts right after the directory. With four images that is 6 + 64 = 70; a 48
    // pixel body takes 40 + 9600 = 9640 bytes, so the second one starts at 9710.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i)
    {
        const int w = images[i].width();
        const int h = images[i].height();
        // Width and height have one byte each, which cannot hold 256; the format uses 0 for that
        // size.
        ds << quint8(w >= 256 ? 0 : w) << quint8(h >= 256 ? 0 : h) << quint8(0) << quint8(0)
           << quint16(1) << quint16(32) << quint32(bodies[i].size()) << quint32(offset);
        offset += bodies[i].size();
    }
    for (const QByteArray& b : bodies)
        ds.writeRawData(b.constData(), b.size());

    // The name is used as given, without scaled_name: an icon holds its sizes inside the one file.
    QFile f(g_outDir + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        g_ok = false;
    }
}

// Turns a colour into its weighted grey and carries the alpha over, since rgb() drops it. (120,
// 240, 170) becomes a grey of 187, and a translucent line stays as translucent as it was.
QColor grey_of(const QColor& c)
{
    const int g = qGray(c.rgb());
    return QColor(g, g, g, c.alpha());
}

// A round glossy disc, the common ground of the big button icons.
void draw_disc(QPainter& p, const QRectF& r, const QColor& base)
{
    // The bright spot sits up and to the left of the middle. For the 44 unit disc at (2, 2) it is
    // at (15.2, 13) with a radius of 33, which reaches the lower right with the darker shades.
    QRadialGradient g(r.center().x() - r.width() * 0.2, r.center().y() - r.height() * 0.25,
                      r.width() * 0.75);
    g.setColorAt(0.0, base.lighter(165));
    g.setColorAt(0.55, base);
    g.setColorAt(1.0, base.darker(160));
    p.setPen(QPen(base.darker(190), 1.2));
    p.setBrush(g);
    p.drawEllipse(r);
    // gloss
    QLinearGradient gl(r.topLeft(), QPointF(r.left(), r.center().y()));
    // The white has faded to nothing at the disc's middle height, which is also where the gloss
    // ellipse ends, so its lower edge does not show.
    gl.setColorAt(0.0, QColor(255, 255, 255, 150));
    gl.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gl);
    p.drawEllipse(QRectF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.05, r.width() * 0.7,
                         r.height() * 0.45));
}

// Both directions share one outline, drawn pointing up; only the disc colour and a half turn of
// the path tell them apart.
QImage arrow_icon(bool up)
{
    QImage img = blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_disc(p, QRectF(2, 2, 44, 44), up ? QColor(46, 150, 70) : QColor(40, 110, 200));
    QPainterPath arrow;
    arrow.moveTo(24, 10);
    arrow.lineTo(37, 24);
    arrow.lineTo(29, 24);
    arrow.lineTo(29, 37);
    arrow.lineTo(19, 37);
    arrow.lineTo(19, 24);
    arrow.lineTo(11, 24);
    arrow.closeSubpath();
    if (!up)
    {
        // Turns the path about the picture's centre; the last call is applied to the points first.
        // The tip (24, 10) lands on (24, 38). Turning the path and not the painter leaves the disc
        // and its gloss upright.
        QTransform t;
        t.translate(24, 24);
        t.rotate(180);
        t.translate(-24, -24);
        arrow = t.map(arrow);
    }
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.5));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(arrow);
    return img;
}

QImage trash_icon()
{
    QImage img = blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body(200, 60, 50);
    // The gradient runs sideways and is lightest at 0.4 of the way, which makes the flat outline
    // look like a round can.
    QLinearGradient g(10, 0, 38, 0);
    g.setColorAt(0.0, body.darker(130));
    g.setColorAt(0.4, body.lighter(135));
    g.setColorAt(1.0, body.darker(150));
    QPainterPath can;
    can.moveTo(11, 15);
    can.lineTo(37, 15);
    can.lineTo(34, 44);
    can.lineTo(14, 44);
    can.closeSubpath();
    p.setPen(QPen(body.darker(200), 1.2));
    p.setBrush(g);
    p.drawPath(can);
    p.setPen(QPen(QColor(255, 255, 255, 170), 2, Qt::SolidLine, Qt::RoundCap));
    for (int x : {18, 24, 30})
        p.drawLine(QPointF(x, 19), QPointF(x + (x - 24) * 0.08, 40));
    // lid and handle
    QLinearGradient lg(0, 8, 0, 14);
    lg.setColorAt(0.0, body.lighter(150));
    lg.setColorAt(1.0, body.darker(120));
    p.setPen(QPen(body.darker(200), 1.2));
    p.setBrush(lg);
    p.drawRoundedRect(QRectF(7, 9, 34, 5), 2, 2);
    // The handle is an outline only; with the lid's brush still set it would be filled.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(body.darker(160), 2.5));
    p.drawRoundedRect(QRectF(19, 4, 10, 6), 2, 2);
    return img;
}

QImage search_icon()
{
    QImage img = blank(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 60, 30), 5, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first, so that the rim of the lens covers its round inner end.
    p.drawLine(QPointF(19.5, 19.5), QPointF(28, 28));
    QRadialGradient lens(11, 10, 12);
    lens.setColorAt(0.0, QColor(230, 245, 255));
    lens.setColorAt(1.0, QColor(120, 180, 230));
    p.setPen(QPen(QColor(60, 70, 90), 3));
    p.setBrush(lens);
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setPen(QPen(QColor(255, 255, 255, 200), 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock. This
    // glint runs from 100 to 170 degrees, at the upper left of the lens.
    p.drawArc(QRectF(7, 7, 10, 10), 100 * 16, 70 * 16);
    return img;
}

QImage refresh_icon()
{
    QImage img = blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_disc(p, QRectF(2, 2, 44, 44), QColor(230, 140, 30));
    const QRectF ring(12, 12, 24, 24);
    p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // The arcs cover 20 to 160 and 200 to 340 degrees. The 40 degree gaps between them leave room
    // for the arrow heads.
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // arrow heads at the ends of both arcs, pointing along the turn
    for (int k = 0; k < 2; ++k)
    {
        // The heads sit where the arcs begin, at 20 and 200 degrees, and point clockwise into the
        // gap. For 20 degrees the arc's end is near (35.3, 19.9) and the point of the head near
        // (37.3, 25.5). The sines are negated because y grows downwards.
        const double a = qDegreesToRadians(20.0 + 180.0 * k);
        const QPointF tip(24 + 12 * qCos(a), 24 - 12 * qSin(a));
        const QPointF dir(qSin(a), qCos(a)); // clockwise tangent
        const QPointF out(qCos(a), -qSin(a));
        QPolygonF head;
        head << tip + dir * 6 << tip - out * 6 << tip + out * 6;
        p.drawPolygon(head);
    }
    return img;
}

QImage wave_icon(bool colour)
{
    QImage img = blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The colours pass through this one function, so the grey picture keeps exactly the shapes of
    // the coloured one.
    auto c = [colour](const QColor& col) { return colour ? col : grey_of(col); };
    QLinearGradient g(0, 4, 0, 44);
    g.setColorAt(0.0, c(QColor(70, 90, 200)));
    g.setColorAt(1.0, c(QColor(30, 40, 110)));
    p.setPen(QPen(c(QColor(20, 25, 70)), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3, 6, 42, 36), 7, 7);
    QPainterPath wave;
    for (int x = 0; x <= 34; ++x)
    {
        // The envelope is 0 at both ends and 1 at x = 17, so the wave starts and ends on the
        // centre line y = 24. Its swing is at most 12 units, which keeps it between 12 and 36,
        // inside the box.
        const double env = qSin(M_PI * x / 34.0);
        const double y = 24 - 12 * env * qSin(x * 0.9) * (0.6 + 0.4 * qCos(x * 0.37));
        if (x == 0)
            wave.moveTo(7 + x, y);
        else
            wave.lineTo(7 + x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c(QColor(120, 240, 170)), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);
    p.setPen(QPen(c(QColor(255, 255, 255, 80)), 1));
    p.drawLine(QPointF(7, 24), QPointF(41, 24));
    return img;
}

QImage firmware_icon(bool colour)
{
    QImage img = blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    auto c = [colour](const QColor& col) { return colour ? col : grey_of(col); };
    // chip with pins
    p.setPen(Qt::NoPen);
    p.setBrush(c(QColor(190, 170, 90)));
    for (int i = 0; i < 5; ++i)
    {
        // The pins start at 11, 17.5, 24, 30.5 and 37 on each side. They reach one unit under the
        // chip body, which is drawn later and hides their inner ends.
        const double t = 11 + i * 6.5;
        p.drawRect(QRectF(t, 3, 3, 6));
        p.drawRect(QRectF(t, 39, 3, 6));
        p.drawRect(QRectF(3, t, 6, 3));
        p.drawRect(QRectF(39, t, 6, 3));
    }
    QLinearGradient g(8, 8, 40, 40);
    g.setColorAt(0.0, c(QColor(80, 80, 90)));
    g.setColorAt(1.0, c(QColor(25, 25, 30)));
    p.setPen(QPen(c(QColor(10, 10, 10)), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(8, 8, 32, 32), 3, 3);
    // a down arrow into the chip
    QPainterPath arrow;
    arrow.moveTo(20, 13);
    arrow.lineTo(28, 13);
    arrow.lineTo(28, 23);
    arrow.lineTo(33, 23);
    arrow.lineTo(24, 34);
    arrow.lineTo(15, 23);
    arrow.lineTo(20, 23);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c(QColor(90, 210, 90)));
    p.drawPath(arrow);
    return img;
}

// An eighth note on a round ground; an empty slot shows it faint and hollow.
QImage tone_icon(bool filled, int size)
{
    QImage img = blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 32 unit grid and scaled to the wanted size.
    p.scale(size / 32.0, size / 32.0);
    const QColor ground = filled ? QColor(60, 130, 220) : QColor(175, 180, 190);
    QRadialGradient g(12, 10, 20);
    g.setColorAt(0.0, ground.lighter(150));
    g.setColorAt(1.0, ground.darker(130));
    p.setPen(QPen(ground.darker(170), 1));
    p.setBrush(filled ? QBrush(g) : QBrush(QColor(235, 237, 240, 200)));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    const QColor note = filled ? Qt::white : QColor(140, 145, 155);
    p.setPen(QPen(note, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18.5, 22), QPointF(18.5, 7));
    QPainterPath flag;
    flag.moveTo(18.5, 7);
    flag.cubicTo(20, 11, 25, 11, 24, 16);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flag);
    p.setPen(QPen(note, 1.6));
    p.setBrush(filled ? QBrush(note) : QBrush(Qt::NoBrush));
    // The note head is drawn as a tilted ellipse around a moved origin. The painter stays moved
    // and turned after this, so anything added to the icon belongs above.
    p.translate(14.5, 22.5);
    p.rotate(-25);
    p.drawEllipse(QRectF(-4.5, -3.2, 9, 6.4));
    return img;
}

// Backgrounds: quiet gradients with soft sound-wave lines, light enough
// for black text and list rows drawn on top.
QImage background(int w, int h, const QColor& top, const QColor& bottom, const QColor& line,
                  int seed)
{
    // Not made with blank: the picture is opaque, as JPEG has no alpha, and its size in pixels
    // does not depend on g_scale.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w * 0.3, h);
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, bottom);
    p.fillRect(img.rect(), g);
    for (int k = 0; k < 6; ++k)
    {
        QPainterPath path;
        // The six waves are centred from 0.55 to 0.90 of the height. The seed only shifts which
        // swing, length and phase each one gets; nothing is random, so the same seed gives the
        // same waves.
        const double base = h * (0.55 + 0.07 * k);
        const double amp = h * (0.03 + 0.012 * ((k + seed) % 4));
        const double freq = 2 * M_PI / (w * (0.45 + 0.1 * ((k * 3 + seed) % 5)));
        // The step of 4 needs a width that is a multiple of 4, as 676 and 704 are, for the line to
        // reach the right edge.
        for (int x = 0; x <= w; x += 4)
        {
            const double y = base + amp * qSin(x * freq + k * 0.8 + seed);
            if (x == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        QColor c = line;
        c.setAlpha(28 + 10 * (k % 3));
        p.setPen(QPen(c, 1.5 + (k % 2)));
        p.drawPath(path);
    }
    // The glow sits at the upper right. The top colour decides its strength: (236, 242, 250) has a
    // lightness of 243 and takes alpha 70, (44, 50, 62) has 53 and takes 22.
    QRadialGradient glow(w * 0.8, h * 0.1, w * 0.6);
    // A dark picture takes a fainter glow, or light text would fade on it.
    glow.setColorAt(0.0, QColor(255, 255, 255, top.lightness() < 128 ? 22 : 70));
    // Past its radius a gradient keeps its last colour, here a clear one, so the rest of the
    // picture is unchanged.
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(img.rect(), glow);
    return img;
}

// The application icon: a looper pedal seen from above.
QImage app_icon(int size)
{
    // The shapes use a 48 unit grid and are drawn afresh for each size rather than shrunk from a
    // large picture.
    QImage img = blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    QLinearGradient body(0, 4, 0, 46);
    body.setColorAt(0.0, QColor(235, 80, 60));
    body.setColorAt(1.0, QColor(140, 25, 20));
    p.setPen(QPen(QColor(80, 10, 10), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(6, 3, 36, 42), 6, 6);
    // loop ring
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 230, 120), 3.5, Qt::SolidLine, Qt::RoundCap));
    // The ring runs from 60 degrees round to 360, and the open part at the upper right makes room
    // for the arrow head.
    p.drawArc(QRectF(14, 8, 20, 20), 60 * 16, 300 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 120));
    QPolygonF head;
    head << QPointF(29.5, 5.5) << QPointF(32, 13.5) << QPointF(24.5, 11);
    p.drawPolygon(head);
    // footswitch
    QRadialGradient sw(22, 35, 7);
    sw.setColorAt(0.0, QColor(245, 245, 245));
    sw.setColorAt(1.0, QColor(120, 120, 125));
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(sw);
    p.drawEllipse(QRectF(17, 31, 14, 10));
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication removes the options it knows, such as -platform, from argc and argv, so the
    // arguments are counted only after it.
    QGuiApplication app(argc, argv);
    const bool iconsOnly = argc == 3 && QByteArray(argv[1]) == "--icons";
    if (argc != 2 && !iconsOnly)
    {
        std::fprintf(stderr, "usage: draw_pictures [--icons] <output folder>\n");
        return 1;
    }
    g_outDir = QString::fromLocal8Bit(argv[argc - 1]);
    if (iconsOnly)
    {
        const QString root = g_outDir;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
        {
            // Both %2 take the size, so 48 gives "<folder>/48x48/apps". save picks the folder up
            // from g_outDir, and g_scale is still 1 here, so the file name gets no "@2x".
            g_outDir = QString("%1/%2x%2/apps").arg(root).arg(size);
            if (!QDir().mkpath(g_outDir))
                g_ok = false;
            else
                save(app_icon(size), "org.kestrova.Kestrova.png", "PNG");
        }
        return g_ok ? 0 : 1;
    }
    if (!QDir().mkpath(g_outDir))
    {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // The global itself is the loop variable, as blank and scaled_name read it. Each picture is
    // thus drawn and saved twice, once plain and once as "@2x".
    for (g_scale = 1; g_scale <= 2; ++g_scale)
    {
        save(wave_icon(false), "ChangeWav - Gray.png", "PNG");
        save(wave_icon(true), "ChangeWav.png", "PNG");
        save(arrow_icon(true), "Arrow2 Up.png", "PNG");
        save(arrow_icon(false), "Arrow2 Down.png", "PNG");
        save(trash_icon(), "Trash.png", "PNG");
        save(search_icon(), "Search-Small.png", "PNG");
        save(refresh_icon(), "Refresh.png", "PNG");
        save(firmware_icon(false), "UpdateFirmware - Gray.png", "PNG");
        save(firmware_icon(true), "UpdateFirmware.png", "PNG");
    }
    // The loop leaves g_scale at 3. Without this reset the icons would be made three times too
    // large and Kestrova.png would get a suffix.
    g_scale = 1;
    save_ico({tone_icon(true, 32)}, "tone.ico");
    save_ico({tone_icon(false, 32)}, "toneNone.ico");
    save(background(676, 536, QColor(236, 242, 250), QColor(196, 212, 232), QColor(40, 80, 160), 1),
         "Bg1.jpg", "JPEG", 92);
    save(background(704, 595, QColor(222, 226, 234), QColor(160, 170, 190), QColor(30, 40, 70), 2),
         "Bg2.jpg", "JPEG", 92);
    save(background(676, 536, QColor(240, 244, 236), QColor(205, 222, 200), QColor(50, 120, 60), 3),
         "Bg3.jpg", "JPEG", 92);
    // The same waves for a dark desktop, dark enough for light text.
    save(background(676, 536, QColor(44, 50, 62), QColor(26, 32, 44), QColor(120, 160, 230), 1),
         "Bg1-dark.jpg", "JPEG", 92);
    save(background(704, 595, QColor(40, 42, 48), QColor(22, 24, 30), QColor(150, 160, 190), 2),
         "Bg2-dark.jpg", "JPEG", 92);
    save(background(676, 536, QColor(42, 52, 44), QColor(24, 34, 26), QColor(120, 200, 130), 3),
         "Bg3-dark.jpg", "JPEG", 92);
    // Each size is drawn on its own, so the small ones stay crisp.
    save_ico({app_icon(48), app_icon(32), app_icon(24), app_icon(16)}, "Kestrova.ico");
    save(app_icon(48), "Kestrova.png", "PNG");
    return g_ok ? 0 : 1;
}
