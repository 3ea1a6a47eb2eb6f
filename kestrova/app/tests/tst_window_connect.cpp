// The window's connection loop, button rules, work states and progress bar,
// against virtual pedals plugged into a virtual MIDI system.
#include "app/KestrovaQT.h"
#include "device/tests/LoadTolerance.h"
#include "util/CEventBase.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

const QString kNoDevice = "Kestrova V1.7 - (No device connected !)";
const QString kReplug = "Please replug the USB cable to enter update mode!";
const QString kEnterUpdate = "You should enter update mode first! For how to enter update mode, "
                             "please refer to the manual";

// Enabled state of Import, Export, Delete, browse and Update, in that order.
QString buttons(KestrovaQT& w)
{
    const Ui_KestrovaQTClass& ui = w.form();
    QString s;
    for (QPushButton* b :
         {ui.m_btnDownload, ui.m_btnUpload, ui.m_btnDelete, ui.m_btnOpen, ui.m_btnUpdate})
        s += b->isEnabled() ? '1' : '0';
    return s;
}

// One poll (200 ms) plus one timer tick (1 s), with room for a busy machine.
const int kNoticeMs = 4000;
// Polls enough to span more than a timer tick.
const int kPollsPastATick = 6;

} // namespace

class TestWindowConnect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void start_without_pedal_then_plug();
    void start_with_pedal_data();
    void start_with_pedal();
    void other_device_with_equal_names_data();
    void other_device_with_equal_names();
    void names_the_pedal();
    void unplug_noticed_at_next_tick();
    void unplug_during_work_waits_for_idle();
    void close_refused_during_work();
    void work_state_disables_other_tab_data();
    void work_state_disables_other_tab();
    void progress_data();
    void progress();
    void selecting_rows();
    void midi_system_missing();

private:
    std::unique_ptr<CVirtualPedal> make_pedal(unsigned int model, bool appMode,
                                              const std::string& portName = "Kestrova Pedal");

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    CScriptedPrompt m_prompt;
};

void TestWindowConnect::init()
{
    use_load_tolerant_timeouts();
    m_pDir.reset(new QTemporaryDir);
    CSettings::set_file_path(m_pDir->filePath("Config.ini"));
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
    m_pMidi.reset(new CVirtualMidiSystem);
    CMidiBackend::set_instance(m_pMidi.get());
}

void TestWindowConnect::cleanup()
{
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

std::unique_ptr<CVirtualPedal> TestWindowConnect::make_pedal(unsigned int model, bool appMode,
                                                             const std::string& portName)
{
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(model, appMode);
    config.firmware_version = 0x00010002;
    config.port_name = portName;
    return std::unique_ptr<CVirtualPedal>(new CVirtualPedal(config));
}

void TestWindowConnect::start_without_pedal_then_plug()
{
    KestrovaQT w;
    QCOMPARE(w.windowTitle(), kNoDevice);
    QCOMPARE(buttons(w), QString("00000"));
    QCOMPARE(w.form().m_lstSong->count(), 0);
    QCOMPARE(w.form().m_comNewSoftware->count(), 0);
    QVERIFY(m_prompt.records.isEmpty());

    std::unique_ptr<CVirtualPedal> pedal = make_pedal(10002, false);
    m_pMidi->plug(pedal.get());
    QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(),
                              QString("Kestrova V1.7 - (Connected - PULSE TRACK, Ver=V1.0.2)"),
                              kNoticeMs);
    // The song list is loaded with its first (empty) slot selected.
    QCOMPARE(buttons(w), QString("10011"));
    QVERIFY(m_prompt.records.isEmpty());
    m_pMidi->unplug(pedal.get());
}

void TestWindowConnect::start_with_pedal_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<bool>("appMode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("updateRequested");

    QTest::newRow("update mode") << 10002u << false
                                 << "Kestrova V1.7 - (Connected - PULSE TRACK, Ver=V1.0.2)"
                                 << "10011" << QStringList() << false;
    QTest::newRow("no song storage")
        << 10001u << false << "Kestrova V1.7 - (Connected - RK-20, Ver=V1.0.2)"
        << "00011" << QStringList() << false;
    QTest::newRow("unknown model, update mode")
        << 10009u << false << "Kestrova V1.7 - (Unknown device connected !)"
        << "00011" << QStringList() << false;
    QTest::newRow("app mode, update by command")
        << 10007u << true << kNoDevice << "00000" << QStringList{kReplug} << true;
    QTest::newRow("app mode, manual update")
        << 10002u << true << kNoDevice << "00000" << QStringList{kEnterUpdate} << false;
    QTest::newRow("unknown model, app mode")
        << 10009u << true << kNoDevice << "00000" << QStringList{kEnterUpdate} << false;
}

