// The window's back-ups beyond the whole pedal, end to end on a virtual
// pedal with scripted prompts: songs of a back-up or of the song library
// picked into chosen slots, and "Back up all songs first" before a firmware
// update, which must be complete before the first erase. The tests' own
// NAND reader judges every slot.
#include "SongRig.h"

#include "app/CRestoreDialog.h"
#include "app/KestrovaQT.h"
#include "firmware/tests/FirmwareFixtures.h"
#include "util/CEventBase.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace fixtures;

namespace
{
// holds() dereferences this model's nand_config without a check, so the number must stay one of a
// model that stores songs.
const unsigned int kPulseTrack = 10002;

// The contents come from seed and length, so a test can rebuild the expected bytes without keeping
// a copy. Slots count from 0 here but from 1 in the dialog and its messages: slot 4 here is slot 5
// there.
struct SSong
{
    unsigned int slot; // from 0
    unsigned int seed;
    unsigned int length;
};

// The user's choices in the dialog, played by the test.
class CTestWindow : public KestrovaQT
{
public:
    // Plays the user's part; its return value stands for accepting or declining the dialog. Left
    // unset, the dialog counts as declined.
    std::function<bool(CRestoreDialog&)> pick;
    int dialogs = 0;

protected:
    // Replaces the window's own way of running the dialog, so no test waits for a click. The count
    // goes up before pick runs and so includes declined dialogs.
    bool run_restore_dialog(CRestoreDialog& dialog) override
    {
        ++dialogs;
        return pick ? pick(dialog) : false;
    }
};

// Calls act on every progress event the window receives.
class CProgressWatch : public QObject
{
public:
    explicit CProgressWatch(std::function<void()> act) : m_act(std::move(act)) {}

protected:
    // Qt calls a filter before the watched object's own handler, so act sees the window as it was
    // before this event took effect. Handing on the base class's result, which is false, lets the
    // event reach the window.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
            m_act();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_act;
};

// Compared whole with the recorded prompt, so a change to the window's wording must be made here
// too.
const QString kUnsignedQuestion = "This firmware pack is not signed. Install it only if you "
                                  "trust where it came from. Install anyway?";
} // namespace

class TestWindowBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restore_picked_songs();
    void songs_from_the_library();
    void backup_before_update_data();
    void backup_before_update();

private:
    // Makes a fresh pedal, stores the songs on it and shows a window connected to it. The
    // reference stays good until cleanup() or another call replaces the window.
    CTestWindow& open_window(const QVector<SSong>& songs);
    // Empty when the slot holds the song whole, else what is wrong.
    QString holds(unsigned int slot, const SSong& song) const
    {
        const SModelInfo& model = *get_model_info(kPulseTrack);
        // Decodes the pedal's own memory rather than asking the window, so a wrong song list
        // cannot hide a wrong write.
        const SNandSlot s = decode_slot(*m_pPedal, model, slot);
        if (!s.error.isEmpty() || s.empty)
            return s.empty ? QString("slot %1 is empty").arg(slot + 1) : s.error;
        // song.slot plays no part here: the slot argument says where to look, the seed and length
        // what to expect. That lets a test look for a song in a slot other than its first.
        return check_nand_song(*m_pPedal, *model.nand_config, s.chain, song.seed, song.length);
    }
    bool empty(unsigned int slot) const
    {
        return decode_slot(*m_pPedal, *get_model_info(kPulseTrack), slot).empty;
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
    CScriptedPrompt m_prompt;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<CTestWindow> m_pWindow;
};

// The position in this list equals the slot, and the tests index it that way. The lengths must
// stay different, 57600, 134400 and 96000 bytes, because the library test finds the third song by
// its length.
const QVector<SSong> kSongs{{0, 1, 192 * 300}, {1, 2, 192 * 700}, {2, 3, 192 * 500}};

void TestWindowBackup::init()
{
    QLoggingCategory::setFilterRules("kestrova.*.debug=false\ndefault.debug=false");
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
    CSettings::set_file_path(m_pDir->filePath("Config.ini"));
    // Each test starts with no song library.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrova")
        .removeRecursively();
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
    m_pMidi.reset(new CVirtualMidiSystem);
    // The backend must be in place before open_window() connects to the pedal or builds the
    // window. No pedal exists yet; each test gets its own from open_window().
    CMidiBackend::set_instance(m_pMidi.get());
}

