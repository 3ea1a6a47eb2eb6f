// Names in the window's song list against a virtual pedal, with the song
// library in this test's own data folder: names survive a restart, follow
// the song rather than the slot, are given with F2 or the context menu,
// and a library that cannot be opened is said once while the list works.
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
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
const unsigned int kPulseTrack = 10002;

} // namespace

class TestWindowNames : public CWindowBed
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void names_survive_a_restart_and_follow_the_song();
    void damaged_library_is_said_once();
    void damaged_library_goes_back_to_its_copy();
    void pedals_of_one_model_on_one_port_keep_their_names();

private:
    void import_to(int row, const QString& path);
    QString row(int r) const { return m_pWindow->form().m_lstSong->item(r)->text(); }
    // Changes one byte of the first data block in use (the pedal's only
    // song), as a recording on the pedal would, leaving its directory as it is.
    void change_song_audio_behind_our_back();
    // Unplugs the pedal and plugs other in its place (the same port name).
    void plug_instead(std::unique_ptr<CVirtualPedal>& other);
};

void TestWindowNames::init()
{
    set_up();
}

void TestWindowNames::cleanup()
{
    tear_down();
}

void TestWindowNames::import_to(int row, const QString& path)
{
    m_pWindow->form().m_lstSong->setCurrentRow(row);
    m_prompt.answer_yes(); // overwrite, if asked
    m_prompt.answer_file(path);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
}

void TestWindowNames::change_song_audio_behind_our_back()
{
    const SNandFlashConfig& nand = *get_model_info(kPulseTrack)->nand_config;
    for (unsigned int b = 0; b < nand.info_block_start; ++b)
    {
        const unsigned int address = nand.base_address + b * nand.block_size + 100;
        std::vector<unsigned char> bytes = m_pPedal->read_nand(address, 1);
        if (bytes.size() == 1 && bytes[0] != 0xFF)
        {
            bytes[0] ^= 0x55;
            QVERIFY(m_pPedal->write_nand_raw(address, bytes.data(), 1));
            return;
        }
    }
    QFAIL("no data block in use");
}

void TestWindowNames::names_survive_a_restart_and_follow_the_song()
{
    start_window();
    import_to(0, wav("Take one.wav", 1.0, 440));
    QCOMPARE(row(0), QString("Song 001 -- Take one -- 0:01"));
    QCOMPARE(row(1), QString("Song 002 -- (Empty)"));

    // F2 on the list names the selected song.
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_prompt.answer_text("  Verse riff ");
    QTest::keyClick(m_pWindow->form().m_lstSong, Qt::Key_F2);
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, CScriptedPrompt::SRecord::Text);
    QCOMPARE(m_prompt.records[0].text, QString("Name of the song in slot 1:"));
    QCOMPARE(m_prompt.records[0].dir, QString("Take one"));
    QCOMPARE(row(0), QString("Song 001 -- Verse riff -- 0:01"));
    m_prompt.clear();

    // A new start knows them.
    start_window();
    QCOMPARE(row(0), QString("Song 001 -- Verse riff -- 0:01"));
    QVERIFY(m_prompt.records.isEmpty());

    // Slot 1 recorded over on the pedal: its directory is unchanged, its
    // audio is not, and the old name must not stay.
    change_song_audio_behind_our_back();
    start_window();
    QCOMPARE(row(0), QString("Song 001 -- Recorded on the pedal -- 0:01"));

    // An unknown song is named from the context menu without being read.
    m_pPedal->reset_counters();
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    std::unique_ptr<QMenu> menu(m_pWindow->make_song_menu());
    QAction* rename = menu->actions().last();
    QCOMPARE(rename->text(), QString::fromUtf8("Rename\u2026"));
    QVERIFY(rename->isEnabled());
    m_prompt.answer_text("Found on the pedal");
    rename->trigger();
    menu.reset();                                     // the window owns it too
    QCOMPARE(m_prompt.records.last().dir, QString()); // no old name offered
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_READ), 0u);
    QCOMPARE(row(0), QString("Song 001 -- Found on the pedal -- 0:01"));
    start_window();
    QCOMPARE(row(0), QString("Song 001 -- Found on the pedal -- 0:01"));

    // Its export keeps the name with the song's own bytes.
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_prompt.clear();
    m_prompt.answer_file(m_pDir->filePath("out.wav"));
    m_pWindow->form().m_btnUpload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    import_to(2, wav("Other.wav", 2.4, 220));
    start_window();
    QCOMPARE(row(0), QString("Song 001 -- Found on the pedal -- 0:01"));
    QCOMPARE(row(2), QString("Song 003 -- Other -- 0:02"));

    // A deleted song's name goes with it; an empty slot cannot be named.
    m_pWindow->form().m_lstSong->setCurrentRow(2);
    m_prompt.clear();
    m_prompt.answer_yes();
    m_pWindow->form().m_btnDelete->click();
    QCOMPARE(row(2), QString("Song 003 -- (Empty)"));
    m_prompt.clear();
    m_prompt.answer_text("Nothing");
    QTest::keyClick(m_pWindow->form().m_lstSong, Qt::Key_F2);
    QVERIFY(m_prompt.records.isEmpty());
}

