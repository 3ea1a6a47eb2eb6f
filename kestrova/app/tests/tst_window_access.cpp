// The window for keyboard and screen reader users: every control has an
// accessible name and description, the tab order follows the page, each
// command has its key (and the key does nothing where the command is off).
// The progress bar's announcements are seen on the accessibility bus
// (atspi_window.py).
#include "app/KestrovaQT.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
const unsigned int kPulseTrack = 10002;

QByteArray sine_wav(double seconds)
{
    const quint32 rate = 48000;
    const int frames = int(seconds * rate);
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i)
        s << qint16(10000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream h(&wav, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    h << quint32(36 + data.size());
    h.writeRawData("WAVEfmt ", 8);
    h << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2)
      << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(data.size());
    return wav + data;
}

} // namespace

class TestWindowAccess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void names();
    void tab_order();
    void shortcuts_data();
    void shortcuts();

private:
    void import_to(int row);

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<KestrovaQT> m_pWindow;
    CScriptedPrompt m_prompt;
};

void TestWindowAccess::init()
{
    QLoggingCategory::setFilterRules("kestrova.*.debug=false\ndefault.debug=false");
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
    CSettings::set_file_path(m_pDir->filePath("Config.ini"));
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
    m_pMidi.reset(new CVirtualMidiSystem);
    CMidiBackend::set_instance(m_pMidi.get());
    m_pPedal.reset(new CVirtualPedal(SVirtualPedalConfig::for_model(kPulseTrack)));
    m_pMidi->plug(m_pPedal.get());
    m_pWindow.reset(new KestrovaQT);
    m_pWindow->show();
    m_pWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow.get()));
    QCOMPARE(m_pWindow->form().m_lstSong->count(), 30);
}

