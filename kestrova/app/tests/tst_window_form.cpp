// The window's form as built on a KestrovaQT with no pedal: texts, geometry,
// tab order, pictures, style sheet and the firmware-source switch.
#include "app/KestrovaQT.h"
#include "device/tests/LoadTolerance.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// Holds two copies of the form side by side: the bare form on a plain QMainWindow and the real
// window, built and shown with no pedal plugged in. Positions and tab order are compared on the
// bare form, where the designed numbers stand untouched, while texts, style sheet and behaviour
// are read from the window; captions_fit and widget_properties compare the two. Both copies are
// set up once in initTestCase and shared by the slots, which QtTest runs in the order declared. A
// slot that changes the window therefore has to put it back, as local_file_switch does with the
// page and the check box.
class TestWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void texts_data();
    void texts();
    void geometry_data();
    void geometry();
    void captions_fit();
    void tab_order();
    void widget_properties();
    void pictures_data();
    void pictures();
    void style_sheet();
    void local_file_switch();

private:
    // Searches the real window, not the bare form, and returns null when no widget has that name,
    // so the caller must check before use.
    QWidget* child(const char* name);

    // Home of the Config.ini used during the run, so the window works on settings of its own and
    // not on those of the user.
    QTemporaryDir m_dir;
    // No pedal is ever plugged into it here, which keeps the window in its unconnected state.
    CVirtualMidiSystem m_midi;
    CScriptedPrompt m_prompt;
    // A pointer, because the window must be built after the settings path, prompt and MIDI system
    // are installed and destroyed before they are taken away.
    std::unique_ptr<KestrovaQT> m_pWindow;
    // The bare form on a plain window, as the form itself lays it out.
    QMainWindow m_plain;
    // Filled by setupUi with pointers to widgets that belong to m_plain; it owns none of them.
    Ui_KestrovaQTClass m_plainUi;
};

void TestWindowForm::initTestCase()
{
    use_load_tolerant_timeouts();
    // The settings file, the prompt and the MIDI system are replaced before the window exists, so
    // whatever its constructor asks for already comes from the test.
    CSettings::set_file_path(m_dir.filePath("Config.ini"));
    CPrompt::set_instance(&m_prompt);
    CMidiBackend::set_instance(&m_midi);
    m_plainUi.setupUi(&m_plain);
    m_pWindow.reset(new KestrovaQT);
    m_pWindow->show();
    // The window has to be on screen for the visibility checks: isVisible() is false for a child
    // as long as one of its ancestors is hidden.
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
}

void TestWindowForm::cleanupTestCase()
{
    // The window goes first, while the MIDI system and prompt it was built with are still
    // installed.
    m_pWindow.reset();
    CMidiBackend::set_instance(nullptr);
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

QWidget* TestWindowForm::child(const char* name)
{
    // findChild searches all levels below the window by object name, so widgets on either tab page
    // are found.
    QWidget* w = m_pWindow->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

// Each row names the property to read, so one test body serves label texts, group box titles and
// tool tips alike.
void TestWindowForm::texts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("text");

    QTest::newRow("label") << "label"
                           << "text"
                           << "Song List";
    QTest::newRow("groupBox") << "groupBox"
                              << "title"
                              << "Edit Song";
    QTest::newRow("pedal label, no pedal") << "m_labelPedal"
                                           << "text"
                                           << "";
    // The blanks around the word are part of the expected text. The comparison is exact, so
    // trimming them on the form fails the row.
    QTest::newRow("upload text") << "m_btnUpload"
                                 << "text"
                                 << " Export      ";
    QTest::newRow("upload tip") << "m_btnUpload"
                                << "toolTip"
                                << "Export the selected song as a wav file";
    QTest::newRow("download text") << "m_btnDownload"
                                   << "text"
                                   << " Import      ";
    QTest::newRow("download tip") << "m_btnDownload"
                                  << "toolTip"
                                  << "Import a wav file to the selected song";
    QTest::newRow("delete text") << "m_btnDelete"
                                 << "text"
                                 << " Delete      ";
    QTest::newRow("delete tip") << "m_btnDelete"
                                << "toolTip"
                                << "Delte the selected song";
    QTest::newRow("groupBox_2") << "groupBox_2"
                                << "title"
                                << "Firmware File";
    QTest::newRow("path") << "m_labelPath"
                          << "text"
                          << "Path";
    QTest::newRow("open text") << "m_btnOpen"
                               << "text"
                               << "";
    QTest::newRow("open tip") << "m_btnOpen"
                              << "toolTip"
                              << "Open a firmware file";
    QTest::newRow("sel local") << "m_btnSelLocal"
                               << "text"
                               << "Select local file for updating";
    QTest::newRow("firmware list") << "m_labelNewSoftware"
                                   << "text"
                                   << "Firmware list";
    QTest::newRow("update text") << "m_btnUpdate"
                                 << "text"
                                 << "  Update     ";
    QTest::newRow("update tip") << "m_btnUpdate"
                                << "toolTip"
                                << "";
}

void TestWindowForm::texts()
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QString, text);
    // The temporary byte array lives until the end of the whole statement, so the pointer stays
    // valid during the call.
    QWidget* w = child(object.toLatin1().constData());
    QVERIFY(w);
    // The property is read by name through Qt's meta-object system, which spares a cast to the
    // widget's real class.
    QCOMPARE(w->property(property.toLatin1().constData()).toString(), text);
}