void TestWindowBackup::cleanup()
{
    // Order matters: the window goes first because it uses the pedal and the backend. The pedal is
    // unplugged before it is deleted, since the MIDI system was given a plain pointer to it, and
    // the backend is withdrawn before its object dies.
    m_pWindow.reset();
    // There is no pedal if init() failed, because cleanup() runs even then.
    if (m_pPedal)
        m_pMidi->unplug(m_pPedal.get());
    m_pPedal.reset();
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

CTestWindow& TestWindowBackup::open_window(const QVector<SSong>& songs)
{
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(kPulseTrack);
    // The same three numbers as in the layout of the firmware block in backup_before_update();
    // change them together.
    config.add_system_sectors(0x4000, 0x14000, 0x4000);
    m_pPedal.reset(new CVirtualPedal(config));
    m_pMidi->plug(m_pPedal.get());
    {
        // The songs are on the pedal before the window sees it.
        CUSBConnect conn;
        // Input port 0 and output port 0: the pedal is the one device plugged in.
        if (conn.open(0))
        {
            CLooperSongData store(&conn);
            if (store.load_song_info() == ACTION_OK)
                for (const SSong& s : songs)
                {
                    std::vector<unsigned char> bytes = make_song(s.seed, s.length);
                    store.write_file(s.slot, bytes.data(), s.length, nullptr);
                }
            // The connection is given up before the window is built, because the window looks for
            // the pedal in its constructor and opens it itself.
            conn.close();
        }
    }
    m_pWindow.reset(new CTestWindow);
    m_pWindow->set_app_folder(m_pDir->path() + "/");
    m_pWindow->show();
    return *m_pWindow;
}

void TestWindowBackup::restore_picked_songs()
{
    CTestWindow& w = open_window(kSongs);
    const QString folder = m_pDir->filePath("bk");
    QVERIFY(w.export_all_songs(folder));
    // Drops what the export recorded, so the texts compared below are those of the restore alone.
    m_prompt.clear();

    // The first and the last song into empty slots 5 and 6, the second not.
    QVector<SRestoreRow> offered;
    // A callback that returns bool cannot use QVERIFY, which returns nothing. It declines the
    // dialog instead, and the comparisons after the call then fail.
    w.pick = [&](CRestoreDialog& d)
    {
        for (int r = 0; r < d.row_count(); ++r)
            offered << d.row(r);
        // Rows count from 0, targets from 1. The rows of a back-up start picked, so the second
        // song has to be taken out.
        d.set_picked(1, false);
        d.set_target(0, 5);
        d.set_target(2, 5);
        // Two songs for one slot: not offered.
        if (d.can_accept() || d.problem() != "Two songs cannot both go into slot 5.")
            return false;
        d.set_target(2, 6);
        return d.can_accept();
    };
    // Answers are queued before the call, since the prompts come up while it runs.
    m_prompt.answer_file(folder);
    w.OnRestoreSomeSongs();
    QCOMPARE(w.dialogs, 1);
    QCOMPARE(offered.size(), 3);
    QCOMPARE(offered[1].name, QString("Song 002"));
    QCOMPARE(offered[1].slot, 2u);
    QCOMPARE(offered[1].target, 2u);
    QCOMPARE(offered[1].bytes, kSongs[1].length);
    QCOMPARE(m_prompt.texts(), QStringList({"Restore songs from a back-up", "Successful !"}));
    QCOMPARE(holds(4, kSongs[0]), QString());
    QCOMPARE(holds(5, kSongs[2]), QString());
    for (const SSong& s : kSongs)
        QCOMPARE(holds(s.slot, s), QString());
    // Slot 7, just past the last target, must stay untouched.
    QVERIFY(empty(6));

    // Over a song: the question an import asks; No writes nothing.
    w.pick = [](CRestoreDialog& d)
    {
        // Leaves the second song alone, aimed at slot 1, where the first song lies. The same
        // callback serves both the No and the Yes round.
        d.set_picked(0, false);
        d.set_picked(2, false);
        d.set_target(1, 1);
        return true;
    };
    m_prompt.clear();
    m_prompt.answer_file(folder);
    m_prompt.answer_no();
    w.OnRestoreSomeSongs();
    QCOMPARE(m_prompt.texts(),
             QStringList({"Restore songs from a back-up",
                          QString("Restore 1 song(s) from '%1' over the songs in slot(s) 1?")
                              .arg(QDir::toNativeSeparators(folder))}));
    QCOMPARE(holds(0, kSongs[0]), QString());
    m_prompt.clear();
    m_prompt.answer_file(folder);
    m_prompt.answer_yes();
    w.OnRestoreSomeSongs();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    // Slot 1 must now hold the second song's contents, hence its seed and length with the first
    // slot's number.
    QCOMPARE(holds(0, {0, kSongs[1].seed, kSongs[1].length}), QString());
    QCOMPARE(m_pPedal->program_violations(), 0ull);
}

void TestWindowBackup::songs_from_the_library()
{
    CTestWindow& w = open_window(kSongs);
    // Nothing kept yet: said so, no dialog.
    w.OnPutLibrarySongs();
    QCOMPARE(w.dialogs, 0);
    QCOMPARE(m_prompt.texts().size(), 1);
    // The export also fills the song library, which was empty a moment ago.
    QVERIFY(w.export_all_songs(m_pDir->filePath("bk")));
    m_prompt.clear();

    // The third song, picked by its length, into slot 8.
    int offered = 0;
    w.pick = [&](CRestoreDialog& d)
    {
        offered = d.row_count();
        for (int r = 0; r < d.row_count(); ++r)
        {
            if (d.is_picked(r))
                return false; // nothing is picked before the user does
            // The length identifies the song, so the test does not depend on the order of the
            // library's rows.
            if (d.row(r).bytes == kSongs[2].length)
            {
                d.set_picked(r, true);
                d.set_target(r, 8);
            }
        }
        return true;
    };
    w.OnPutLibrarySongs();
    QCOMPARE(offered, 3);
    // Slot 8 was empty, so no overwrite question comes first.
    QCOMPARE(m_prompt.texts(), QStringList({"Successful !"}));
    QCOMPARE(holds(7, {7, kSongs[2].seed, kSongs[2].length}), QString());
    QCOMPARE(holds(2, kSongs[2]), QString());
    QCOMPARE(m_pPedal->program_violations(), 0ull);
}

void TestWindowBackup::backup_before_update_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("backed up, then updated") << "ok";
    QTest::newRow("a read refused during the back-up") << "fault";
    QTest::newRow("no folder chosen") << "no folder";
    QTest::newRow("box unchecked") << "unchecked";
}

