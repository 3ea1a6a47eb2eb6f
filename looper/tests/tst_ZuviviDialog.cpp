// The dialog on the offscreen platform (its firmware check: tst_ZuviviFirmware): layout,
// picture states, transfers through the worker, the question before an export replaces a
// file, the import warning, unplug and replug, closing during a transfer, About.
#include "WaveFixtures.h"

#include "device/LooperModels.h"
#include "dialog/CAboutDlg.h"
#include "dialog/CPictureButton.h"
#include "dialog/CScriptedZuviviPrompt.h"
#include "dialog/CSdkManager_MFCDlg.h"
#include "transfer/ZuviviTexts.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace
{
// The message constants are UTF-8 bytes, so they are decoded explicitly before being compared with
// what the prompt recorded.
QString text(const char* t)
{
    return QString::fromUtf8(t);
}

// Counts one kind of command in the pedal's log. The log runs from the last clear_log, so a test
// that wants the commands of one step clears it first.
int count(const CVirtualMassStoragePedal& pedal, EVendorCommand command)
{
    int n = 0;
    for (const SVirtualCommand& c : pedal.commands())
        n += command_of(c.cdb) == command;
    return n;
}

bool buttons_enabled(const CSdkManager_MFCDlg& dialog)
{
    return dialog.export_button()->isEnabled() && dialog.import_button()->isEnabled();
}

// Boxes that stay open a while, as when a person reads them: their event loop runs meanwhile,
// and at is called just before each closes.
class CReadingPrompt : public CScriptedZuviviPrompt
{
public:
    // Runs while the box still counts as open, which lets a test capture the dialog's state at
    // that moment.
    std::function<void()> at;
    void message(QWidget* owner, const QString& title, const QString& text) override
    {
        // Record first, then wait, then look. The 300 ms of event processing would deliver
        // anything the worker had sent too early, and the hook would then see its effect.
        CScriptedZuviviPrompt::message(owner, title, text);
        QTest::qWait(300);
        if (at)
            at();
    }
};
} // namespace

// Drives the real dialog with a virtual pedal and a prompt that answers from queues instead of
// opening boxes. A test queues its answers and file names before clicking, since the dialog takes
// them as it asks, and afterwards reads the prompt's records for what was shown and in which
// order. Transfers run in a worker, so the tests poll busy() and the records with QTRY macros
// rather than comparing at once. The pedal can hold or fail commands, which makes the awkward
// moments repeatable.
class tst_ZuviviDialog : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void pictureStates_data();
    void pictureStates();
    void exportOverAFile_data();
    void exportOverAFile();
    void importAfterWarning();
    void declinedImportShowsNoFileDialog();
    void workerWaitsForTheBox_data();
    void workerWaitsForTheBox();
    void unplugAndReplug();
    void removalSearchesInModelOrder();
    void closeDuringTransfer();
    void aboutBox();
};

// Checks the dialog without showing it, first with no pedal and then with one.
void tst_ZuviviDialog::layout()
{
    // No pedal: the dialog still comes up, with its buttons off and nothing asked.
    CVirtualMassStoragePedal pedal(0, 9);
    pedal.unplug();
    CScriptedZuviviPrompt prompt;
    CSdkManager_MFCDlg dialog(pedal, prompt);
    QVERIFY(!dialog.export_button()->isEnabled());
    QVERIFY(!dialog.import_button()->isEnabled());
    QVERIFY(prompt.records.isEmpty());
    QCOMPARE(dialog.windowTitle(), QString("Zuvivi"));
    // ... and says why.
    QVERIFY(!dialog.no_pedal_label()->isHidden());
    QCOMPARE(dialog.no_pedal_label()->text(), QString("No pedal connected"));
    QCOMPARE(dialog.export_button()->toolTip(), QString("Export the song to a WAV file"));
    QCOMPARE(dialog.import_button()->toolTip(), QString("Import a WAV file into the pedal"));
    // Named for screen readers, which cannot read the pictures.
    QCOMPARE(dialog.export_button()->accessibleName(), QString("Export"));
    QCOMPARE(dialog.import_button()->accessibleName(), QString("Import"));
    QCOMPARE(dialog.progress_bar()->accessibleName(), QString("Progress"));

    // 1.75 x 1.875 pixels per dialog unit.
    QCOMPARE(dialog.size(), QSize(460, 306));
    QCOMPARE(dialog.export_button()->geometry(), QRect(137, 150, 86, 98));
    QCOMPARE(dialog.import_button()->geometry(), QRect(30, 92, 86, 98));
    // For example, 180 x 10 dialog units give 315 x 18.75 pixels, rounded to 315 x 19.
    QCOMPARE(dialog.progress_bar()->geometry(), QRect(12, 272, 315, 19));
    QCOMPARE(dialog.progress_bar()->minimum(), 0);
    QCOMPARE(dialog.progress_bar()->maximum(), 100);
    const QRect note = dialog.no_pedal_label()->geometry();
    QVERIFY(!note.intersects(dialog.export_button()->geometry()));
    QVERIFY(!note.intersects(dialog.progress_bar()->geometry()));

    // With the pedal there the note is gone.
    CVirtualMassStoragePedal present(0, 9);
    CSdkManager_MFCDlg withPedal(present, prompt);
    QVERIFY(withPedal.export_button()->isEnabled());
    QVERIFY(withPedal.no_pedal_label()->isHidden());
}