void TestWindowConnect::start_with_pedal()
{
    QFETCH(unsigned int, model);
    QFETCH(bool, appMode);
    QFETCH(QString, title);
    QFETCH(QString, enabled);
    QFETCH(QStringList, messages);
    QFETCH(bool, updateRequested);

    std::unique_ptr<CVirtualPedal> pedal = make_pedal(model, appMode);
    m_pMidi->plug(pedal.get());
    {
        KestrovaQT w;
        // Decided during construction, before the window is shown.
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(buttons(w), enabled);
        QCOMPARE(m_prompt.texts(), messages);
        for (const CScriptedPrompt::SRecord& r : m_prompt.records)
            QCOMPARE(r.title, QString("Message"));
        // The request is sent without an answer; let the pedal's own thread
        // take it before looking.
        QVERIFY(pedal->wait_idle());
        QCOMPARE(pedal->update_mode_requested(), updateRequested);

        // The first poll counts the ports from zero and so raises the flag;
        // the tick after it checks a connected pedal (a command it hears)
        // and scans once more when nothing is connected (the ports listed
        // on this thread), meeting an app-mode pedal again.
        const unsigned long long listed = m_pMidi->output_looks(false);
        const unsigned heard = pedal->commands(CVirtualPedal::CMD_ANY);
        QTRY_VERIFY_WITH_TIMEOUT(m_pMidi->output_looks(false) > listed ||
                                     pedal->commands(CVirtualPedal::CMD_ANY) > heard,
                                 kNoticeMs);
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(buttons(w), enabled);
        QCOMPARE(m_prompt.texts(), messages + messages);
        // Nothing changes after that: no poll raises the flag again.
        const unsigned long long polls = m_pMidi->output_looks(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_pMidi->output_looks(true) >= polls + kPollsPastATick, kNoticeMs);
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(m_prompt.texts(), messages + messages);
    }
    m_pMidi->unplug(pedal.get());
}

void TestWindowConnect::other_device_with_equal_names_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("listed before the pedal") << 0;
    QTest::newRow("listed after the pedal") << -1;
}

void TestWindowConnect::other_device_with_equal_names()
{
    QFETCH(int, position);
    std::unique_ptr<CVirtualPedal> pedal = make_pedal(10002, false);
    m_pMidi->add_output_port("Lone Output");
    m_pMidi->plug(pedal.get());
    m_pMidi->add_silent_device("Other Synth", position);
    {
        KestrovaQT w;
        QCOMPARE(w.windowTitle(), QString("Kestrova V1.7 - (Connected - PULSE TRACK, Ver=V1.0.2)"));
        QVERIFY(m_prompt.records.isEmpty());
        // The pedal's ports are the ones that stayed open.
        QVERIFY(w.usb_connect()->check_connect());
    }
    m_pMidi->unplug(pedal.get());
}

void TestWindowConnect::names_the_pedal()
{
    // Inputs and outputs alike: Synth 0, Sleepy 1, Stage Pedal 2, Spare 3.
    m_pMidi->add_silent_device("Synth");
    std::unique_ptr<CVirtualPedal> sleepy = make_pedal(10002, true, "Sleepy");
    std::unique_ptr<CVirtualPedal> stage = make_pedal(10003, false, "Stage Pedal");
    std::unique_ptr<CVirtualPedal> spare = make_pedal(10002, false, "Spare");
    for (CVirtualPedal* p : {sleepy.get(), stage.get(), spare.get()})
        m_pMidi->plug(p);
    {
        KestrovaQT w;
        // The first pedal in update mode; the one in app mode was told how
        // to get there, and the one after is left alone.
        QCOMPARE(w.windowTitle(), QString("Kestrova V1.7 - (Connected - ORBIT ONE, Ver=V1.0.2)"));
        QCOMPARE(m_prompt.texts(), QStringList{kEnterUpdate});
        QCOMPARE(w.form().m_labelPedal->text(), QString("Pedal: Stage Pedal (ORBIT ONE)"));
        QCOMPARE(w.form().m_labelPedal->toolTip(), QString("MIDI ports: input 2, output 2"));
        QCOMPARE(w.connected_pedal().port_pair(), 0x00020002u);
        QVERIFY(spare->wait_idle());
        QCOMPARE(spare->commands(CVirtualPedal::CMD_ANY), 0u);

        // The first poll has counted the ports.
        QTRY_VERIFY_WITH_TIMEOUT(m_pMidi->output_looks(true) >= 2, kNoticeMs);
        m_pMidi->unplug(stage.get());
        QTRY_COMPARE_WITH_TIMEOUT(w.form().m_labelPedal->text(), QString(), kNoticeMs);
        QCOMPARE(w.windowTitle(), kNoDevice);
    }
    for (CVirtualPedal* p : {sleepy.get(), spare.get()})
        m_pMidi->unplug(p);
}