void TestWindowBackup::backup_before_update()
{
    QFETCH(QString, how);
    CTestWindow& w = open_window(kSongs);
    QVERIFY(w.backup_first_box()->isChecked());
    QVERIFY(w.backup_first_box()->isEnabled());
    CPackBuilder builder("10002");
    // One block of 20000 bytes for address 0x4000, the range read back after the update.
    builder.add_block(layout(0, 0x4000, 0x14000, 0x4000), image(20000, 1));
    QVERIFY(write_file(m_pDir->filePath("fw.dat"), builder.build()));
    w.form().m_btnSelLocal->setCheckState(Qt::Checked);
    w.OnSelectLocalFile(true);
    w.form().m_editPath->setText(m_pDir->filePath("fw.dat"));

    const QString folder = m_pDir->filePath("bk");
    // With "no folder" the box stays checked but no answer is queued, so the folder prompt appears
    // and yields nothing.
    if (how == "unchecked")
        w.backup_first_box()->setChecked(false);
    else if (how != "no folder")
        m_prompt.answer_file(folder);
    m_prompt.answer_yes(); // the unsigned pack
    // Set once the window is up, so the fault meets the reads of the back-up and not those made
    // while connecting.
    if (how == "fault")
        m_pPedal->inject_fault(CVirtualPedal::CMD_READ, 2, CVirtualPedal::FAULT_STATUS_1);
    // Storing the songs in open_window() sent commands too. Counting from here makes the zero
    // checks at the end speak of the update alone.
    m_pPedal->reset_counters();
    // The time left beside the bar, on a clock that moves a second a look.
    qint64 now = 0;
    // Looks return 1000, 2000, 3000 and so on, so an estimate appears however fast the virtual
    // pedal answers.
    w.set_time_left_clock([&now] { return now += 1000; });
    QStringList timeLeft;
    CProgressWatch watch(
        [&]
        {
            if (w.form().m_labelTimeLeft->isVisible())
                timeLeft << w.form().m_labelTimeLeft->text();
        });
    w.installEventFilter(&watch);
    w.OnUpdateFirmware();
    w.removeEventFilter(&watch);

    const std::vector<unsigned char> system = m_pPedal->read_system(0x4000, 20000);
    const QByteArray expected = image(20000, 1);
    const bool updated = system == std::vector<unsigned char>(expected.begin(), expected.end());
    // The manifest is taken as the mark of a finished back-up: it must be missing after a refused
    // read, even though a folder was chosen.
    const bool backedUp = QFile::exists(folder + "/manifest.json");
    const QString ask = "Back up all songs before the update";
    QCOMPARE(w.work_state(), KestrovaQT::WS_IDLE);
    // Holds for all four cases: neither a finished nor an abandoned update may touch the songs.
    for (const SSong& s : kSongs)
        QCOMPARE(holds(s.slot, s), QString());
    if (how == "ok" || how == "unchecked")
    {
        // The folder is asked for once the pack has passed and the user agreed.
        QCOMPARE(m_prompt.texts(), how == "ok"
                                       ? QStringList({kUnsignedQuestion, ask, "Successful!"})
                                       : QStringList({kUnsignedQuestion, "Successful!"}));
        QVERIFY(updated);
        QCOMPARE(backedUp, how == "ok");
        QVERIFY2(!timeLeft.isEmpty() && timeLeft.last().endsWith(" left"),
                 qPrintable(timeLeft.join('|')));
        return;
    }
    QVERIFY(!updated);
    QVERIFY(!backedUp);
    // Not one erase or write of the update reached the pedal.
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_WRITE), 0u);
    if (how == "no folder")
        QCOMPARE(m_prompt.texts(), QStringList({kUnsignedQuestion, ask}));
    else
    {
        // The question about the pack, the folder prompt and the failure. A different count ends
        // the test here, so index 2 below exists.
        QCOMPARE(m_prompt.texts().size(), 3);
        // The start and the end are checked apart because the reason for the failure stands
        // between them.
        QVERIFY2(m_prompt.texts()[2].startsWith("The back-up failed: "),
                 qPrintable(m_prompt.texts()[2]));
        QVERIFY2(
            m_prompt.texts()[2].endsWith(" The firmware was not updated; the pedal is unchanged."),
            qPrintable(m_prompt.texts()[2]));
    }
}

QTEST_MAIN(TestWindowBackup)
#include "tst_window_backup.moc"
