// Kestrova's window and Zuvivi's dialog on large and dark screens: run once
// per scale (QT_SCALE_FACTOR, set by ctest) under a virtual X server, each
// program is shown in a light and a dark palette and checked for cut texts,
// controls overlapping or leaving their parent, pictures drawn below the
// screen's pixel ratio, and texts too faint against what lies behind them.
// Pictures of each go to KESTROVA_SCREENSHOTS when it is set.
#include "app/KestrovaQT.h"
#include "app/KestrovaResources.h"
#include "device/LooperModels.h"
#include "dialog/CPictureButton.h"
#include "dialog/CScriptedZuviviPrompt.h"
#include "dialog/CSdkManager_MFCDlg.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual/CVirtualMassStoragePedal.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include <memory>

namespace
{

// Text of 232 on the window colour has a contrast of about 10.9, and the disabled grey of 140
// about 4.0. Both clear the limits in check_contrast(), so a fault in the dark palette points to a
// picture or to a colour set elsewhere.
QPalette dark_palette()
{
    QPalette p;
    const QColor window(45, 47, 52), base(30, 31, 35), text(232, 232, 232);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(42, 110, 190));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Setting a role without a group sets it for all groups, so the disabled colours have to come
    // after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 140, 140));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(140, 140, 140));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(140, 140, 140));
    return p;
}

