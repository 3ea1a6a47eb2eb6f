// Finding pedals among the MIDI ports: which port pairs are tried, what each
// pedal says it is, the bounds of the search and a MIDI system that fails.
#include "device/CPedalFinder.h"
#include "device/tests/LoadTolerance.h"
#include "util/CScriptedPrompt.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace
{
// "name model mode in out" for each pedal found.
QStringList describe(const std::vector<SPedalPort>& pedals)
{
    QStringList lines;
    for (const SPedalPort& p : pedals)
        lines << QString("%1 %2 %3 %4 %5")
                     .arg(p.display_name())
                     .arg(p.info.model_id)
                     .arg(p.mode == TRANSFER_MODE_8BIT ? "update" : "app")
                     .arg(p.in_index)
                     .arg(p.out_index);
    return lines;
}
} // namespace

class TestPedalFinder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void find_all_data();
    void find_all();
    void answered_output_not_tried_again();
    void limits_data();
    void limits();
    void unreadable_record_is_unknown();
    void midi_system_fails();

private:
    // Devices in listing order: "pedal:NAME:MODEL", "app:NAME:MODEL" (a
    // pedal in app mode), "silent:NAME" (equal names, never answers),
    // "out:NAME" (a lone output port).
    void add_devices(const QStringList& devices);

    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::vector<std::unique_ptr<CVirtualPedal>> m_vecPedals;
    CScriptedPrompt m_prompt;
};

void TestPedalFinder::init()
{
    use_load_tolerant_timeouts();
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
    m_pMidi.reset(new CVirtualMidiSystem);
    CMidiBackend::set_instance(m_pMidi.get());
}

void TestPedalFinder::cleanup()
{
    for (auto& pedal : m_vecPedals)
        m_pMidi->unplug(pedal.get());
    m_vecPedals.clear();
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
}

void TestPedalFinder::add_devices(const QStringList& devices)
{
    for (const QString& d : devices)
    {
        const QStringList f = d.split(':');
        const std::string name = f.value(1).toStdString();
        if (f[0] == "silent")
            m_pMidi->add_silent_device(name);
        else if (f[0] == "out")
            m_pMidi->add_output_port(name);
        else
        {
            SVirtualPedalConfig config =
                SVirtualPedalConfig::for_model(f.value(2).toUInt(), f[0] == "app");
            config.port_name = name;
            m_vecPedals.emplace_back(new CVirtualPedal(config));
            m_pMidi->plug(m_vecPedals.back().get());
        }
    }
}

void TestPedalFinder::find_all_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("none") << QStringList{"silent:Synth", "out:Lone"} << QStringList();
    QTest::newRow("one pedal") << QStringList{"pedal:Pedal:10002"}
                               << QStringList{"Pedal 10002 update 0 0"};
    QTest::newRow("two of one model and name")
        << QStringList{"pedal:Pedal:10002", "pedal:Pedal:10002"}
        << QStringList{"Pedal 10002 update 0 0", "Pedal 10002 update 1 1"};
    // Inputs: Synth 0, Orbit 1, Track 2; outputs: Synth 0, Orbit 1, Lone 2,
    // Track 3.
    QTest::newRow("other models, app mode, other devices")
        << QStringList{"silent:Synth", "app:Orbit:10003", "out:Lone", "pedal:Track:10002"}
        << QStringList{"Orbit 10003 app 1 1", "Track 10002 update 2 3"};
    QTest::newRow("control characters in a name") << QStringList{"pedal:Bad\x1b[2J\x07Name:10002"}
                                                  << QStringList{"Bad?[2J?Name 10002 update 0 0"};
}

void TestPedalFinder::find_all()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, found);
    add_devices(devices);

    CUSBConnect usb;
    CPedalFinder finder(usb);
    std::vector<SPedalPort> pedals;
    QVERIFY(finder.find_all(pedals));
    QCOMPARE(describe(pedals), found);
    QVERIFY(!finder.stopped_early());
    // Each pedal was only identified: closed again, nothing asked of it.
    QCOMPARE(usb.get_transfer_mode(), TRANSFER_MODE_CLOSED);
    for (auto& pedal : m_vecPedals)
    {
        QVERIFY(pedal->wait_idle());
        QVERIFY(!pedal->update_mode_requested());
        QCOMPARE(pedal->commands(CVirtualPedal::CMD_WRITE), 0u);
        QCOMPARE(pedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    }
    QVERIFY(m_prompt.records.isEmpty());

    // Each port pair found opens the pedal it names.
    for (const SPedalPort& p : pedals)
    {
        QVERIFY(usb.open(p.port_pair()));
        QCOMPARE(usb.m_sDeviceInfo.model_id, p.info.model_id);
        usb.close();
    }
}