void tst_ZuviviDialog::pictureStates_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("normal") << int(CPictureButton::STATE_NORMAL);
    QTest::newRow("pressed") << int(CPictureButton::STATE_PRESSED);
    QTest::newRow("focused") << int(CPictureButton::STATE_FOCUSED);
    QTest::newRow("disabled") << int(CPictureButton::STATE_DISABLED);
}

// Puts the export button into one state, then compares what it paints with the picture meant for
// that state.
void tst_ZuviviDialog::pictureStates()
{
    QFETCH(int, state);
    CVirtualMassStoragePedal pedal(0, 9);
    CScriptedZuviviPrompt prompt;
    CSdkManager_MFCDlg dialog(pedal, prompt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    CPictureButton* button = dialog.export_button();
    // Moves the focus away from the export button first, as a focused button would not report the
    // normal state.
    dialog.import_button()->setFocus();
    // setDown shows the button pressed without a click, so no export starts.
    if (state == CPictureButton::STATE_PRESSED)
        button->setDown(true);
    if (state == CPictureButton::STATE_FOCUSED)
        button->setFocus();
    if (state == CPictureButton::STATE_DISABLED)
        button->setEnabled(false);
    // Focus and window changes arrive as events, so the state is polled.
    QTRY_COMPARE(int(button->state()), state);

    // Each state draws its own picture, and the four pictures differ.
    const auto image = [](const QPixmap& p)
    { return p.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    // Where the picture is opaque the button shows it; elsewhere the background shows through.
    const QImage shown = image(button->grab());
    const QImage wanted = image(button->picture(CPictureButton::EState(state)));
    QCOMPARE(shown.size(), wanted.size());
    int opaque = 0;
    for (int y = 0; y < wanted.height(); ++y)
        for (int x = 0; x < wanted.width(); ++x)
            if (qAlpha(wanted.pixel(x, y)) == 255)
            {
                ++opaque;
                QCOMPARE(shown.pixel(x, y), wanted.pixel(x, y));
            }
    // Without this check a picture with no opaque pixels would pass, since nothing would have been
    // compared.
    QVERIFY(opaque > wanted.width() * wanted.height() / 2);
    // Each row compares its picture with the next state's, and the last wraps round to the first.
    // This relies on the states being numbered 0 to 3.
    QVERIFY(image(button->picture(CPictureButton::EState(state))) !=
            image(button->picture(CPictureButton::EState((state + 1) % 4))));
}

// An empty result stands for no closing message: after a No, the question is the last text shown.
void tst_ZuviviDialog::exportOverAFile_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("failing"); // the n-th command fails; 0: none
    QTest::addColumn<QString>("result");
    QTest::newRow("Yes: replaced") << true << 0 << text(ZuviviTexts::RECEIVE_COMPLETE);
    QTest::newRow("No: untouched") << false << 0 << QString();
    QTest::newRow("Yes, the pedal fails in the middle: untouched")
        << true << 3 << text(ZuviviTexts::RECEIVE_FAILED);
}

// An existing file is replaced only after a Yes, and only by a complete export.
void tst_ZuviviDialog::exportOverAFile()
{
    QFETCH(bool, answer);
    QFETCH(int, failing);
    QFETCH(QString, result);
    QTemporaryDir dir;
    const QString path = dir.path() + QString::fromUtf8("/Lied-ä.wav");
    // Larger than the finished export, which is about 553000 bytes: 90000 frames become 92160 at
    // 48000 Hz, with 6 bytes each. A file merely written over would keep its old length.
    QByteArray old(2000000, '\0');
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i % 251);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }
    CVirtualMassStoragePedal pedal(1, 9);
    pedal.set_song(CVirtualMassStoragePedal::make_stream(2, WaveFixtures::sine(90000, 2, 46875)));
    CScriptedZuviviPrompt prompt;
    prompt.files.enqueue(path);
    prompt.answers.enqueue(answer);
    CSdkManager_MFCDlg dialog(pedal, prompt);
    // Opening the dialog has already sent commands. Clearing the log here lets the empty log
    // further down prove that a No starts no transfer.
    pedal.clear_log();
    // Set after the dialog is built, so the count covers the commands of the export and not those
    // sent at start-up.
    pedal.fail_command(failing);
    // Attached before the click: the bar returns to 0 at the end, so 100 can be seen only in the
    // recorded changes.
    QSignalSpy progress(dialog.progress_bar(), &QProgressBar::valueChanged);

    QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.busy());
    QStringList texts{QString::fromUtf8("Lied-ä.wav already exists. Do you want to replace it?")};
    if (!result.isEmpty())
        texts << result;
    // texts() leaves out the file dialogs: the first record is the save dialog, yet the first text
    // is the question.
    QTRY_COMPARE(prompt.texts(), texts);

    QCOMPARE(prompt.records[0].kind, QString("save"));
    QCOMPARE(prompt.records[0].title, QString("Zuvivi.wav"));
    // For file dialogs the record's title holds the suggested name and its text the filter.
    QCOMPARE(prompt.records[0].text, QString("WAVE Files (*.wav))|*.wav||"));
    QCOMPARE(prompt.records[1].kind, QString("question"));
    QVERIFY(prompt.records[1].owned);
    QVERIFY(buttons_enabled(dialog));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    if (result == text(ZuviviTexts::RECEIVE_COMPLETE))
    {
        QCOMPARE(prompt.records[2].title, QString("Zuvivi"));
        // The reset may arrive after the closing message, so it is polled too.
        QTRY_COMPARE(dialog.progress_bar()->value(), 0);
        QVERIFY(progress.contains(QList<QVariant>{100}));
        QCOMPARE(now.left(4), QByteArray("RIFF"));
        QVERIFY(now.size() < old.size()); // replaced, not written over
    }
    else
    {
        // Holds for the failed export as well: until the export is complete the old content must
        // stay as it was.
        QCOMPARE(now, old);
        if (!answer)
            QVERIFY(pedal.commands().empty()); // no transfer began
    }
    // Nothing of the export is left beside the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromUtf8("Lied-ä.wav")});
}