// Qt's internal child widgets have no object name or one starting with "qt_". Their layout is the
// style's business, so the checks pass over them.
bool ours(const QWidget* w)
{
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

// The class name is needed for parents, which are reported without having passed ours() and may
// have no name.
QString name_of(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them.
double luminance(const QColor& c)
{
    // Turns a gamma-coded channel into linear light. Near black the curve is a straight line: 10
    // of 255 is 0.0392 and is divided by 12.92, while 11 of 255 already takes the power.
    auto channel = [](double v)
    { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The median colour of the picture around a rectangle (its rim), which
// is what the text stands on: the text's own pixels are mostly inside.
QColor ground(const QImage& image, const QRect& r)
{
    QVector<int> lum;
    QVector<QRgb> px;
    // Two pixels outside the rectangle, clipped to the picture. A rectangle wholly outside leaves
    // no pixels, and the result is then an invalid colour.
    const QRect rim = r.adjusted(-2, -2, 2, 2).intersected(image.rect());
    for (int x = rim.left(); x <= rim.right(); ++x)
        for (int y : {rim.top(), rim.bottom()})
            px << image.pixel(x, y);
    for (int y = rim.top(); y <= rim.bottom(); ++y)
        for (int x : {rim.left(), rim.right()})
            px << image.pixel(x, y);
    // Sorted by grey value, the middle entry is a colour that really occurs in the picture. An
    // average would blend in stray pixels of a border or a letter, which barely move the median.
    std::sort(px.begin(), px.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
    return px.isEmpty() ? QColor() : QColor(px[px.size() / 2]);
}

} // namespace

// Each test shows a window, lets check_tree() and check_contrast() add what they find to one list,
// and fails at the end if the list is not empty. One run therefore reports every fault found in a
// row, not just the first.
class TestScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void kestrova_data();
    void kestrova();
    void zuvivi_data();
    void zuvivi();

private:
    void check_tree(QWidget* top, const QString& where);
    void check_contrast(QWidget* top, const QString& where);
    void save(QWidget* top, const QString& name);
    void use_palette(bool dark);

    QTemporaryDir m_dir;
    // Empty when no pictures are wanted; save() then does nothing.
    QString m_strShots;
    // Emptied at the start of each test, so faults of one data row are not charged to the next.
    QStringList m_lstFaults;
};

void TestScreens::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLoggingCategory::setFilterRules("kestrova.*.debug=false\ndefault.debug=false");
    // Settings go into the temporary folder, so those of the person running the test neither
    // affect it nor change.
    CSettings::set_file_path(m_dir.filePath("Config.ini"));
    m_strShots = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
    if (!m_strShots.isEmpty())
        QDir().mkpath(m_strShots);
    // One style for both palettes, so the dark one is drawn as meant.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void TestScreens::cleanupTestCase()
{
    CSettings::set_file_path(QString());
}

void TestScreens::use_palette(bool dark)
{
    // The light case sets the style's own palette explicitly, which undoes a dark row before it
    // and ignores the desktop's colours.
    QApplication::setPalette(dark ? dark_palette() : QApplication::style()->standardPalette());
}

void TestScreens::save(QWidget* top, const QString& name)
{
    if (m_strShots.isEmpty())
        return;
    // The scale is part of the file name, so runs at different scales do not overwrite each other:
    // a ratio of 1.5 gives "-150.png".
    const int percent = qRound(top->devicePixelRatioF() * 100);
    top->grab().save(QStringLiteral("%1/%2-%3.png").arg(m_strShots, name).arg(percent));
}

// Judges each visible named widget twice: first by its kind, whether its text and pictures fit,
// then by its place against its parent and siblings. The window must already be shown, since the
// sizes are read as they stand.
void TestScreens::check_tree(QWidget* top, const QString& where)
{
    const qreal ratio = top->devicePixelRatioF();
    for (QWidget* w : top->findChildren<QWidget*>())
    {
        // Widgets on a tab page that is not in front do not count as visible, so each page needs
        // its own call after it is brought forward.
        if (!w->isVisibleTo(top) || !ours(w))
            continue;
        const QString what = where + QLatin1Char(' ') + name_of(w);
        // The area inside frame and margins, which is what a label has left for its text.
        const QRect inner = w->contentsRect();
        const QFontMetrics fm = w->fontMetrics();
        auto fault = [&](const QString& text)
        { m_lstFaults << what + QStringLiteral(": ") + text; };

        if (auto* label = qobject_cast<QLabel*>(w))
        {
            const QString text = label->text();
            // A wrapping label may be narrower than its text, so its width says nothing about a
            // cut.
            if (!text.isEmpty() && !label->wordWrap())
            {
                // The label's margin is taken on both sides: a text of 100 px with a margin of 2
                // needs 104.
                if (fm.horizontalAdvance(text) + 2 * label->margin() > inner.width())
                    fault(QStringLiteral("'%1' is cut (%2 > %3 px)")
                              .arg(text)
                              .arg(fm.horizontalAdvance(text))
                              .arg(inner.width()));
                if (fm.height() > inner.height())
                    fault(QStringLiteral("'%1' is cut below").arg(text));
            }
        }
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
        {
            // The style's own measure: text, icon, indicator and margins.
            const QSize need = button->sizeHint();
            if (!button->text().isEmpty() &&
                (need.width() > w->width() || need.height() > w->height()))
                fault(QStringLiteral("'%1' needs %2x%3, has %4x%5")
                          .arg(button->text())
                          .arg(need.width())
                          .arg(need.height())
                          .arg(w->width())
                          .arg(w->height()));
            // Icons and drawn pictures as sharp as the screen.
            if (!button->icon().isNull())
            {
                // As the style asks for it when it draws the button.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
                const QPixmap pm = button->icon().pixmap(button->iconSize(), ratio);
#else
                // Qt 5 takes the ratio from the native window, which exists because the window was
                // shown before the check.
                const QPixmap pm = button->icon().pixmap(top->windowHandle(), button->iconSize());
#endif
                // Qt 6 hands out the 1x picture at a ratio between whole
                // ones even when a 2x one is there; what is ours to make
                // sure of then is that a picture with pixels enough exists.
                bool sharpEnough = pm.devicePixelRatio() + 0.01 >= ratio;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
                // Only for ratios such as 1.5: a 20 px icon then needs a held picture at least 30
                // px wide, so a 40 px one passes and a 20 px one is a fault. At whole ratios the
                // pixmap itself has to be sharp.
                if (!sharpEnough && ratio != std::floor(ratio))
                    for (const QSize& held : button->icon().availableSizes())
                        sharpEnough = sharpEnough ||
                                      held.width() + 0.01 >= button->iconSize().width() * ratio;
#endif
                if (!sharpEnough)
                    fault(QStringLiteral("icon drawn at %1x on a %2x screen")
                              .arg(pm.devicePixelRatio())
                              .arg(ratio));
            }
            // Only the picture of the button's present state is checked. The 0.01 allows for
            // rounding in the ratios.
            if (auto* picture = qobject_cast<CPictureButton*>(w))
                if (picture->picture(picture->state()).devicePixelRatio() + 0.01 < ratio)
                    fault(QStringLiteral("picture drawn at %1x on a %2x screen")
                              .arg(picture->picture(picture->state()).devicePixelRatio())
                              .arg(ratio));
        }
        else if (auto* group = qobject_cast<QGroupBox*>(w))
        {
            // Two average characters are added for the space the frame takes beside the title.
            if (fm.horizontalAdvance(group->title()) + 2 * fm.averageCharWidth() > w->width())
                fault(QStringLiteral("title '%1' is cut").arg(group->title()));
        }
        else if (auto* tabs = qobject_cast<QTabWidget*>(w))
        {
            if (tabs->tabBar()->sizeHint().width() > tabs->width())
                fault(QStringLiteral("the tabs' texts are elided"));
        }
        else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
        {
            // Only the height is judged, because a text too wide for an edit box can be scrolled,
            // while one too low is cut.
            if (w->minimumSizeHint().height() > w->height())
                fault(QStringLiteral("text box %1 px high, needs %2")
                          .arg(w->height())
                          .arg(w->minimumSizeHint().height()));
        }

        // Inside its parent, and over no visible sibling of ours.
        if (QWidget* parent = w->parentWidget(); parent && !w->isWindow())
        {
            if (!parent->rect().contains(w->geometry()))
                fault(QStringLiteral("leaves its parent %1").arg(name_of(parent)));
            for (QObject* o : parent->children())
            {
                auto* sibling = qobject_cast<QWidget*>(o);
                // Comparing the pointers lets each pair through from one side only, so an overlap
                // is reported once.
                if (sibling == nullptr || sibling == w || sibling->isWindow() ||
                    !sibling->isVisibleTo(top) || !ours(sibling) || sibling < w)
                    continue;
                // Touching is allowed: a widget at x 0 with width 10 ends at pixel 9 and does not
                // meet its neighbour at x 10.
                if (sibling->geometry().intersects(w->geometry()))
                    fault(QStringLiteral("overlaps %1").arg(name_of(sibling)));
            }
        }
    }
}

void TestScreens::check_contrast(QWidget* top, const QString& where)
{
    // Texts drawn straight on the window's pictures (captions, group
    // titles, check boxes) must stand out from them in either palette.
    const QImage shot = top->grab().toImage();
    // The picture is in device pixels and the widgets' geometry in logical ones; this factor leads
    // from one to the other.
    const qreal ratio = top->devicePixelRatioF();
    for (QWidget* w : top->findChildren<QWidget*>())
    {
        if (!w->isVisibleTo(top) || !ours(w))
            continue;
        QString text;
        QRect area;
        if (auto* label = qobject_cast<QLabel*>(w))
        {
            text = label->text();
            area = w->contentsRect();
        }
        else if (auto* box = qobject_cast<QCheckBox*>(w))
        {
            text = box->text();
            area = w->rect();
        }
        else if (auto* group = qobject_cast<QGroupBox*>(w))
        {
            text = group->title();
            // The title is taken to fill one text line along the top of the box.
            area = QRect(0, 0, w->width(), w->fontMetrics().height());
        }
        // Widgets of other kinds leave the text empty and drop out here, as do labels that show
        // only a picture.
        if (text.trimmed().isEmpty())
            continue;
        const QPoint origin = w->mapTo(top, area.topLeft());
        // At a ratio of 1.5 an origin of 10 becomes 15, and a width of 101 becomes 152, since
        // 151.5 is rounded up.
        const QRect device(qRound(origin.x() * ratio), qRound(origin.y() * ratio),
                           qRound(area.width() * ratio), qRound(area.height() * ratio));
        // The text colour comes from the palette, not from the picture, where smoothed letter
        // edges are mixed with the background. The active group is used even if the window has no
        // focus.
        const QColor fg = w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                             w->foregroundRole());
        const QColor bg = ground(shot, device);
        // Disabled text may be fainter, as everywhere on the desktop.
        const double need = w->isEnabled() ? 3.0 : 1.5;
        if (contrast(fg, bg) < need)
            m_lstFaults << QStringLiteral("%1 %2: '%3' in %4 on %5 (contrast %6)")
                               .arg(where, name_of(w), text, fg.name(), bg.name())
                               .arg(contrast(fg, bg), 0, 'f', 2);
    }
}

void TestScreens::kestrova_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Prompt, MIDI system and pedal are local objects entered in global places, so the window lives in
// an inner block and is gone before they are taken out again.
void TestScreens::kestrova()
{
    QFETCH(bool, dark);
    use_palette(dark);
    CScriptedPrompt prompt;
    CPrompt::set_instance(&prompt);
    CVirtualMidiSystem midi;
    CMidiBackend::set_instance(&midi);
    CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
    midi.plug(&pedal);
    m_lstFaults.clear();
    {
        KestrovaQT window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The song list has to be filled before the layout is judged, as an empty page would hide
        // faults.
        QCOMPARE(window.form().m_lstSong->count(), 30);
        Ui_KestrovaQTClass& ui = window.form();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

        // The song page as a transfer shows it: bar, time left and Cancel.
        window.begin_work_state(KestrovaQT::WS_UPLOAD_SONG);
        // A long estimate, so that a label too narrow for one is found.
        ui.m_labelTimeLeft->setText(QStringLiteral("about 88 h 55 min left"));
        check_tree(&window, QStringLiteral("Kestrova songs"));
        check_contrast(&window, QStringLiteral("Kestrova songs"));
        save(&window, QStringLiteral("kestrova-songs-") + theme);
        window.end_work_state();

        // The firmware page, from the list and from a file, with Cancel.
        ui.propSheet->setCurrentIndex(1);
        // No download is running, so the button is shown by hand to have its place checked too.
        window.cancel_download_button()->show();
        for (bool local : {false, true})
        {
            ui.m_btnSelLocal->setChecked(local);
            // The slot is called directly so that the page follows the choice without a click.
            window.OnSelectLocalFile(local);
            const QString where = QStringLiteral("Kestrova firmware (%1)")
                                      .arg(local ? QStringLiteral("file") : QStringLiteral("list"));
            check_tree(&window, where);
            check_contrast(&window, where);
        }
        // Saved after the loop, so the picture shows the page in its file state.
        save(&window, QStringLiteral("kestrova-firmware-") + theme);
        window.cancel_download_button()->hide();
    }
    midi.unplug(&pedal);
    CMidiBackend::set_instance(nullptr);
    CPrompt::set_instance(nullptr);
    // Judged last, because a failing QVERIFY2 leaves the function at once and would skip the
    // resets above.
    QVERIFY2(m_lstFaults.isEmpty(), qPrintable(m_lstFaults.join(QLatin1Char('\n'))));
}

void TestScreens::zuvivi_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("plugged");
    QTest::newRow("light, pedal") << false << true;
    QTest::newRow("light, no pedal") << false << false;
    QTest::newRow("dark, pedal") << true << true;
    QTest::newRow("dark, no pedal") << true << false;
}

void TestScreens::zuvivi()
{
    QFETCH(bool, dark);
    QFETCH(bool, plugged);
    use_palette(dark);
    // Pedal and prompt are declared before the dialog that is given them, so they outlive it.
    CVirtualMassStoragePedal pedal(0, looper_model(0).firmwareVersion);
    // Unplugged before the dialog is built, so that it starts without a pedal and has to show its
    // label for that case.
    if (!plugged)
        pedal.unplug();
    CScriptedZuviviPrompt prompt;
    m_lstFaults.clear();
    {
        CSdkManager_MFCDlg dialog(pedal, prompt);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.no_pedal_label()->isVisible(), !plugged);
        check_tree(&dialog, QStringLiteral("Zuvivi"));
        check_contrast(&dialog, QStringLiteral("Zuvivi"));
        save(&dialog, QStringLiteral("zuvivi-%1-%2")
                          .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                               plugged ? QStringLiteral("pedal") : QStringLiteral("none")));
    }
    QVERIFY2(m_lstFaults.isEmpty(), qPrintable(m_lstFaults.join(QLatin1Char('\n'))));
}

// Written out instead of using QTEST_MAIN because high-DPI settings take effect only when made
// before the application object is constructed.
int main(int argc, char** argv)
{
    // As the programs start: high-DPI scaling and @2x pictures on.
    kestrova_init_high_dpi();
    QApplication app(argc, argv);
    TestScreens test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screens.moc"