void TestWindowConnect::unplug_noticed_at_next_tick()
{
    std::unique_ptr<CVirtualPedal> pedal = make_pedal(10002, false);
    m_pMidi->plug(pedal.get());
    KestrovaQT w;
    QVERIFY(w.windowTitle() != kNoDevice);
    w.form().m_comNewSoftware->addItem("fw_V1.0.3");
    w.form().m_lstSong->addItem("Song 001 -- (Empty)");

    // Let the first poll count the pedal's port; an unplug before it would
    // leave the count at zero, a change nobody can see.
    QTRY_VERIFY_WITH_TIMEOUT(m_pMidi->output_looks(true) >= 2, kNoticeMs);
    m_pMidi->unplug(pedal.get());
    QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), kNoDevice, kNoticeMs);
    QCOMPARE(buttons(w), QString("00000"));
    QCOMPARE(w.form().m_lstSong->count(), 0);
    QCOMPARE(w.form().m_comNewSoftware->count(), 0);
    QVERIFY(m_prompt.records.isEmpty());
}

void TestWindowConnect::unplug_during_work_waits_for_idle()
{
    std::unique_ptr<CVirtualPedal> pedal = make_pedal(10002, false);
    m_pMidi->plug(pedal.get());
    KestrovaQT w;
    const QString connected = w.windowTitle();
    QVERIFY(connected != kNoDevice);
    // The first poll has counted the pedal.
    QTRY_VERIFY_WITH_TIMEOUT(m_pMidi->output_looks(true) >= 2, kNoticeMs);

    w.begin_work_state(KestrovaQT::WS_UPLOAD_SONG);
    m_pMidi->unplug(pedal.get());
    // Polls that see the pedal gone, and the ticks among them.
    const unsigned long long polls = m_pMidi->output_looks(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_pMidi->output_looks(true) >= polls + 2 * kPollsPastATick,
                             2 * kNoticeMs);
    QCOMPARE(w.windowTitle(), connected);

    w.end_work_state();
    QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), kNoDevice, kNoticeMs);
}

void TestWindowConnect::close_refused_during_work()
{
    KestrovaQT w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.begin_work_state(KestrovaQT::WS_DOWNLOAD_SONG);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QVERIFY(m_prompt.records.isEmpty());
    w.end_work_state();
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
}

void TestWindowConnect::work_state_disables_other_tab_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("disabledTab");
    QTest::newRow("export") << int(KestrovaQT::WS_UPLOAD_SONG) << 1;
    QTest::newRow("import") << int(KestrovaQT::WS_DOWNLOAD_SONG) << 1;
    QTest::newRow("firmware") << int(KestrovaQT::WS_UPDATE_FIRMWARE) << 0;
}

void TestWindowConnect::work_state_disables_other_tab()
{
    QFETCH(int, state);
    QFETCH(int, disabledTab);
    KestrovaQT w;
    w.show();
    QTabWidget* tabs = w.form().propSheet;
    QProgressBar* bar = w.form().progressBar;
    bar->setValue(40);

    w.begin_work_state(static_cast<KestrovaQT::EWorkState>(state));
    QCOMPARE(int(w.work_state()), state);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 0);
    QVERIFY(!tabs->isTabEnabled(disabledTab));
    QVERIFY(tabs->isTabEnabled(1 - disabledTab));

    w.end_work_state();
    QCOMPARE(w.work_state(), KestrovaQT::WS_IDLE);
    QVERIFY(!bar->isVisible());
    QVERIFY(tabs->isTabEnabled(0));
    QVERIFY(tabs->isTabEnabled(1));
}

