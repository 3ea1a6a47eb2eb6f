// The window beyond one song: Cancel (button and Esc) stopping an import or
// an export at a chosen progress step, the title's percentage, the song
// list's context menu (every song to a back-up folder and back, several
// files into consecutive slots), dropped files and the time left beside the
// bar, all through the same scripted prompts as the other window tests.
#include "app/KestrovaQT.h"
#include "library/CSongCache.h"
#include "song/CSongBackup.h"
#include "util/CEventBase.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// The virtual pedal is built for this model, and the flash layout is looked up under the same
// number, so the offsets computed here match the pedal's.
const unsigned int kPulseTrack = 10002;

// Low byte first, as WAV stores its numbers: 0x1234 is appended as 34 12.
void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

// The low half goes first, so the whole value is little-endian: 48000, or 0xBB80, becomes 80 BB 00
// 00.
void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// Mono 16-bit PCM. Half a second gives 24000 frames, so 48000 data bytes after a 44-byte header;
// the peak of 10000 stays well inside the 16-bit range.
QByteArray sine_wav(double seconds, double hz)
{
    const quint32 rate = 48000;
    const int frames = int(seconds * rate);
    QByteArray data;
    for (int i = 0; i < frames; ++i)
        put16(data, quint16(qint16(10000 * std::sin(2 * M_PI * hz * i / rate))));
    QByteArray wav("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    put32(wav, 36 + data.size());
    wav.append("WAVEfmt ");
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, rate);
    put32(wav, rate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav.append("data");
    put32(wav, quint32(data.size()));
    return wav + data;
}

// An unreadable file gives the same empty array as an empty one, so a comparison with expected
// bytes fails for both.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Calls act once, on the first progress event the window receives after
// ready() turned true.
class CProgressTrigger : public QObject
{
public:
    CProgressTrigger(std::function<bool()> ready, std::function<void()> act)
        : m_ready(std::move(ready)), m_act(std::move(act))
    {
    }
    bool fired = false;

protected:
    // An event filter runs before the window handles the event, so ready() and act() see the
    // window as the previous progress event left it. time_left() counts on this.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // ready() is asked last, so it runs once per progress event until the trigger has fired.
        // Conditions that count or record on each call depend on that.
        if (!fired && e->type() == static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS) && m_ready())
        {
            // Set before the call, so a progress event delivered while act() runs cannot start it
            // again.
            fired = true;
            m_act();
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_act;
};
} // namespace

// Each test gets its own folder, pedal and window from init(). Rows count from 0 and the slots
// shown to the user from 1, so row 1 is slot 2.
class TestWindowTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cancel_import_data();
    void cancel_import();
    void cancel_export();
    void export_all_and_restore();
    void import_into_slots();
    void drops();
    void time_left();

private:
    QString wav(const QString& name, double seconds, double hz = 440);
    void import_to(int row, const QString& path);
    std::vector<unsigned char> info_block(int slot) const;
    void drop(QWidget* target, const QPoint& pos, const QStringList& files);

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<KestrovaQT> m_pWindow;
    CScriptedPrompt m_prompt;
};

// The settings path, the prompt and the plugged pedal must be in place before the window is built,
// as it takes its 30 slots from them without any further call.
void TestWindowTransfer::init()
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
    // Qt calls a child visible only when its window is shown, and the checks on the Cancel button
    // and the time label ask for that.
    m_pWindow->show();
    QCOMPARE(m_pWindow->form().m_lstSong->count(), 30);
}

