// Copy, move and swap in the window's song list against a virtual pedal,
// with the song library in this test's own data folder: the context menu's
// submenus, slots dropped onto slots (Ctrl copies, a plain drop moves onto
// an empty slot and swaps onto a song), the overwrite question as for an
// import, names that follow their songs, and the next load settling what
// a failure in the middle of a move left behind.
#include "WindowBed.h"
#include "app/KestrovaQT.h"
#include "device/ModelInfo.h"
#include "device/tests/LoadTolerance.h"
#include "library/CSongLibrary.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
const unsigned int kPulseTrack = 10002;

} // namespace

class TestWindowSlots : public CWindowBed
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menu_and_drops();
    void failure_in_a_move_is_finished_at_the_load();
    void unrecorded_shared_song_asks_which_slot_keeps();

private:
    void start_with_songs(const QStringList& names);
    QString row(int r) const { return m_pWindow->form().m_lstSong->item(r)->text(); }
    // Triggers the submenu's entry for target, with source selected.
    void from_menu(const QString& submenu, int source, int target);
    // Drops row source onto row target as a drag inside the list would.
    void drop(int source, int target, Qt::KeyboardModifiers modifiers);
};

void TestWindowSlots::init()
{
    set_up();
}

void TestWindowSlots::cleanup()
{
    tear_down();
}

void TestWindowSlots::start_with_songs(const QStringList& names)
{
    m_pWindow.reset(new KestrovaQT);
    QCOMPARE(m_pWindow->form().m_lstSong->count(), 30);
    for (int i = 0; i < names.size(); ++i)
    {
        const QString path = m_pDir->filePath(names[i] + ".wav");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wav_bytes(1.0 + i, 220 * (i + 1)));
        f.close();
        m_pWindow->form().m_lstSong->setCurrentRow(i);
        m_prompt.answer_file(path);
        m_pWindow->form().m_btnDownload->click();
        QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    }
    m_prompt.clear();
}

void TestWindowSlots::from_menu(const QString& submenu, int source, int target)
{
    m_pWindow->form().m_lstSong->setCurrentRow(source);
    std::unique_ptr<QMenu> menu(m_pWindow->make_song_menu());
    QMenu* sub = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == submenu)
            sub = a->menu();
    QVERIFY(sub && sub->isEnabled());
    // Every slot but the selected one.
    QCOMPARE(sub->actions().size(), 29);
    QAction* entry = sub->actions().at(target < source ? target : target - 1);
    QCOMPARE(entry->text(), row(target));
    entry->trigger();
}

void TestWindowSlots::drop(int source, int target, Qt::KeyboardModifiers modifiers)
{
    QListWidget* list = m_pWindow->form().m_lstSong;
    // Rows have places only in a window on screen.
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
    list->scrollToItem(list->item(target));
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({list->model()->index(source, 0)}));
    const QPoint at = list->visualItemRect(list->item(target)).center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                          modifiers);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(list->viewport(), &event);
    QVERIFY(event.isAccepted());
    // The command runs once the drop has returned.
    QTRY_VERIFY(!m_prompt.records.isEmpty());
}