// The order is warning, then file dialog, then transfer. The single quotes of code are not needed
// to see it: the records list the question first and the open dialog second, and the song must be
// in the pedal by the end.
void tst_ZuviviDialog::importAfterWarning()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/in.wav";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(WaveFixtures::wav(44100, 16, 1,
                                  WaveFixtures::pcm(WaveFixtures::sine(50000, 1, 44100), 16)));
    }
    CVirtualMassStoragePedal pedal(0, 9);
    CScriptedZuviviPrompt prompt;
    prompt.answers.enqueue(true);
    prompt.files.enqueue(path);
    CSdkManager_MFCDlg dialog(pedal, prompt);
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.busy());
    QTRY_COMPARE(prompt.texts(), (QStringList{text(ZuviviTexts::IMPORT_WARNING),
                                              text(ZuviviTexts::SEND_COMPLETE)}));
    QCOMPARE(prompt.records[1].kind, QString("open"));
    QCOMPARE(prompt.records[1].text, QString("WAVE Files (*.wav))|*.wav||"));
    QVERIFY(pedal.song_stored());
    QVERIFY(buttons_enabled(dialog));
}

// After a No the click handler has nothing left to do, so the records can be compared at once. A
// single record proves that no file dialog followed.
void tst_ZuviviDialog::declinedImportShowsNoFileDialog()
{
    CVirtualMassStoragePedal pedal(0, 9);
    CScriptedZuviviPrompt prompt;
    prompt.answers.enqueue(false);
    CSdkManager_MFCDlg dialog(pedal, prompt);
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    QCOMPARE(prompt.records.size(), 1);
    QCOMPARE(prompt.records[0].title, QString(" "));
    // The warning has no owner window, unlike the question about replacing a file.
    QVERIFY(!prompt.records[0].owned);
    QVERIFY(!dialog.busy());
}