// Rectangles are x, y, width and height relative to the parent widget, so the parent is a column
// too. For example m_btnUpload at (90, 50) inside groupBox at (310, 30) sits at (400, 80) on the
// song page.
void TestWindowForm::geometry_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("label") << "label"
                           << "song" << QRect(20, 10, 191, 16);
    QTest::newRow("groupBox") << "groupBox"
                              << "song" << QRect(310, 30, 341, 331);
    QTest::newRow("upload") << "m_btnUpload"
                            << "groupBox" << QRect(90, 50, 151, 61);
    QTest::newRow("download") << "m_btnDownload"
                              << "groupBox" << QRect(90, 140, 151, 61);
    QTest::newRow("delete") << "m_btnDelete"
                            << "groupBox" << QRect(90, 230, 151, 61);
    QTest::newRow("song list") << "m_lstSong"
                               << "song" << QRect(20, 40, 261, 461);
    QTest::newRow("pedal label") << "m_labelPedal"
                                 << "song" << QRect(310, 10, 341, 16);
    QTest::newRow("groupBox_2") << "groupBox_2"
                                << "m_tabFirmwareUpdate" << QRect(20, 30, 631, 151);
    QTest::newRow("path label") << "m_labelPath"
                                << "groupBox_2" << QRect(20, 110, 54, 12);
    QTest::newRow("path edit") << "m_editPath"
                               << "groupBox_2" << QRect(120, 100, 411, 31);
    QTest::newRow("open") << "m_btnOpen"
                          << "groupBox_2" << QRect(540, 90, 41, 41);
    QTest::newRow("sel local") << "m_btnSelLocal"
                               << "groupBox_2" << QRect(120, 70, 211, 16);
    QTest::newRow("list label") << "m_labelNewSoftware"
                                << "groupBox_2" << QRect(20, 30, 91, 16);
    QTest::newRow("list combo") << "m_comNewSoftware"
                                << "groupBox_2" << QRect(120, 30, 271, 22);
    QTest::newRow("update") << "m_btnUpdate"
                            << "m_tabFirmwareUpdate" << QRect(260, 230, 151, 61);
}

void TestWindowForm::geometry()
{
    QFETCH(QString, object);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    // Taken from the bare form because the window may move and stretch its captions, as
    // captions_fit allows.
    QWidget* w = m_plain.findChild<QWidget*>(object);
    QVERIFY(w);
    // The parent is compared first: the same numbers under another parent would be another place
    // on screen.
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), rect);
}

void TestWindowForm::captions_fit()
{
    // The window lets a caption grow where the font's line is taller than the
    // form allows, about the same centre and never narrower or shorter.
    // The form's own captions; the window adds controls of its own beside them.
    for (const QLabel* original : m_plain.findChildren<QLabel*>())
    {
        // Paired by object name, so every label of the bare form needs a label of the same name on
        // the window.
        const QLabel* caption = m_pWindow->findChild<QLabel*>(original->objectName());
        QVERIFY(caption);
        const QRect r = caption->geometry();
        const QRect o = original->geometry();
        // The caption must hold one full line of the font in use on this machine, which may be
        // taller than the form's 16 pixels.
        QVERIFY2(r.height() >= caption->fontMetrics().height(), qPrintable(caption->objectName()));
        QVERIFY(r.height() >= o.height());
        QCOMPARE(r.x(), o.x());
        QCOMPARE(r.width(), o.width());
        // QRect::center() rounds to whole pixels, so growth by an odd amount can shift it by one.
        // A caption at y 10 with height 16 has its centre at 17; grown to height 19 from y 9, the
        // centre is 18.
        QVERIFY(qAbs(r.center().y() - o.center().y()) <= 1);
    }
}

