// Port listing, plugging and the RtMidi-like behaviour of the virtual ports.
#include "RawHost.h"

#include <QtTest>

#include <atomic>
#include <set>
#include <thread>

namespace
{
// Asks for the count again on each turn, so it suits lists that nothing is changing meanwhile.
std::vector<std::string> names(CMidiPortBase& port)
{
    std::vector<std::string> list;
    for (unsigned i = 0; i < port.getPortCount(); ++i)
        list.push_back(port.getPortName(i));
    return list;
}

SVirtualPedalConfig named(const std::string& name)
{
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10002);
    config.port_name = name;
    return config;
}

// A query carries no data, so this is a bare seven-byte packet with N = 0.
const std::vector<unsigned char> QUERY = packet(pedal::CMD_QUERY, {});
} // namespace

// Every slot builds its own CVirtualMidiSystem, so ports plugged in one test cannot show up in
// another.
class TestVirtualMidiSystem : public QObject
{
    Q_OBJECT

private slots:
    void listingOrder();
    void plugAndUnplug();
    void unpluggedPairStopsDelivering();
    void errorsAsRtMidi();
    void sysexFilteredUntilAsked();
    void listingWhilePlugging();
};

void TestVirtualMidiSystem::listingOrder()
{
    CVirtualMidiSystem system;
    CVirtualPedal pedal(named("Pedal A"));
    system.add_silent_device("Synth");
    system.plug(&pedal);
    system.add_output_port("Lone Out");
    system.add_input_port("Lone In");
    // Position 0 puts this device ahead of those already listed; the calls without a position
    // append.
    system.add_silent_device("First", 0);
    auto out = system.create_out("o");
    auto in = system.create_in("i", 100);
    QCOMPARE(names(*out), (std::vector<std::string>{"First", "Synth", "Pedal A", "Lone Out"}));
    QCOMPARE(names(*in), (std::vector<std::string>{"First", "Synth", "Pedal A", "Lone In"}));
    // Four outputs have the indexes 0 to 3, so 4 is just past the end and must give an empty name
    // instead of an exception.
    QCOMPARE(out->getPortName(4), std::string());

    // The silent device takes the message and never answers.
    CRawHost host(system);
    QVERIFY(host.open("Synth"));
    host.send(QUERY);
    QVERIFY(host.take_message(pedal).empty());
    // The pedal is plugged in beside the synth, so a count of zero shows that the message went to
    // the opened port alone.
    QCOMPARE(pedal.commands(CVirtualPedal::CMD_ANY), 0u);
}

void TestVirtualMidiSystem::plugAndUnplug()
{
    CVirtualMidiSystem system;
    CVirtualPedal a(named("Pedal A")), b(named("Pedal B"));
    auto out = system.create_out("o");
    system.plug(&a);
    system.plug(&b);
    system.plug(&a); // already plugged: no second pair
    QCOMPARE(names(*out), (std::vector<std::string>{"Pedal A", "Pedal B"}));
    system.unplug(&a);
    QCOMPARE(names(*out), (std::vector<std::string>{"Pedal B"}));
    QVERIFY(!a.is_plugged());
    system.plug(&a); // comes back at the end
    QCOMPARE(names(*out), (std::vector<std::string>{"Pedal B", "Pedal A"}));
    {
        // Destroyed at the end of this block while still plugged in; its ports must leave the list
        // without a call to unplug.
        CVirtualPedal gone(named("Short Lived"));
        system.plug(&gone);
        QCOMPARE(out->getPortCount(), 3u);
    }
    QCOMPARE(names(*out), (std::vector<std::string>{"Pedal B", "Pedal A"}));
}