// The two directions differ in when the buttons come back: after the closing box for an export,
// before it for an import.
void tst_ZuviviDialog::workerWaitsForTheBox_data()
{
    QTest::addColumn<bool>("import");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("enabledWhileOpen");
    QTest::newRow("export: buttons after the box")
        << false << text(ZuviviTexts::RECEIVE_COMPLETE) << false;
    QTest::newRow("import: buttons before the box")
        << true << text(ZuviviTexts::SEND_COMPLETE) << true;
}

// The worker goes on only once a box is closed: nothing behind it (buttons, progress reset,
// the end of the job) reaches the dialog while the box is open.
void tst_ZuviviDialog::workerWaitsForTheBox()
{
    QFETCH(bool, import);
    QFETCH(QString, box);
    QFETCH(bool, enabledWhileOpen);
    QTemporaryDir dir;
    const QString path = dir.path() + "/song.wav";
    CVirtualMassStoragePedal pedal(0, 9);
    pedal.set_song(CVirtualMassStoragePedal::make_stream(1, WaveFixtures::sine(30000, 1, 46875)));
    if (import)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(WaveFixtures::wav(44100, 16, 1,
                                  WaveFixtures::pcm(WaveFixtures::sine(30000, 1, 44100), 16)));
    }
    CReadingPrompt prompt;
    // The Yes is for the import warning. The export finds no file at its path and so asks nothing.
    prompt.answers.enqueue(true);
    prompt.files.enqueue(path);
    CSdkManager_MFCDlg dialog(pedal, prompt);
    // Starts as the opposite of what is expected, like the position of -1 and the false below, so
    // the test fails if the hook does not run.
    bool enabled = !enabledWhileOpen;
    int position = -1;
    bool busy = false;
    // Called by message boxes and not by questions, so the values captured are those of the
    // closing box.
    prompt.at = [&]
    {
        enabled = buttons_enabled(dialog);
        position = dialog.progress_bar()->value();
        busy = dialog.busy();
    };

    QTest::mouseClick(import ? dialog.import_button() : dialog.export_button(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.busy());
    QCOMPARE(prompt.texts().last(), box);
    QCOMPARE(enabled, enabledWhileOpen);
    // Still 100 while the box was open; the reset to 0 comes after it, as the last check shows.
    QCOMPARE(position, 100);
    // The job counts as running until its closing box is gone, even where the buttons are already
    // enabled.
    QVERIFY(busy);
    QVERIFY(buttons_enabled(dialog));
    QCOMPARE(dialog.progress_bar()->value(), 0);
}

// OnPollDevices is called directly, so the test does not depend on a timer.
void tst_ZuviviDialog::unplugAndReplug()
{
    CVirtualMassStoragePedal pedal(2, 8);
    CScriptedZuviviPrompt prompt;
    CSdkManager_MFCDlg dialog(pedal, prompt);
    QVERIFY(buttons_enabled(dialog));

    pedal.unplug();
    dialog.OnPollDevices();
    QVERIFY(!dialog.export_button()->isEnabled());
    QVERIFY(!dialog.import_button()->isEnabled());
    QVERIFY(dialog.device_path().empty());

    // Drops the commands sent at start-up, so the one firmware query counted below belongs to the
    // replug.
    pedal.clear_log();
    pedal.plug();
    dialog.OnPollDevices();
    QVERIFY(buttons_enabled(dialog));
    QCOMPARE(dialog.device_path(), std::string(CVirtualMassStoragePedal::PEDAL_PATH));
    QCOMPARE(count(pedal, CMD_READ_FIRMWARE_VERSION), 1); // enabled after the firmware check
    QVERIFY(prompt.records.isEmpty());
}