void TestWindowAccess::cleanup()
{
    m_pWindow.reset();
    m_pMidi->unplug(m_pPedal.get());
    m_pPedal.reset();
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

void TestWindowAccess::import_to(int row)
{
    const QString path = m_pDir->filePath("a.wav");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(sine_wav(0.5));
    f.close();
    m_pWindow->form().m_lstSong->setCurrentRow(row);
    m_prompt.answer_yes();
    m_prompt.answer_file(path);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
}

void TestWindowAccess::names()
{
    // Whatever takes the focus or shows a text is named and described for
    // a screen reader, whether or not it is shown at the moment.
    for (QWidget* w : m_pWindow->findChildren<QWidget*>())
    {
        // The tab bar's own scroll arrows are Qt's, named by Qt.
        if (qobject_cast<QTabBar*>(w->parentWidget()))
            continue;
        const bool focusable = w->focusPolicy() != Qt::NoFocus && !w->objectName().isEmpty() &&
                               !w->objectName().startsWith(QLatin1String("qt_"));
        if (!focusable && !qobject_cast<QLabel*>(w) && !qobject_cast<QProgressBar*>(w))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(a, qPrintable(w->objectName()));
        QVERIFY2(!a->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(w->objectName()));
        if (focusable)
            QVERIFY2(!a->text(QAccessible::Description).isEmpty(), qPrintable(w->objectName()));
    }
    const Ui_KestrovaQTClass& ui = m_pWindow->form();
    QCOMPARE(ui.m_btnUpload->accessibleName(), QString("Export"));
    QCOMPARE(ui.m_btnUpload->accessibleDescription(),
             QString("Export the selected song as a WAV file. Shortcut: %1.")
                 .arg(QKeySequence(Qt::CTRL | Qt::Key_E).toString(QKeySequence::NativeText)));
    // A caption reads as the name of the box it stands beside.
    QCOMPARE(ui.m_labelNewSoftware->buddy(), static_cast<QWidget*>(ui.m_comNewSoftware));
    QCOMPARE(ui.m_labelPath->buddy(), static_cast<QWidget*>(ui.m_editPath));
    // Space on the list is kept for playing the selected song.
    QVERIFY(m_pWindow->preview_action());
    QCOMPARE(m_pWindow->preview_action()->shortcut(), QKeySequence(Qt::Key_Space));
}

void TestWindowAccess::tab_order()
{
    // Tab walks each page from the list or the source of the firmware to
    // its commands; hidden and disabled controls are skipped as usual.
    const char* chain[] = {"propSheet",          "m_lstSong",          "m_btnUpload",
                           "m_btnDownload",      "m_btnDelete",        "m_btnCancel",
                           "m_comNewSoftware",   "m_btnSelLocal",      "m_editPath",
                           "m_btnOpen",          "m_checkBackupFirst", "m_btnUpdate",
                           "m_btnCancelDownload"};
    for (size_t i = 0; i + 1 < sizeof(chain) / sizeof(chain[0]); ++i)
    {
        QWidget* w = m_pWindow->findChild<QWidget*>(QString::fromLatin1(chain[i]));
        QVERIFY2(w, chain[i]);
        QWidget* next =
            w->focusProxy() ? w->focusProxy()->nextInFocusChain() : w->nextInFocusChain();
        // Skipping what Tab skips too: widgets that lend their focus to
        // another, unfocusable and unnamed ones, and the tab bar's arrows.
        while (next &&
               (next == w || next->focusProxy() || next->focusPolicy() == Qt::NoFocus ||
                next->objectName().isEmpty() || qobject_cast<QTabBar*>(next->parentWidget())))
            next = next->nextInFocusChain();
        QVERIFY(next);
        QCOMPARE(next->objectName(), QString::fromLatin1(chain[i + 1]));
    }
}

void TestWindowAccess::shortcuts_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");

    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("export") << "m_lstSong" << int(Qt::Key_E) << ctrl
                            << int(CScriptedPrompt::SRecord::SaveFile) << "Export the song";
    QTest::newRow("import") << "m_lstSong" << int(Qt::Key_I) << ctrl
                            << int(CScriptedPrompt::SRecord::Question) << "Overwrite warning";
    QTest::newRow("delete") << "m_lstSong" << int(Qt::Key_Delete) << 0
                            << int(CScriptedPrompt::SRecord::Question) << "Delete";
    QTest::newRow("delete from a button") << "m_btnUpload" << int(Qt::Key_Delete) << 0
                                          << int(CScriptedPrompt::SRecord::Question) << "Delete";
    QTest::newRow("rename") << "m_lstSong" << int(Qt::Key_F2) << 0
                            << int(CScriptedPrompt::SRecord::Text) << "Rename";
    QTest::newRow("open firmware")
        << "m_lstSong" << int(Qt::Key_O) << ctrl << int(CScriptedPrompt::SRecord::OpenFile)
        << "Open firmware file";
    QTest::newRow("update") << "m_editPath" << int(Qt::Key_U) << ctrl
                            << int(CScriptedPrompt::SRecord::Message) << "Message";
    // Delete in the path box edits the path; it never deletes a song.
    QTest::newRow("delete in the path box") << "m_editPath" << int(Qt::Key_Delete) << 0 << -1 << "";
}

void TestWindowAccess::shortcuts()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, kind);
    QFETCH(QString, title);

    import_to(0);
    Ui_KestrovaQTClass& ui = m_pWindow->form();
    ui.m_lstSong->setCurrentRow(0);
    // The update's local file, left empty: Update says so.
    ui.m_btnSelLocal->setChecked(true);
    m_pWindow->OnSelectLocalFile(true);
    QWidget* target = m_pWindow->findChild<QWidget*>(focus);
    QVERIFY(target);
    ui.propSheet->setCurrentWidget(target == ui.m_editPath ? ui.m_tabFirmwareUpdate : ui.song);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (kind < 0)
    {
        QVERIFY(m_prompt.records.isEmpty());
        return;
    }
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(int(m_prompt.records.first().kind), kind);
    QCOMPARE(m_prompt.records.first().title, title);
}

QTEST_MAIN(TestWindowAccess)
#include "tst_window_access.moc"