// Takes things down from the window inwards: it goes while pedal and backend still exist, the
// pedal is unplugged before it is deleted, and the global pointers are cleared so that none
// outlives its object.
void TestWindowTransfer::cleanup()
{
    m_pWindow.reset();
    m_pMidi->unplug(m_pPedal.get());
    m_pPedal.reset();
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

// A failed or short write gives an empty path instead of the name of a damaged file.
QString TestWindowTransfer::wav(const QString& name, double seconds, double hz)
{
    const QString path = m_pDir->filePath(name);
    QFile f(path);
    const QByteArray bytes = sine_wav(seconds, hz);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

// The yes is there for the overwrite question, which comes only when the row already holds a song.
// Clearing at the end leaves the caller with the records of its own prompts.
void TestWindowTransfer::import_to(int row, const QString& path)
{
    m_pWindow->form().m_lstSong->setCurrentRow(row);
    m_prompt.answer_yes();
    m_prompt.answer_file(path);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
}

// Reads the slot's directory block straight from the pedal's flash, past the window and its
// protocol. The slot counts from 0: slot 1 lies one block after info_block_start.
std::vector<unsigned char> TestWindowTransfer::info_block(int slot) const
{
    const SNandFlashConfig& nand = *get_model_info(kPulseTrack)->nand_config;
    return m_pPedal->read_nand((nand.info_block_start + slot) * nand.block_size, nand.block_size);
}

// pos is in the target's own coordinates. For a list the target is the viewport, where Qt delivers
// an item view's drag events.
void TestWindowTransfer::drop(QWidget* target, const QPoint& pos, const QStringList& files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Qt sends no drop after a refused enter, and neither does this helper; a refused file
    // therefore leaves the window as it was.
    if (!enter.isAccepted())
        return;
    QDropEvent dropped(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    // Runs what the drop left in the event queue before the caller looks at the result.
    QCoreApplication::processEvents();
}

void TestWindowTransfer::cancel_import_data()
{
    QTest::addColumn<bool>("hadSong");
    QTest::addColumn<bool>("escape");
    QTest::newRow("over a song, Cancel") << true << false;
    QTest::newRow("over a song, Esc") << true << true;
    QTest::newRow("empty slot, Cancel") << false << false;
}

// Takes a snapshot of the row, directory block, title and layout, cancels from inside the running
// import, and then expects all of it back. click() returns only when the import has ended, so the
// checks after it see the final state.
void TestWindowTransfer::cancel_import()
{
    QFETCH(bool, hadSong);
    QFETCH(bool, escape);
    KestrovaQT& w = *m_pWindow;
    if (hadSong)
        import_to(1, wav("old.wav", 0.5));
    const QString rowBefore = w.form().m_lstSong->item(1)->text();
    const std::vector<unsigned char> dirBefore = info_block(1);
    const QString titleBefore = w.windowTitle();
    QWidget* page = w.form().song;
    QVector<QRect> before;
    // The button itself is left out: the question is whether its appearance moves any other widget
    // on the page.
    for (QWidget* child : page->findChildren<QWidget*>())
        if (child != w.cancel_button())
            before << child->geometry();
    QVERIFY(!w.cancel_button()->isVisible());

    // Stop after the first block of four reached the pedal.
    const unsigned int writesBefore = m_pPedal->commands(CVirtualPedal::CMD_WRITE);
    QString titleDuring;
    bool shownDuring = false;
    bool overlaps = false;
    // The write counter already includes the import that filled the slot, so the condition
    // compares with the count taken before and not with zero.
    CProgressTrigger trigger(
        [&] { return m_pPedal->commands(CVirtualPedal::CMD_WRITE) > writesBefore; },
        [&]
        {
            // The values are only noted here and checked after the import, because a failing
            // QVERIFY would leave just this lambda, before Cancel was pressed.
            titleDuring = w.windowTitle();
            shownDuring = w.cancel_button()->isVisible();
            for (QWidget* child : {static_cast<QWidget*>(w.form().groupBox),
                                   static_cast<QWidget*>(w.form().m_lstSong)})
                overlaps = overlaps || child->geometry().intersects(w.cancel_button()->geometry());
            if (escape)
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                w.cancel_button()->click();
        });
    w.installEventFilter(&trigger);
    w.form().m_lstSong->setCurrentRow(1);
    m_prompt.answer_yes();
    // Six seconds are 288000 frames, enough for several blocks, so writes are still outstanding
    // when Cancel comes.
    m_prompt.answer_file(wav("new.wav", 6.0));
    w.form().m_btnDownload->click();
    w.removeEventFilter(&trigger);

    QVERIFY(trigger.fired);
    QVERIFY(shownDuring);
    QVERIFY(!overlaps);
    // The old title is escaped because it may hold characters with a meaning in a pattern. A match
    // looks like the title followed by " - 25%".
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(titleBefore) + " - \\d+%$")
                 .match(titleDuring)
                 .hasMatch(),
             qPrintable(titleDuring));
    QCOMPARE(m_prompt.texts().last(), hadSong ? QString("Cancelled: slot 2 keeps its old song.")
                                              : QString("Cancelled: slot 2 is empty."));
    // The directory was never touched: the slot reads as before.
    QVERIFY(info_block(1) == dirBefore);
    QCOMPARE(w.form().m_lstSong->item(1)->text(), rowBefore);
    QCOMPARE(w.form().m_lstSong->currentRow(), 1);
    QCOMPARE(w.windowTitle(), titleBefore);
    QVERIFY(!w.cancel_button()->isVisible());
    QCOMPARE(w.work_state(), KestrovaQT::WS_IDLE);
    QCOMPARE(m_pPedal->program_violations(), 0ull);
    QVector<QRect> after;
    // The rectangles are compared by position in the list, so a widget added, removed or moved
    // shows up as a difference.
    for (QWidget* child : page->findChildren<QWidget*>())
        if (child != w.cancel_button())
            after << child->geometry();
    QCOMPARE(after, before);

    // Cancel is not sticky: the next import goes through.
    import_to(1, wav("again.wav", 0.5));
}

// The export goes to a path where a file already exists. After Cancel that file must keep its five
// bytes and be the only one listed in the folder, which also rules out a partial file under a
// second name.
void TestWindowTransfer::cancel_export()
{
    KestrovaQT& w = *m_pWindow;
    import_to(0, wav("song.wav", 3.0));
    const QString target = m_pDir->filePath("out/Song 001.wav");
    QVERIFY(QDir().mkpath(m_pDir->filePath("out")));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older") == 5);
    old.close();

    int events = 0;
    // The condition counts the progress events and holds at the third, when the export is under
    // way. Those of the import above came before the filter was installed.
    CProgressTrigger trigger([&] { return ++events == 3; }, [&] { w.cancel_button()->click(); });
    w.installEventFilter(&trigger);
    w.form().m_lstSong->setCurrentRow(0);
    m_prompt.answer_file(target);
    w.form().m_btnUpload->click();
    w.removeEventFilter(&trigger);

    QVERIFY(trigger.fired);
    QCOMPARE(m_prompt.texts().last(), QString("Cancelled: no file was written."));
    QCOMPARE(QDir(m_pDir->filePath("out")).entryList(QDir::Files), QStringList{"Song 001.wav"});
    QCOMPARE(read_all(target), QByteArray("older"));
    QCOMPARE(w.work_state(), KestrovaQT::WS_IDLE);
}

// Exports twice, puts other songs into both slots, restores the first back-up and exports again.
// The SHA-256 sums in the first and last manifest then prove the round trip by content, not by
// names or lengths.
void TestWindowTransfer::export_all_and_restore()
{
    KestrovaQT& w = *m_pWindow;
    // The songs must cross the link once: no cache left by an earlier run.
    QVERIFY(QDir(CSongCache::default_folder()).removeRecursively());
    // Rows 0 and 4 leave a gap, so a back-up that numbered its songs in sequence would be caught:
    // the second song must be recorded as slot 5, not 2.
    import_to(0, wav("a.wav", 1.0, 300));
    import_to(4, wav("b.wav", 2.0, 500));

    // The window is the menu's parent, so the menu must be deleted first; as a local it is gone
    // before cleanup() runs.
    std::unique_ptr<QMenu> menu(w.make_song_menu());
    QStringList texts;
    // The suffix puts the enabled state into the text, so one comparison checks order, wording and
    // state together.
    for (QAction* a : menu->actions())
        texts << a->text() + (a->isEnabled() ? "" : " (off)");
    QCOMPARE(texts, (QStringList{QString::fromUtf8("Export all songs\u2026"),
                                 QString::fromUtf8("Import into slots\u2026"),
                                 QString::fromUtf8("Restore songs from a back-up\u2026"),
                                 QString::fromUtf8("Songs from the library\u2026"), "Copy to",
                                 "Move to", "Swap with", QString::fromUtf8("Rename\u2026")}));

    const QString folder = m_pDir->filePath("backup");
    m_prompt.answer_file(folder);
    w.OnExportAllSongs();
    QCOMPARE(m_prompt.records.first().kind, CScriptedPrompt::SRecord::Folder);
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    // Again: both songs now come from the cache, each proven by the pedal.
    m_prompt.clear();
    m_prompt.answer_file(m_pDir->filePath("again"));
    w.OnExportAllSongs();
    QCOMPARE(m_prompt.texts().last(),
             QString("Successful !\n\nUnchanged songs taken from the song cache: 2, each proven "
                     "by the pedal's own sums over every block of its slot."));
    SBackupManifest first;
    QString why;
    QVERIFY(SongBackup::parse_manifest(read_all(folder + "/manifest.json"), first, why));
    QCOMPARE(first.songs.size(), 2);
    QCOMPARE(first.songs[1].slot, 5u);
    m_prompt.clear();

    // Other songs in those slots, then the back-up chosen in "Import into slots…".
    import_to(0, wav("c.wav", 1.5, 700));
    import_to(4, wav("d.wav", 0.5, 900));
    w.form().m_lstSong->setCurrentRow(0);
    // Choosing a manifest where song files are expected turns the import into a restore, and the
    // slots come from the manifest instead of the selected row.
    m_prompt.answer_files({folder + "/manifest.json"});
    m_prompt.answer_yes();
    w.OnImportIntoSlots();
    // Record 0 is the file question, so the restore question is record 1.
    QCOMPARE(m_prompt.texts().at(1), QString("Restore 2 song(s) from '%1' over the songs in "
                                             "slot(s) 1, 5?")
                                         .arg(QDir::toNativeSeparators(folder)));
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();

    // A second back-up of the restored pedal holds the same bytes.
    const QString again = m_pDir->filePath("again");
    m_prompt.answer_file(again);
    w.OnExportAllSongs();
    SBackupManifest second;
    QVERIFY(SongBackup::parse_manifest(read_all(again + "/manifest.json"), second, why));
    QCOMPARE(second.songs.size(), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(second.songs[i].sha256, first.songs[i].sha256);
}

// Three files start at row 28 of 30, so two have a slot. The first meets a song and is refused,
// and the second must still go to slot 30 instead of moving up or being dropped with it.
void TestWindowTransfer::import_into_slots()
{
    KestrovaQT& w = *m_pWindow;
    import_to(28, wav("old.wav", 0.5));
    const QString row28 = w.form().m_lstSong->item(28)->text();
    w.form().m_lstSong->setCurrentRow(28);
    m_prompt.answer_files({wav("1.wav", 0.3), wav("2.wav", 0.6), wav("3.wav", 0.9)});
    m_prompt.answer_no(); // slot 29 holds a song: kept, its file skipped
    w.OnImportIntoSlots();
    QCOMPARE(m_prompt.texts(),
             (QStringList{"Import into slots",
                          "Only 2 of the 3 files fit from slot 29 on; the others are not imported.",
                          QString("'%1' already exist, continue to overwrite the song?").arg(row28),
                          "Successful !"}));
    QCOMPARE(w.form().m_lstSong->item(28)->text(), row28);
    QVERIFY2(w.form().m_lstSong->item(29)->text().startsWith("Song 030 -- 2 -- 0:01"),
             qPrintable(w.form().m_lstSong->item(29)->text()));
    // The slot before the selected one shows that nothing was written backwards.
    QVERIFY(w.form().m_lstSong->item(27)->text().contains("(Empty)"));
    QCOMPARE(w.form().m_lstSong->currentRow(), 28);
}

void TestWindowTransfer::drops()
{
    KestrovaQT& w = *m_pWindow;
    QListWidget* list = w.form().m_lstSong;
    // Row 3 is slot 4. visualItemRect gives viewport coordinates, which is what the drop below
    // needs.
    const QPoint at4 = list->visualItemRect(list->item(3)).center();
    drop(list->viewport(), at4, {wav("x.wav", 0.4), wav("y.wav", 0.4)});
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    QVERIFY(!list->item(3)->text().contains("(Empty)"));
    QVERIFY(!list->item(4)->text().contains("(Empty)"));
    QCOMPARE(list->currentRow(), 3);
    m_prompt.clear();

    // The same overwrite question as Import; No keeps the song.
    const QString row4 = list->item(3)->text();
    // No answer is scripted for this question, and the scripted prompt then counts it as No.
    drop(list->viewport(), at4, {wav("z.wav", 0.8)});
    QCOMPARE(m_prompt.texts().first(),
             QString("'%1' already exist, continue to overwrite the song?").arg(row4));
    QCOMPARE(list->item(3)->text(), row4);
    m_prompt.clear();

    // A pack on the firmware tab is selected; anything else is not taken.
    QFile pack(m_pDir->filePath("fw.dat"));
    QVERIFY(pack.open(QIODevice::WriteOnly));
    pack.close();
    w.form().propSheet->setCurrentIndex(1);
    drop(w.form().m_tabFirmwareUpdate, QPoint(5, 5), {wav("n.wav", 0.1)});
    QVERIFY(w.form().m_editPath->text().isEmpty());
    // The drop lands on the line edit, which has drop handling of its own in Qt. The plain local
    // path is expected, not the text of a URL.
    drop(w.form().m_editPath, QPoint(5, 5), {pack.fileName()});
    QCOMPARE(w.form().m_btnSelLocal->checkState(), Qt::Checked);
    QCOMPARE(w.form().m_editPath->text(), pack.fileName());
    QVERIFY(m_prompt.texts().isEmpty());
}

void TestWindowTransfer::time_left()
{
    KestrovaQT& w = *m_pWindow;
    // A clock that moves half a second with each page the export reads.
    qint64 now = 0;
    w.set_time_left_clock([&now] { return now; });
    import_to(0, wav("long.wav", 6.0));
    QLabel* label = w.form().m_labelTimeLeft;
    QVERIFY(!label->isVisible());

    QStringList seen;
    bool beside = false;
    // Used as a probe: the condition does the recording and returns false, so the trigger never
    // fires and sees every progress event of the export.
    CProgressTrigger each(
        [&]
        {
            // This is the text set by the previous event, so entry 0 is the label before the first
            // page and entry k the one after page k.
            seen << label->text();
            const QRect bar = w.form().progressBar->geometry();
            beside = label->isVisible() && label->geometry().left() > bar.right() &&
                     label->geometry().center().y() == bar.center().y();
            now += 500;
            return false;
        },
        [] {});
    w.installEventFilter(&each);
    w.form().m_lstSong->setCurrentRow(0);
    m_prompt.answer_file(m_pDir->filePath("long-out.wav"));
    w.form().m_btnUpload->click();
    w.removeEventFilter(&each);
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));

    // Page k arrived at k × 500 ms: from the first seconds on the label says
    // exactly what is left at that rate, counted down in fives and minutes.
    CLooperSongData store(w.usb_connect());
    QCOMPARE(store.load_song_info(), ACTION_OK);
    const double length = store.get_file_length(0);
    const double page = get_model_info(kPulseTrack)->nand_config->page_data_size;
    QStringList want;
    want << QString(); // before the first page
    for (int k = 1; k < seen.size(); ++k)
    {
        // The pages still to come at half a second each: with 90 left this is 45 s.
        const double seconds = (length - k * page) / page * 0.5;
        // Part seconds round up, 45.2 to 46. Taking off 1e-9 first keeps a floating-point excess
        // such as 45.0000000001 at 45.
        want << (k * 500 < CTimeLeft::kWarmupMs
                     ? QString()
                     : CTimeLeft::format(qint64(std::ceil(seconds - 1e-9))));
    }
    QCOMPARE(seen, want);
    // Fixed texts beside the computed list, since the list gets its wording from the same format()
    // as the label.
    QVERIFY(seen.contains("about 1 min left"));
    QVERIFY(seen.contains("45 s left"));
    QVERIFY(beside);
    // Gone with the bar; the next transfer starts without it.
    QVERIFY(!label->isVisible());
    QCOMPARE(label->text(), QString());
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestWindowTransfer)
#include "tst_window_transfer.moc"