void TestWindowSlots::menu_and_drops()
{
    start_with_songs({"Intro", "Verse", "Chorus"});
    QCOMPARE(row(0), QString("Song 001 -- Intro -- 0:01"));

    // A copy to an empty slot asks nothing.
    from_menu("Copy to", 0, 3);
    QCOMPARE(m_prompt.texts(), QStringList{"Successful !"});
    QCOMPARE(row(3), QString("Song 004 -- Intro -- 0:01"));
    QCOMPARE(row(0), QString("Song 001 -- Intro -- 0:01"));
    m_prompt.clear();

    // Over a song, the import's question; No changes nothing.
    const QString question = "'Song 002 -- Verse -- 0:02' already exist, continue to overwrite "
                             "the song?";
    from_menu("Move to", 0, 1);
    QCOMPARE(m_prompt.texts(), QStringList{question});
    QCOMPARE(row(1), QString("Song 002 -- Verse -- 0:02"));
    m_prompt.clear();
    m_prompt.answer_yes();
    from_menu("Move to", 0, 1);
    QCOMPARE(m_prompt.texts(), (QStringList{question, "Successful !"}));
    QCOMPARE(row(0), QString("Song 001 -- (Empty)"));
    QCOMPARE(row(1), QString("Song 002 -- Intro -- 0:01"));
    m_prompt.clear();

    from_menu("Swap with", 1, 2);
    QCOMPARE(m_prompt.texts(), QStringList{"Successful !"});
    QCOMPARE(row(1), QString("Song 002 -- Chorus -- 0:03"));
    QCOMPARE(row(2), QString("Song 003 -- Intro -- 0:01"));
    m_prompt.clear();

    // Dropped on a song: a swap; with Ctrl: a copy; on an empty slot: a move.
    drop(1, 2, Qt::NoModifier);
    QCOMPARE(m_prompt.texts(), QStringList{"Successful !"});
    QCOMPARE(row(1), QString("Song 002 -- Intro -- 0:01"));
    QCOMPARE(row(2), QString("Song 003 -- Chorus -- 0:03"));
    m_prompt.clear();
    drop(2, 5, Qt::ControlModifier);
    QCOMPARE(m_prompt.texts(), QStringList{"Successful !"});
    QCOMPARE(row(5), QString("Song 006 -- Chorus -- 0:03"));
    QCOMPARE(row(2), QString("Song 003 -- Chorus -- 0:03"));
    m_prompt.clear();
    drop(5, 6, Qt::NoModifier);
    QCOMPARE(m_prompt.texts(), QStringList{"Successful !"});
    QCOMPARE(row(5), QString("Song 006 -- (Empty)"));
    QCOMPARE(row(6), QString("Song 007 -- Chorus -- 0:03"));
    m_prompt.clear();

    // An empty slot has nothing to copy, move or swap.
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    std::unique_ptr<QMenu> menu(m_pWindow->make_song_menu());
    for (QAction* a : menu->actions())
        if (a->menu())
            QVERIFY(!a->menu()->isEnabled());
    menu.reset(); // before the window, its parent

    // The names stay with the songs across a restart.
    m_pWindow.reset(new KestrovaQT);
    QCOMPARE(row(1), QString("Song 002 -- Intro -- 0:01"));
    QCOMPARE(row(3), QString("Song 004 -- Intro -- 0:01"));
    QCOMPARE(row(6), QString("Song 007 -- Chorus -- 0:03"));
    QVERIFY(m_prompt.records.isEmpty());
}

// The move's last command (clearing the source) gets no answer: the load
// that follows finishes the move from the journal, asking nothing.
void TestWindowSlots::failure_in_a_move_is_finished_at_the_load()
{
    start_with_songs({"Intro"});
    CUSBConnect::STimeouts brief = m_pWindow->usb_connect()->timeouts();
    const CUSBConnect::STimeouts normal = brief;
    brief.read_chunk = brief.write_chunk = brief.erase = brief.checksum = 400;
    m_pWindow->usb_connect()->set_timeouts(brief);
    m_pPedal->reset_counters();
    m_pPedal->inject_fault(CVirtualPedal::CMD_ERASE, 1, CVirtualPedal::FAULT_NO_ANSWER);
    m_pWindow->run_slot_command(KestrovaQT::SLOT_COMMAND_MOVE, 0, 4);
    m_pWindow->usb_connect()->set_timeouts(normal);
    QCOMPARE(m_prompt.records.size(), 1); // the failure, and no question
    QVERIFY(m_prompt.texts()[0] != "Successful !");
    QCOMPARE(row(0), QString("Song 001 -- (Empty)"));
    QCOMPARE(row(4), QString("Song 005 -- Intro -- 0:01"));
}

// Two slots naming one song with nothing recorded: the load asks which
// keeps it, and the other is emptied.
void TestWindowSlots::unrecorded_shared_song_asks_which_slot_keeps()
{
    start_with_songs({"Intro"});
    {
        CLooperSongData store(m_pWindow->usb_connect());
        QCOMPARE(store.load_song_info(), ACTION_OK);
        SSlotOperation plan;
        QCOMPARE(store.plan_move(0, 4, false, plan), ACTION_OK);
        m_pPedal->inject_fault(CVirtualPedal::CMD_ERASE, 1, CVirtualPedal::FAULT_STATUS_1);
        QVERIFY(store.run_slot_operation(plan) != ACTION_OK);
        m_pPedal->clear_faults();
    }
    m_prompt.answer_yes();
    m_pWindow->load_data_from_device();
    QCOMPARE(m_prompt.texts(),
             QStringList{"Slots 1 and 5 hold the same song after an interrupted move or swap. "
                         "Keep the song in slot 1? (No keeps it in slot 5.) The other slot is "
                         "emptied; the song itself is not touched."});
    QCOMPARE(row(0), QString("Song 001 -- Intro -- 0:01"));
    QCOMPARE(row(4), QString("Song 005 -- (Empty)"));
    m_prompt.clear();
    m_pWindow->load_data_from_device();
    QVERIFY(m_prompt.records.isEmpty());
}

QTEST_MAIN(TestWindowSlots)
#include "tst_window_slots.moc"