void TestPedalFinder::answered_output_not_tried_again()
{
    // The second pedal's input shares its name with the first pedal's
    // output; pairing them would send the first pedal a query whose answer
    // goes to the other input and is lost.
    add_devices({"pedal:Pedal:10002"});
    CVirtualPedal& first = *m_vecPedals[0];
    CUSBConnect usb;
    std::vector<SPedalPort> pedals;
    QVERIFY(CPedalFinder(usb).find_all(pedals));
    QVERIFY(first.wait_idle());
    const unsigned int alone = first.commands(CVirtualPedal::CMD_ANY);
    first.reset_counters();

    add_devices({"pedal:Pedal:10002"});
    QVERIFY(CPedalFinder(usb).find_all(pedals));
    QCOMPARE(pedals.size(), size_t(2));
    QVERIFY(first.wait_idle());
    QCOMPARE(first.commands(CVirtualPedal::CMD_ANY), alone);
}

void TestPedalFinder::limits_data()
{
    QTest::addColumn<unsigned int>("maxCandidates");
    QTest::addColumn<unsigned int>("timeMs");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<bool>("stoppedEarly");

    QTest::newRow("room for all") << 32u << 15000u << QStringList{"Pedal 10002 update 1 1"}
                                  << false;
    QTest::newRow("one pair: the silent device") << 1u << 15000u << QStringList() << true;
    QTest::newRow("no time") << 32u << 0u << QStringList() << true;
}

void TestPedalFinder::limits()
{
    QFETCH(unsigned int, maxCandidates);
    QFETCH(unsigned int, timeMs);
    QFETCH(QStringList, found);
    QFETCH(bool, stoppedEarly);
    add_devices({"silent:Pedal", "pedal:Pedal:10002"});

    CUSBConnect usb;
    CPedalFinder::SLimits limits;
    limits.max_candidates = maxCandidates;
    limits.time_ms = timeMs;
    CPedalFinder finder(usb, limits);
    std::vector<SPedalPort> pedals;
    QVERIFY(finder.find_all(pedals));
    QCOMPARE(describe(pedals), found);
    QCOMPARE(finder.stopped_early(), stoppedEarly);
    QCOMPARE(usb.get_transfer_mode(), TRANSFER_MODE_CLOSED);
}

void TestPedalFinder::unreadable_record_is_unknown()
{
    // The second pedal answers the query but loses its device record: it
    // must not be listed as the model of the pedal opened before it.
    add_devices({"pedal:One:10003", "pedal:Two:10002"});
    m_vecPedals[1]->inject_fault(CVirtualPedal::CMD_READ, 1, CVirtualPedal::FAULT_NO_ANSWER);
    CUSBConnect usb;
    CUSBConnect::STimeouts t = usb.timeouts();
    t.read_chunk = 500;
    usb.set_timeouts(t);
    std::vector<SPedalPort> pedals;
    QVERIFY(CPedalFinder(usb).find_all(pedals));
    QCOMPARE(describe(pedals), (QStringList{"One 10003 update 0 0", "Two 4294967295 update 1 1"}));
}

void TestPedalFinder::midi_system_fails()
{
    add_devices({"pedal:Pedal:10002"});
    m_pMidi->set_fail_create(true, "no MIDI here");
    CUSBConnect usb;
    CPedalFinder finder(usb);
    std::vector<SPedalPort> pedals;
    QVERIFY(!finder.find_all(pedals));
    QCOMPARE(finder.error(), QString("no MIDI here"));
    QVERIFY(pedals.empty());
}

QTEST_GUILESS_MAIN(TestPedalFinder)
#include "tst_pedal_finder.moc"
