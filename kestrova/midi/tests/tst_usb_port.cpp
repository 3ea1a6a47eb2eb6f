// The port layer against the virtual pedal: opening from a combined port
// number, modes, refusing traffic while closed, fresh input for each request.
#include "device/PedalProtocol.h"
#include "midi/CUSBPort.h"
#include "util/CLogFile.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QFile>
#include <QtTest>

namespace
{
// Seven payload bytes, which is the count a successful Write reports; framing is not included.
const unsigned char QUERY[7] = {0x00, 0x59,       // head
                                0x11,             // code: device query
                                0x00, 0x00, 0x00, // N = 0
                                0xFF};            // checksum of no data

// Reads the whole log from disk at each call, so a test can compare snapshots from before and
// after a step. A log that cannot be opened reads as empty.
QByteArray log_contents()
{
    QFile f(CLogFile::get_instance()->path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Qt Test runs the slots on one object, so m_sys and the devices in it outlive a single test. A
// test that plugs something in has to remove it: a leftover device would shift the port numbers of
// the next test, and the pedals are locals that m_sys is given by pointer.
class TestUsbPort : public QObject
{
    Q_OBJECT

    CVirtualMidiSystem m_sys;

private slots:
    void init() { CMidiBackend::set_instance(&m_sys); }
    void cleanup() { CMidiBackend::set_instance(nullptr); }

    void open_refuses_other_modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0") << 0;
        QTest::newRow("closed") << int(TRANSFER_MODE_CLOSED);
    }
    void open_refuses_other_modes()
    {
        QFETCH(int, mode);
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
        m_sys.plug(&pedal);
        // The log and the pedal's command counter show that the mode is refused before anything is
        // logged or sent. The pedal sits on port 0, so a missing port cannot be the reason for the
        // refusal.
        const QByteArray logBefore = log_contents();
        CUSBPort port;
        QVERIFY(!port.open(0, static_cast<EUsbTransferMode>(mode), false));
        QCOMPARE(port.get_transfer_mode(), TRANSFER_MODE_CLOSED);
        QCOMPARE(log_contents(), logBefore);
        QCOMPARE(pedal.commands(CVirtualPedal::CMD_ANY), 0u);
        m_sys.unplug(&pedal);
    }

    void closed_port_refuses_traffic()
    {
        CUSBPort port;
        // 1234 is a marker: refused calls must leave count alone, unlike the timed-out Read in
        // read_times_out_on_silence, which sets it to 0.
        unsigned int count = 1234;
        unsigned char buf[8];
        QVERIFY(!port.Write(QUERY, sizeof(QUERY), count, true));
        QCOMPARE(count, 1234u);
        QVERIFY(!port.Read(buf, sizeof(buf), count, 10));
        QCOMPARE(count, 1234u);
        QVERIFY(!port.set_transfer_mode(TRANSFER_MODE_7BIT));
        QCOMPARE(port.get_transfer_mode(), TRANSFER_MODE_CLOSED);
    }

    // Output ports: Keyboard 0, Synth 1, pedal 2; input ports: Synth 0,
    // pedal 1. Only output 2 with input 1 reaches the pedal both ways.
    void combined_port_number_selects_output_and_input()
    {
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
        // The order of these calls sets the port numbers. Keyboard adds only an output, which is
        // why the pedal is one number higher among the outputs than among the inputs.
        m_sys.add_output_port("Keyboard");
        m_sys.add_silent_device("Synth");
        m_sys.plug(&pedal);

        CUSBPort port;
        // The high 16 bits are the output and the low 16 bits the input, so 0x00020001 is output 2
        // with input 1.
        QVERIFY(port.open(0x00020001, TRANSFER_MODE_8BIT, false));
        QCOMPARE(port.get_transfer_mode(), TRANSFER_MODE_8BIT);
        unsigned int count = 0;
        unsigned char reply[64];
        QVERIFY(port.Write(QUERY, sizeof(QUERY), count, true));
        QCOMPARE(count, 7u);
        QVERIFY(port.Read(reply, sizeof(reply), count, 1000));
        QCOMPARE(count, pedal::QUERY_REPLY_SIZE);
        QCOMPARE(reply[2], pedal::CMD_QUERY);

        // The halves swapped name an input that does not exist: the open
        // fails, says why in the log and leaves the mode as it was.
        QVERIFY(!port.open(0x00010002, TRANSFER_MODE_7BIT, false));
        QVERIFY(!port.last_error().empty());
        QCOMPARE(port.get_transfer_mode(), TRANSFER_MODE_8BIT);
        // The expected line is built from the port's own error text, so the log and last_error
        // must agree whatever the backend's wording is.
        const QByteArray line =
            "{CUSBPort::open failed=" + QByteArray(port.last_error().c_str()) + "}";
        QVERIFY2(log_contents().contains(line), line.constData());
        port.close();
        QCOMPARE(port.get_transfer_mode(), TRANSFER_MODE_CLOSED);

        m_sys.unplug(&pedal);
        m_sys.remove_device("Synth");
        m_sys.remove_device("Keyboard");
    }

    void read_times_out_on_silence()
    {
        m_sys.add_silent_device("Quiet");
        CUSBPort port;
        QVERIFY(port.open(0, TRANSFER_MODE_8BIT, false));
        unsigned int count = 99;
        unsigned char reply[64];
        // A silent device accepts the query, so Write succeeds and only Read fails.
        QVERIFY(port.Write(QUERY, sizeof(QUERY), count, true));
        QVERIFY(!port.Read(reply, sizeof(reply), count, 20));
        QCOMPARE(count, 0u);
        port.close();
        m_sys.remove_device("Quiet");
    }

    // An answer already waiting never reaches the Read after a discarding
    // Write.
    void write_starts_from_empty_input_data()
    {
        QTest::addColumn<bool>("discard");
        // Two queries go out and each gets one reply. Discarding drops the first reply before the
        // second query is answered, which leaves 1; keeping leaves 2.
        QTest::addColumn<int>("replies");
        QTest::newRow("discard") << true << 1;
        QTest::newRow("keep") << false << 2;
    }
    void write_starts_from_empty_input()
    {
        QFETCH(bool, discard);
        QFETCH(int, replies);
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
        m_sys.plug(&pedal);
        CUSBPort port;
        QVERIFY(port.open(0, TRANSFER_MODE_8BIT, false));
        unsigned int count = 0;
        QVERIFY(port.Write(QUERY, sizeof(QUERY), count, true));
        // The first reply must already be waiting when the second Write starts. If it came later,
        // the discard would miss it and the count would be wrong.
        QVERIFY(pedal.wait_idle());
        QVERIFY(port.Write(QUERY, sizeof(QUERY), count, discard));
        QVERIFY(pedal.wait_idle());
        int got = 0;
        unsigned char reply[64];
        while (port.Read(reply, sizeof(reply), count, 100))
            ++got;
        QCOMPARE(got, replies);
        m_sys.unplug(&pedal);
    }

    // 8-bit to 7-bit drops unread bytes and changes how the next Write is
    // encoded: an app-mode pedal answers the ping only in 7-bit form.
    void mode_switch_drops_input_and_changes_encoding()
    {
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002, true));
        m_sys.plug(&pedal);
        CUSBPort port;
        QVERIFY(port.open(0, TRANSFER_MODE_8BIT, false));
        unsigned int count = 0;
        unsigned char answer[8];
        QVERIFY(port.Write(pedal::PING, 4, count, true));
        QVERIFY(!port.Read(answer, sizeof(answer), count, 50));

        QVERIFY(port.set_transfer_mode(TRANSFER_MODE_7BIT));
        QCOMPARE(port.get_transfer_mode(), TRANSFER_MODE_7BIT);
        QVERIFY(port.Write(pedal::PING, 4, count, true));
        QVERIFY(port.Read(answer, sizeof(answer), count, 1000));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(answer), int(count)),
                 QByteArray(reinterpret_cast<const char*>(pedal::PING), 4));

        // The answer is left unread while the mode goes to 8-bit and back. Because the last Read
        // is in 7-bit mode again, it could decode the answer if it were still there, so an empty
        // Read means the switch dropped it.
        QVERIFY(port.Write(pedal::PING, 4, count, true));
        QVERIFY(pedal.wait_idle());
        QVERIFY(port.set_transfer_mode(TRANSFER_MODE_8BIT));
        QVERIFY(port.set_transfer_mode(TRANSFER_MODE_7BIT));
        QVERIFY(!port.Read(answer, sizeof(answer), count, 20));
        m_sys.unplug(&pedal);
    }
};

// Supplies a main with a QCoreApplication and no GUI. The moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestUsbPort)
#include "tst_usb_port.moc"