// A removal searches again as identification does, model by model, so it sees the pedal
// exactly when identification would.
void tst_ZuviviDialog::removalSearchesInModelOrder()
{
    CVirtualMassStoragePedal pedal(2, 8);
    CScriptedZuviviPrompt prompt;
    // Cleared before the dialog is built, because its construction is what records the
    // identification to compare with.
    pedal.clear_log();
    CSdkManager_MFCDlg dialog(pedal, prompt);
    // A copy, since the log is cleared before the second search.
    const std::vector<std::string> identification = pedal.queried();
    QVERIFY(buttons_enabled(dialog));

    pedal.clear_log();
    // The pedal is still plugged in, so the search must find it again and leave buttons and path
    // as they were.
    dialog.OnDeviceChange(DEVICE_CHANGE_REMOVAL); // another volume went
    QCOMPARE(pedal.queried(), identification);
    QVERIFY(buttons_enabled(dialog));
    QCOMPARE(dialog.device_path(), std::string(CVirtualMassStoragePedal::PEDAL_PATH));
}

// Closing must stop the transfer and wait for the worker before the device goes away. The pedal
// holds the first command, so the close is sure to fall in the middle of the job.
void tst_ZuviviDialog::closeDuringTransfer()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/long.wav";
    CVirtualMassStoragePedal pedal(0, 9);
    // 40 blocks of 65536 bytes, long enough that a worker ignoring the cancel would read far more
    // than the one block allowed below.
    pedal.set_song(std::vector<uint8_t>(40 * 65536, 7));
    CScriptedZuviviPrompt prompt;
    prompt.files.enqueue(path);
    // Held by pointer so the dialog can be destroyed before the test ends.
    auto dialog = std::make_unique<CSdkManager_MFCDlg>(pedal, prompt);
    dialog->show();

    pedal.hold_commands(true);
    QTest::mouseClick(dialog->export_button(), Qt::LeftButton);
    QTRY_COMPARE(pedal.pending(), 1); // the worker waits inside its first command
    // The command goes on only once close() has cancelled and is waiting.
    bool released = false;
    QVERIFY(dialog->transfer_worker());
    // Releasing the pedal any earlier could let the transfer run on before the cancel. Not
    // releasing it would leave close() waiting for a worker that is stuck in its command.
    dialog->transfer_worker()->set_stopping_hook(
        [&]
        {
            released = true;
            pedal.hold_commands(false);
        });
    dialog->close(); // waits for the worker, which stops before its next block
    QVERIFY(released);
    // Destroyed before events are processed, so anything the worker had queued arrives with the
    // dialog already gone and must do no harm.
    dialog.reset();
    QCoreApplication::processEvents();

    // At most one data block may be read: the cancel is noticed before the next one.
    QVERIFY(count(pedal, CMD_READ_SONG_DATA) <= 1);
    QCOMPARE(pedal.stale_commands(), 0); // nothing sent after the device was closed
    QVERIFY(!prompt.texts().contains(text(ZuviviTexts::RECEIVE_COMPLETE)));
    // A cancelled export leaves no file under the chosen name.
    QVERIFY(!QFile::exists(path));
}

// Checks the menu entry, then the box itself.
void tst_ZuviviDialog::aboutBox()
{
    CVirtualMassStoragePedal pedal(0, 9);
    CScriptedZuviviPrompt prompt;
    CSdkManager_MFCDlg dialog(pedal, prompt);
    QStringList actions;
    for (QAction* a : dialog.actions())
        if (!a->isSeparator())
            actions << a->text();
    QCOMPARE(actions, QStringList{QString::fromUtf8("关于 Zuvivi(&A)...")});

    QString title, line, ok;
    // Queued before the box opens, because OnAbout does not return until it is closed. The box's
    // own event loop runs this function, and its click on OK ends the wait.
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* about =
                               qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                           QVERIFY(about);
                           // The texts are copied out here and compared after OnAbout returns,
                           // when the box is closed.
                           title = about->windowTitle();
                           line = about->version_label()->text();
                           ok = about->ok_button()->text();
                           about->ok_button()->click();
                       });
    dialog.OnAbout();
    QCOMPARE(title, QString::fromUtf8("关于 Zuvivi"));
    QCOMPARE(line, QString::fromUtf8("Zuvivi，9.0 版"));
    QCOMPARE(ok, QString::fromUtf8("确定"));
}

// Widgets need a full QApplication, unlike in the converter and device tests.
QTEST_MAIN(tst_ZuviviDialog)
#include "tst_ZuviviDialog.moc"