void TestWindowForm::tab_order()
{
    // Checked in pairs of neighbours: seven names give six steps, and the last name is only ever a
    // target.
    const char* chain[] = {"m_btnOpen",  "m_btnDownload", "m_btnUpload", "propSheet",
                           "m_editPath", "m_btnUpdate",   "m_btnDelete"};
    for (size_t i = 0; i + 1 < sizeof(chain) / sizeof(chain[0]); ++i)
    {
        // The next focusable widget after chain[i] in the bare form's focus
        // chain (the window orders its own for the keyboard).
        QWidget* w = m_plain.findChild<QWidget*>(QString::fromLatin1(chain[i]))->nextInFocusChain();
        // Qt's focus chain also links widgets that take no focus, such as labels, and these are
        // passed over. The chain is a ring, so the walk comes round again instead of running off
        // an end.
        while (w && w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        QVERIFY(w);
        QCOMPARE(w->objectName(), QString::fromLatin1(chain[i + 1]));
    }
}

void TestWindowForm::widget_properties()
{
    Ui_KestrovaQTClass& ui = m_pWindow->form();
    QCOMPARE(m_pWindow->objectName(), QString("KestrovaQTClass"));
    QCOMPARE(m_pWindow->size(), QSize(704, 595));
    QVERIFY(!(m_pWindow->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_pWindow->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    QCOMPARE(m_pWindow->centralWidget(), ui.centralWidget);

    QCOMPARE(ui.verticalLayout->spacing(), 6);
    QCOMPARE(ui.verticalLayout->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(ui.verticalLayout->indexOf(ui.propSheet), 0);
    // Under the tabs, one row: the bar, then the time left.
    QCOMPARE(ui.verticalLayout->itemAt(1)->layout(), ui.progressLayout);
    QCOMPARE(ui.progressLayout->indexOf(ui.progressBar), 0);
    QCOMPARE(ui.progressLayout->indexOf(ui.m_labelTimeLeft), 1);

    QCOMPARE(ui.propSheet->count(), 2);
    // The page order matters beyond looks: local_file_switch reaches the firmware page by index 1.
    QCOMPARE(ui.propSheet->widget(0), ui.song);
    QCOMPARE(ui.propSheet->widget(1), ui.m_tabFirmwareUpdate);
    QCOMPARE(ui.propSheet->tabText(0), QString("Song Edit"));
    QCOMPARE(ui.propSheet->tabText(1), QString("Firmware Update"));
    QCOMPARE(ui.propSheet->currentIndex(), 0);
    QCOMPARE(ui.propSheet->iconSize(), QSize(24, 24));
    QVERIFY(ui.m_tabFirmwareUpdate->acceptDrops());

    QCOMPARE(ui.label->font().pointSize(), 12);
    QVERIFY(ui.label->font().bold());
    QCOMPARE(ui.m_labelPath->buddy(), static_cast<QWidget*>(ui.m_editPath));
    // The two forms differ here on purpose: the bare form ties this caption to the path edit, the
    // window ties it to the list.
    QCOMPARE(m_plainUi.m_labelNewSoftware->buddy(), static_cast<QWidget*>(m_plainUi.m_editPath));
    // On the window the list's caption names the list for screen readers.
    QCOMPARE(ui.m_labelNewSoftware->buddy(), static_cast<QWidget*>(ui.m_comNewSoftware));
    QCOMPARE(ui.m_lstSong->selectionBehavior(), QAbstractItemView::SelectRows);

    // The bare form gives the designed icon size of 48; the loop after it checks how far the
    // window has departed from that.
    for (QPushButton* b : {m_plainUi.m_btnUpload, m_plainUi.m_btnDownload, m_plainUi.m_btnDelete,
                           m_plainUi.m_btnUpdate})
        QCOMPARE(b->iconSize(), QSize(48, 48));
    for (QPushButton* b : {ui.m_btnUpload, ui.m_btnDownload, ui.m_btnDelete, ui.m_btnUpdate})
    {
        QCOMPARE(b->layoutDirection(), Qt::RightToLeft);
        // On the window an icon gives way only as far as its button needs.
        const QSize icon = b->iconSize();
        QVERIFY(icon.width() >= 24 && icon.width() <= 48 && icon.width() == icon.height());
        // A reduced icon must have been reduced for a reason, so the next size up is tried and has
        // to be too wide. An icon of 40, for instance, is set to 44, and the button's size hint
        // must then exceed its real width. An icon still at 48 needs no such proof.
        if (icon.width() < 48)
        {
            b->setIconSize(icon + QSize(4, 4));
            QVERIFY2(b->sizeHint().width() > b->width(), qPrintable(b->objectName()));
            // The trial size is undone because the same window serves the slots that follow.
            b->setIconSize(icon);
        }
        QCOMPARE(b->minimumSize(), QSize(50, 50));
        QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(b->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        QVERIFY(!b->icon().isNull());
    }
    QCOMPARE(ui.m_btnOpen->iconSize(), QSize(32, 32));
    QCOMPARE(ui.m_btnOpen->minimumSize(), QSize(32, 32));
    QVERIFY(ui.m_btnOpen->autoFillBackground());
    QVERIFY(!ui.m_btnOpen->isFlat());

    // The bar waits hidden for work, with the range the progress events use.
    QVERIFY(!ui.progressBar->isVisible());
    QVERIFY(!ui.m_labelTimeLeft->isVisible());
    QCOMPARE(ui.progressBar->minimum(), 0);
    QCOMPARE(ui.progressBar->maximum(), 100);
    QCOMPARE(ui.progressBar->alignment(), Qt::AlignCenter);
}

void TestWindowForm::pictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");

    const QSize s48(48, 48);
    QTest::newRow("wav gray") << "ChangeWav - Gray.png" << QByteArray("png") << s48;
    QTest::newRow("wav") << "ChangeWav.png" << QByteArray("png") << s48;
    QTest::newRow("up") << "Arrow2 Up.png" << QByteArray("png") << s48;
    QTest::newRow("down") << "Arrow2 Down.png" << QByteArray("png") << s48;
    QTest::newRow("trash") << "Trash.png" << QByteArray("png") << s48;
    QTest::newRow("search") << "Search-Small.png" << QByteArray("png") << QSize(32, 32);
    QTest::newRow("refresh") << "Refresh.png" << QByteArray("png") << s48;
    QTest::newRow("fw gray") << "UpdateFirmware - Gray.png" << QByteArray("png") << s48;
    QTest::newRow("fw") << "UpdateFirmware.png" << QByteArray("png") << s48;
    QTest::newRow("tone") << "tone.ico" << QByteArray("ico") << QSize(32, 32);
    QTest::newRow("tone none") << "toneNone.ico" << QByteArray("ico") << QSize(32, 32);
    QTest::newRow("bg1") << "Bg1.jpg" << QByteArray("jpeg") << QSize(676, 536);
    QTest::newRow("bg2") << "Bg2.jpg" << QByteArray("jpeg") << QSize(704, 595);
    QTest::newRow("bg3") << "Bg3.jpg" << QByteArray("jpeg") << QSize(676, 536);
}

void TestWindowForm::pictures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    // The leading colon makes this a path into the resources built into the program, so the test
    // also fails when a picture is left out of them or renamed.
    QImageReader reader(":/KestrovaQT/Resources/Pictures/" + file);
    QCOMPARE(reader.format(), format);
    // A single read returns the first image, so for an .ico file it is that image whose size is
    // compared.
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // JPEG cannot carry transparency. The PNG and ICO pictures must, or they would show as opaque
    // squares on what lies behind them.
    if (format != "jpeg")
        QVERIFY(image.hasAlphaChannel());
}

void TestWindowForm::style_sheet()
{
    // Eight tabs and a space stand between the rules. Qt ignores such white space when it applies
    // a sheet, but this comparison is character by character.
    const QString joint = QString(8, '\t') + ' ';
    QCOMPARE(
        m_pWindow->styleSheet(),
        "QWidget#song{background-image: url(:/KestrovaQT/Resources/Pictures/Bg1.jpg);}" + joint +
            "QWidget#m_tabFirmwareUpdate{background-image: "
            "url(:/KestrovaQT/Resources/Pictures/Bg3.jpg);}" +
            joint + "QMainWindow{background-image: url(:/KestrovaQT/Resources/Pictures/Bg2.jpg);}");
}

void TestWindowForm::local_file_switch()
{
    Ui_KestrovaQTClass& ui = m_pWindow->form();
    // The switch lies on the second page, and widgets on an unselected page all report themselves
    // invisible, so the page has to be turned before anything is read.
    ui.propSheet->setCurrentIndex(1);
    auto shown = [&ui]()
    {
        // The first three flags belong to the local file, the last two to the firmware list; the
        // two groups must always be opposite.
        return QVector<bool>{ui.m_labelPath->isVisible(), ui.m_editPath->isVisible(),
                             ui.m_btnOpen->isVisible(), ui.m_labelNewSoftware->isVisible(),
                             ui.m_comNewSoftware->isVisible()};
    };
    QCOMPARE(shown(), (QVector<bool>{false, false, false, true, true}));
    // The point is near the left end at half the height of the 16 pixel high control, so the click
    // lands on the box itself however wide the text is drawn.
    QTest::mouseClick(ui.m_btnSelLocal, Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(ui.m_btnSelLocal->isChecked());
    QCOMPARE(shown(), (QVector<bool>{true, true, true, false, false}));
    // A second click has to lead back to the starting state, which also leaves the shared window
    // unchecked.
    QTest::mouseClick(ui.m_btnSelLocal, Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(shown(), (QVector<bool>{false, false, false, true, true}));
    ui.propSheet->setCurrentIndex(0);
}

// Creates the QApplication before the test object, which is needed because m_plain is a widget and
// a plain member.
QTEST_MAIN(TestWindowForm)
#include "tst_window_form.moc"