void TestWindowNames::damaged_library_is_said_once()
{
    const QString path = CSongLibrary::default_path();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    start_window();
    // The list is loaded when the connection is made; the library's word
    // comes with it, once.
    QCOMPARE(m_prompt.records.size(), 1);
    QVERIFY2(m_prompt.records[0].text.contains(" is damaged ") &&
                 m_prompt.records[0].text.contains("carries on without song names"),
             qPrintable(m_prompt.records[0].text));
    m_prompt.clear();

    import_to(0, wav("Take one.wav", 1.0, 440));
    QCOMPARE(row(0), QString("Song 001 -- 0:01"));
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_prompt.answer_text("A name");
    QTest::keyClick(m_pWindow->form().m_lstSong, Qt::Key_F2);
    QCOMPARE(m_prompt.records.size(), 2);
    QVERIFY(m_prompt.records[1].text.startsWith("Songs cannot be named now: "));
    QCOMPARE(row(0), QString("Song 001 -- 0:01"));
}

void TestWindowNames::plug_instead(std::unique_ptr<CVirtualPedal>& other)
{
    m_pWindow.reset();
    m_pMidi->unplug(m_pPedal.get());
    std::swap(other, m_pPedal);
    m_pMidi->plug(m_pPedal.get());
    m_prompt.clear();
}

void TestWindowNames::damaged_library_goes_back_to_its_copy()
{
    start_window();
    import_to(0, wav("Take one.wav", 1.0, 440));
    m_pWindow.reset(); // a clean close keeps a copy
    {
        QFile f(CSongLibrary::default_path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(100, 'x'));
    }
    m_prompt.clear();
    m_prompt.answer_yes();
    start_window();
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, CScriptedPrompt::SRecord::Question);
    QVERIFY2(m_prompt.records[0].text.contains(" is damaged ") &&
                 m_prompt.records[0].text.endsWith("Go back to that copy now?"),
             qPrintable(m_prompt.records[0].text));
    QCOMPARE(row(0), QString("Song 001 -- Take one -- 0:01"));
}

// Pedals of one model on one port, one after the other, their songs written
// alike (one length, the same blocks): each keeps its own names. An empty
// pedal is a new one without a question; two known pedals that agree as
// much (the same song written alike on both) are the user's to tell apart.
void TestWindowNames::pedals_of_one_model_on_one_port_keep_their_names()
{
    start_window();
    import_to(0, wav("Alpha.wav", 1.0, 440));
    QCOMPARE(row(0), QString("Song 001 -- Alpha -- 0:01"));

    std::unique_ptr<CVirtualPedal> other(
        new CVirtualPedal(SVirtualPedalConfig::for_model(kBedModel)));
    plug_instead(other);
    start_window();
    QVERIFY(m_prompt.records.isEmpty());
    QCOMPARE(row(0), QString("Song 001 -- (Empty)"));
    import_to(0, wav("Beta.wav", 1.0, 220));
    QCOMPARE(row(0), QString("Song 001 -- Beta -- 0:01"));

    for (const char* name : {"Alpha", "Beta", "Alpha"})
    {
        plug_instead(other);
        start_window();
        QVERIFY2(m_prompt.records.isEmpty(), name);
        QCOMPARE(row(0), QString("Song 001 -- %1 -- 0:01").arg(name));
    }

    // A third pedal, empty when it came, then made the first one's twin
    // (its flash copied) and its song named while connected: from then on
    // two known pedals agree with it as much, and the window asks.
    const std::string twin = m_pDir->filePath("first.flash").toStdString();
    QVERIFY(m_pPedal->save_flash(twin));
    std::unique_ptr<CVirtualPedal> third(
        new CVirtualPedal(SVirtualPedalConfig::for_model(kBedModel)));
    plug_instead(third);
    start_window();
    QVERIFY(m_prompt.records.isEmpty());
    QVERIFY(m_pPedal->load_flash(twin));
    m_pWindow->load_data_from_device();
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_prompt.answer_text("Alpha");
    QTest::keyClick(m_pWindow->form().m_lstSong, Qt::Key_F2);
    m_pWindow.reset();
    m_prompt.clear();
    m_prompt.answer_no();
    m_prompt.answer_yes();
    start_window();
    QCOMPARE(m_prompt.records.size(), 2);
    for (const CScriptedPrompt::SRecord& r : m_prompt.records)
    {
        QCOMPARE(r.title, QString("Which pedal is this?"));
        QVERIFY2(r.text.startsWith("Kestrova cannot tell from its songs which of your pedals "
                                   "this is. Is it the pedal last seen on ") &&
                     r.text.endsWith(", with Alpha?\n\nNo keeps its songs' names apart, as a "
                                     "new pedal."),
                 qPrintable(r.text));
    }
    QCOMPARE(row(0), QString("Song 001 -- Alpha -- 0:01"));
    m_pWindow.reset();
}

QTEST_MAIN(TestWindowNames)
#include "tst_window_names.moc"