void TestVirtualMidiSystem::unpluggedPairStopsDelivering()
{
    CVirtualMidiSystem system;
    CVirtualPedal pedal(named("Pedal A"));
    system.plug(&pedal);
    CRawHost host(system);
    QVERIFY(host.open("Pedal A"));
    host.send(QUERY);
    // 27 data bytes and seven of framing.
    QCOMPARE(host.reply(pedal).size(), size_t(34));

    system.unplug(&pedal);
    QVERIFY(host.out().isPortOpen()); // as with a real device: still "open"
    host.send(QUERY);
    QVERIFY(host.reply(pedal).empty());
    // Still one: the second query was lost on the way and did not reach the pedal.
    QCOMPARE(pedal.commands(CVirtualPedal::CMD_QUERY), 1u);

    system.plug(&pedal);
    host.send(QUERY); // the old pair stays dead
    QVERIFY(host.reply(pedal).empty());
    // Plugging makes a new pair of ports, so the host must look the name up again before it gets
    // through.
    QVERIFY(host.open("Pedal A"));
    host.send(QUERY);
    QCOMPARE(host.reply(pedal).size(), size_t(34));
}

void TestVirtualMidiSystem::errorsAsRtMidi()
{
    CVirtualMidiSystem system;
    system.add_silent_device("Synth");
    system.set_fail_create(true, "no MIDI here");
    // Written out by hand because the message is checked too; QVERIFY_EXCEPTION_THROWN looks at
    // the type alone.
    try
    {
        system.create_in("i", 100);
        QFAIL("create_in did not throw");
    }
    catch (const CMidiError& e)
    {
        QCOMPARE(e.getMessage(), std::string("no MIDI here"));
    }
    QVERIFY_EXCEPTION_THROWN(system.create_out("o"), CMidiError);
    system.set_fail_create(false);

    auto out = system.create_out("o");
    // With one device listed, index 1 is the first invalid one.
    QVERIFY_EXCEPTION_THROWN(out->openPort(1, "x"), CMidiError);
    QVERIFY(!out->isPortOpen());
    system.set_fail_open(true, "busy");
    // The index is valid this time, so the exception can come only from the forced failure.
    QVERIFY_EXCEPTION_THROWN(out->openPort(0, "x"), CMidiError);
    system.set_fail_open(false);
    out->openPort(0, "x");
    QVERIFY(out->isPortOpen());
}

void TestVirtualMidiSystem::sysexFilteredUntilAsked()
{
    CVirtualMidiSystem system;
    CVirtualPedal pedal(named("Pedal A"));
    system.plug(&pedal);
    CRawHost host(system);
    QVERIFY(host.open("Pedal A"));
    // Set after open, because the CRawHost constructor had asked for all message types. The first
    // argument filters sysex.
    host.in().ignoreTypes(true, true, true); // RtMidi's default
    host.send(QUERY);
    QVERIFY(host.reply(pedal).empty());
    // The pedal did get and count the query; it is the reply that the input port drops.
    QCOMPARE(pedal.commands(CVirtualPedal::CMD_QUERY), 1u);
}

void TestVirtualMidiSystem::listingWhilePlugging()
{
    // A poller counts and names ports while another thread plugs, unplugs and
    // opens: every count it sees is one the system really had.
    CVirtualMidiSystem system;
    system.add_silent_device("Synth");
    CVirtualPedal pedal(named("Pedal A"));
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    // Belongs to the poller until join, so it needs no lock; the main thread reads it afterwards.
    std::set<unsigned> seen;
    std::thread poller(
        [&]
        {
            auto out = system.create_out("poll");
            while (!stop)
            {
                seen.insert(out->getPortCount());
                // The pedal may vanish between the count and this call, so index 1 can be out of
                // range. The name is ignored; the call just has to survive.
                out->getPortName(1);
                ++polls;
            }
        });
    CRawHost host(system);
    // Runs on until there were both 300 plug cycles and 2000 polls, so a poller that starts late
    // still overlaps the plugging and seen cannot stay empty.
    for (int i = 0; i < 300 || polls < 2000; ++i)
    {
        system.plug(&pedal);
        host.open("Pedal A");
        host.send(QUERY);
        system.unplug(&pedal);
    }
    stop = true;
    poller.join();
    // One is the synth alone, two is synth and pedal. Checked here because a failed QVERIFY only
    // returns from the function it stands in.
    for (unsigned count : seen)
        QVERIFY(count == 1 || count == 2);
}

// Makes a main with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestVirtualMidiSystem)
#include "tst_virtual_midi_system.moc"