void TestWindowConnect::progress_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<quint64>("done");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<int>("value");

    const int up = KestrovaQT::WS_UPLOAD_SONG;
    const int down = KestrovaQT::WS_DOWNLOAD_SONG;
    const int fw = KestrovaQT::WS_UPDATE_FIRMWARE;
    const int idle = KestrovaQT::WS_IDLE;
    QTest::newRow("export 1 of 3") << up << quint64(1) << quint64(3) << 33;
    QTest::newRow("export all") << up << quint64(3) << quint64(3) << 100;
    QTest::newRow("import 2 of 3") << down << quint64(2) << quint64(3) << 66;
    // Byte counts of the largest songs need the 64-bit product.
    QTest::newRow("import 170 MB, half") << down << quint64(85113600) << quint64(170227200) << 50;
    QTest::newRow("firmware 3 of 4") << fw << quint64(3) << quint64(4) << 95;
    QTest::newRow("firmware all") << fw << quint64(4) << quint64(4) << 100;
    QTest::newRow("firmware first chunk") << fw << quint64(1) << quint64(1000) << 80;
    QTest::newRow("total 0 ignored") << up << quint64(1) << quint64(0) << 7;
    QTest::newRow("idle ignored") << idle << quint64(1) << quint64(2) << 7;
}

void TestWindowConnect::progress()
{
    QFETCH(int, state);
    QFETCH(quint64, done);
    QFETCH(quint64, total);
    QFETCH(int, value);

    KestrovaQT w;
    if (state != KestrovaQT::WS_IDLE)
        w.begin_work_state(static_cast<KestrovaQT::EWorkState>(state));
    w.form().progressBar->setValue(7);
    QCoreApplication::postEvent(
        &w, new CEventBase(static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS), done, total));
    QCoreApplication::sendPostedEvents(&w);
    QCOMPARE(w.form().progressBar->value(), value);
    if (state != KestrovaQT::WS_IDLE)
        w.end_work_state();
}

void TestWindowConnect::selecting_rows()
{
    std::unique_ptr<CVirtualPedal> pedal = make_pedal(10002, false);
    m_pMidi->plug(pedal.get());
    {
        KestrovaQT w;
        // An empty slot takes an import only.
        w.select_tree_item(4);
        QCOMPARE(buttons(w), QString("10011"));
        w.currentRowChanged(-1);
        QCOMPARE(buttons(w), QString("00011"));
        // A row past the store's slots holds no song.
        w.select_tree_item(500);
        QCOMPARE(buttons(w), QString("10011"));
    }
    m_pMidi->unplug(pedal.get());

    // Without a pedal no row enables anything.
    KestrovaQT w;
    w.select_tree_item(2);
    QCOMPARE(buttons(w), QString("00000"));
}

void TestWindowConnect::midi_system_missing()
{
    m_pMidi->set_fail_create(true, "ALSA sequencer cannot be opened");
    std::unique_ptr<CVirtualPedal> pedal = make_pedal(10002, false);
    KestrovaQT w;
    QCOMPARE(w.windowTitle(), kNoDevice);
    QCOMPARE(m_prompt.texts(), QStringList{"ALSA sequencer cannot be opened"});
    QCOMPARE(m_prompt.records.first().title, QString("Message"));

    // The polling thread lives on, trying again at every poll, and the
    // message is not repeated.
    QTRY_VERIFY_WITH_TIMEOUT(m_pMidi->output_looks(true) >= 3, kNoticeMs);
    w.auto_connect();
    QCOMPARE(m_prompt.records.size(), 1);

    // Once the MIDI system can be opened, a plugged pedal is found.
    m_pMidi->set_fail_create(false);
    m_pMidi->plug(pedal.get());
    QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(),
                              QString("Kestrova V1.7 - (Connected - PULSE TRACK, Ver=V1.0.2)"),
                              kNoticeMs);
    QCOMPARE(m_prompt.records.size(), 1);
    m_pMidi->unplug(pedal.get());
}

QTEST_MAIN(TestWindowConnect)
#include "tst_window_connect.moc"
