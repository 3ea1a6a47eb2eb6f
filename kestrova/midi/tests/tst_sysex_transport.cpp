// The sysex transport: framing and packing on the way out, the input path
// (callback -> ring buffer -> read) on the way in, and port handling.
#include "midi/CMIDITranfer.h"
#include "midi/SysexCodec.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <thread>

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes frame(CMIDITranfer& t, const Bytes& payload)
{
    Bytes out(CMIDITranfer::SYSEX_OUT_SIZE);
    out.resize(t.prepare_sysex_out_buffer(payload.data(), static_cast<unsigned>(payload.size()),
                                          out.data()));
    return out;
}

// What the input port hands over, exactly as the backend would.
void arrive(CMIDITranfer& t, Bytes bytes)
{
    midi_in_callback(0.0, &bytes, &t);
}

Bytes pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    unsigned x = seed * 2654435761u + 1;
    for (auto& v : b)
    {
        x = x * 1103515245u + 12345u;
        v = static_cast<unsigned char>(x >> 16);
    }
    return b;
}

Bytes read_all(CMIDITranfer& t, unsigned size, unsigned timeout)
{
    Bytes out(size);
    out.resize(t.read(out.data(), size, timeout));
    return out;
}
} // namespace

class TestSysexTransport : public QObject
{
    Q_OBJECT

private slots:
    void packs_known_vectors_data()
    {
        QTest::addColumn<int>("bit8");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("FF") << 1 << QByteArray::fromHex("ff") << QByteArray::fromHex("f07f01f7");
        QTest::newRow("00 59") << 1 << QByteArray::fromHex("0059")
                               << QByteArray::fromHex("f0003201f7");
        QTest::newRow("12 34 56 78")
            << 1 << QByteArray::fromHex("12345678") << QByteArray::fromHex("f0 12 68 58 42 07 f7");
        QTest::newRow("empty 8-bit") << 1 << QByteArray() << QByteArray::fromHex("f0f7");
        QTest::newRow("seven bytes, no pad group") << 1 << QByteArray::fromHex("ffffffffffffff")
                                                   << QByteArray::fromHex("f07f7f7f7f7f7f7f7ff7");
        QTest::newRow("7-bit as it is")
            << 0 << QByteArray::fromHex("59502a15") << QByteArray::fromHex("f059502a15f7");
        QTest::newRow("empty 7-bit") << 0 << QByteArray() << QByteArray::fromHex("f0f7");
    }
    void packs_known_vectors()
    {
        QFETCH(int, bit8);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        CMIDITranfer t;
        t.set_sysex_8_bit_valid(bit8);
        const Bytes in(payload.begin(), payload.end());
        const Bytes out = frame(t, in);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size())), wire);

        // And back through the input path.
        arrive(t, out);
        const Bytes back = read_all(t, 64, 5);
        QCOMPARE(back, in);
    }

    // Packing and unpacking through the input path are inverses over the
    // whole length range: every length up to 2048, then a stride of 101
    // (coprime with 56, so every alignment of 7-bit groups to bytes recurs),
    // then the last 64 lengths. The longest message (44798 bytes, 51200 on
    // the wire) fills the whole ring and is refused by it whole instead of
    // overwriting itself.
    void round_trip_over_the_length_range()
    {
        CMIDITranfer t;
        Bytes payload = pattern(CMIDITranfer::MAX_PAYLOAD_8BIT, 7);
        Bytes wire(CMIDITranfer::SYSEX_OUT_SIZE);
        Bytes back(CMIDITranfer::MAX_PAYLOAD_8BIT + 16);
        constexpr unsigned LAST = CMIDITranfer::MAX_PAYLOAD_8BIT;
        std::vector<unsigned> lengths;
        for (unsigned n = 0; n < LAST - 64; n += n < 2048 ? 1 : 101)
            lengths.push_back(n);
        for (unsigned n = LAST - 64; n <= LAST; ++n)
            lengths.push_back(n);
        for (const unsigned n : lengths)
        {
            Bytes msg(wire.begin(),
                      wire.begin() + t.prepare_sysex_out_buffer(payload.data(), n, wire.data()));
            QCOMPARE(msg.size(), sysex::packed_size(n) + 2);
            midi_in_callback(0.0, &msg, &t);
            const unsigned got = t.read(back.data(), unsigned(back.size()), 2);
            if (msg.size() >= CMIDITranfer::IN_BUFFER_SIZE)
            {
                QCOMPARE(got, 0u);
                continue;
            }
            if (got != n || !std::equal(payload.begin(), payload.begin() + n, back.begin()))
                QFAIL(qPrintable(QString("round trip differs at length %1").arg(n)));
        }
    }

    void read_parses_the_stream_data()
    {
        QTest::addColumn<int>("bit8");
        QTest::addColumn<QByteArray>("incoming"); // payload bytes, framed as given
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        // 7-bit rows show the raw bytes; 8-bit rows go through packing below.
        QTest::newRow("tail of an earlier answer skipped")
            << 0 << QByteArray::fromHex("11 22 f7 f0 01 02 f7") << 16 << QByteArray::fromHex("0102")
            << QByteArray();
        QTest::newRow("two messages, two reads")
            << 0 << QByteArray::fromHex("f00102f7f00304f7") << 16 << QByteArray::fromHex("0102")
            << QByteArray::fromHex("0304");
        QTest::newRow("longer than size: rest skipped")
            << 0 << QByteArray::fromHex("f0010203040506f7f00708f7") << 4
            << QByteArray::fromHex("01020304") << QByteArray::fromHex("0708");
        QTest::newRow("F0 inside a message is data")
            << 0 << QByteArray::fromHex("f001f002f7") << 16 << QByteArray::fromHex("01f002")
            << QByteArray();
        QTest::newRow("cut short by time-out") << 0 << QByteArray::fromHex("f0010203") << 16
                                               << QByteArray::fromHex("010203") << QByteArray();
    }
    void read_parses_the_stream()
    {
        QFETCH(int, bit8);
        QFETCH(QByteArray, incoming);
        QFETCH(int, size);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        CMIDITranfer t;
        t.set_sysex_8_bit_valid(bit8);
        arrive(t, Bytes(incoming.begin(), incoming.end()));
        QCOMPARE(read_all(t, unsigned(size), 3), Bytes(first.begin(), first.end()));
        QCOMPARE(read_all(t, unsigned(size), 3), Bytes(second.begin(), second.end()));
    }

    void read_limits_to_size_in_8_bit_mode()
    {
        CMIDITranfer t; // 8-bit after construction
        const Bytes a = pattern(100, 1), b = pattern(10, 2);
        arrive(t, frame(t, a));
        arrive(t, frame(t, b));
        QCOMPARE(read_all(t, 33, 3), Bytes(a.begin(), a.begin() + 33));
        QCOMPARE(read_all(t, 200, 3), b);
    }

    // A message handed over in pieces (small USB or driver buffers) reads
    // as one, also when the pieces arrive while read is waiting.
    void message_in_pieces()
    {
        CMIDITranfer t;
        const Bytes payload = pattern(1009 + 15, 3);
        const Bytes wire = frame(t, payload);
        std::thread feeder(
            [&]
            {
                for (size_t at = 0; at < wire.size(); at += 61)
                {
                    arrive(t,
                           Bytes(wire.begin() + at, wire.begin() + std::min(at + 61, wire.size())));
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        const Bytes got = read_all(t, 2000, 5000);
        feeder.join();
        QCOMPARE(got, payload);
    }

    // A read ends at the first look of its clock at or past its deadline,
    // neither sooner nor later, whether nothing comes or bytes trickle in
    // that never make a message (a count of empty polls, or a deadline
    // restarted by every byte, would wait as long as they trickle). The
    // clock is the test's: each look moves it on by step and, trickling,
    // lets one stray byte arrive.
    void read_ends_at_its_deadline_data()
    {
        QTest::addColumn<unsigned>("timeout");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("trickle");
        QTest::newRow("nothing comes, a look on the deadline") << 50u << 10 << false;
        QTest::newRow("nothing comes, looks across the deadline") << 50u << 7 << false;
        QTest::newRow("bytes trickle, a look on the deadline") << 100u << 1 << true;
        QTest::newRow("bytes trickle, looks across the deadline") << 100u << 3 << true;
    }
    void read_ends_at_its_deadline()
    {
        QFETCH(unsigned, timeout);
        QFETCH(int, step);
        QFETCH(bool, trickle);
        using Clock = std::chrono::steady_clock;
        CMIDITranfer t;
        unsigned char buf[8];
        QCOMPARE(t.read(buf, sizeof(buf), 0), 0u);

        std::vector<Clock::time_point> looks;
        Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
        t.set_clock(
            [&]
            {
                // A broken read could wait as long as bytes come: they stop
                // after ten times the deadline's worth of looks.
                if (trickle && !looks.empty() && looks.size() < 10 * timeout)
                    arrive(t, Bytes{0x42});
                looks.push_back(now);
                now += std::chrono::milliseconds(step);
                return looks.back();
            });
        QCOMPARE(t.read(buf, sizeof(buf), timeout), 0u);
        QVERIFY(looks.size() >= 2);
        const auto deadline = looks.front() + std::chrono::milliseconds(timeout);
        auto ms = [&](Clock::time_point p)
        {
            return QString::number(
                std::chrono::duration_cast<std::chrono::milliseconds>(p - looks.front()).count());
        };
        QVERIFY2(looks.back() >= deadline, qPrintable("ended at " + ms(looks.back())));
        QVERIFY2(looks[looks.size() - 2] < deadline,
                 qPrintable("went on after a look at " + ms(looks[looks.size() - 2])));
        // Trickling, the bytes came between every two looks.
        if (trickle)
            QCOMPARE(looks.size(),
                     size_t(timeout / unsigned(step) + (timeout % unsigned(step) ? 2 : 1)));
    }

    // The wait ends when bytes come, not when the time-out runs out.
    void read_wakes_when_bytes_arrive()
    {
        CMIDITranfer t;
        const Bytes payload = pattern(20, 4);
        const Bytes wire = frame(t, payload);
        std::thread late(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                arrive(t, wire);
            });
        QElapsedTimer clock;
        clock.start();
        const Bytes got = read_all(t, 64, 60000);
        late.join();
        QCOMPARE(got, payload);
        QVERIFY2(clock.elapsed() < 30000, "read slept through the arrival");
    }

    void mode_switch_drops_waiting_bytes()
    {
        CMIDITranfer t;
        arrive(t, Bytes{0xF0, 0x01, 0x02, 0xF7});
        t.set_sysex_8_bit_valid(0);
        QCOMPARE(read_all(t, 16, 3), Bytes());
        arrive(t, Bytes{0xF0, 0x01, 0x02, 0xF7});
        t.clear_midi_in_buffer();
        QCOMPARE(read_all(t, 16, 3), Bytes());
    }
};

// Port handling against the virtual MIDI system.
class TestTransportPorts : public QObject
{
    Q_OBJECT

    CVirtualMidiSystem m_sys;

private slots:
    void init() { CMidiBackend::set_instance(&m_sys); }
    void cleanup() { CMidiBackend::set_instance(nullptr); }

    void refuses_payloads_that_do_not_fit()
    {
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
        m_sys.plug(&pedal);
        CMIDITranfer t;
        QVERIFY(t.open(0, 0));
        const Bytes big(CMIDITranfer::MAX_PAYLOAD_7BIT + 1, 0x11);

        pedal.reset_counters();
        QCOMPARE(t.write(big.data(), CMIDITranfer::MAX_PAYLOAD_8BIT + 1), 0u);
        QCOMPARE(pedal.bytes_to_pedal(), 0ull);
        QCOMPARE(t.write(big.data(), CMIDITranfer::MAX_PAYLOAD_8BIT),
                 CMIDITranfer::MAX_PAYLOAD_8BIT);
        QVERIFY(pedal.wait_idle());
        QCOMPARE(pedal.bytes_to_pedal(), 51200ull);

        t.set_sysex_8_bit_valid(0);
        pedal.reset_counters();
        QCOMPARE(t.write(big.data(), CMIDITranfer::MAX_PAYLOAD_7BIT + 1), 0u);
        QCOMPARE(pedal.bytes_to_pedal(), 0ull);
        t.close();
        m_sys.unplug(&pedal);
    }

    void sending_needs_an_open_port()
    {
        CMIDITranfer t;
        const unsigned char b = 0x59;
        QVERIFY(!t.send_long_event(&b, 1));
        QVERIFY(t.get_last_error().empty());
    }

    // Reopening on another pair closes the first one even when the new open
    // fails; the failure's text is kept.
    void failed_reopen_leaves_nothing_open()
    {
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
        m_sys.plug(&pedal);
        CMIDITranfer t;
        QVERIFY(t.open(0, 0));
        const unsigned char b = 0x59;
        QVERIFY(t.send_long_event(&b, 1));
        QVERIFY(!t.open(0, 7));
        QVERIFY(!t.get_last_error().empty());
        QVERIFY(!t.send_long_event(&b, 1));
        QVERIFY(t.open(0, 0)); // the same objects open again
        QVERIFY(t.send_long_event(&b, 1));
        m_sys.unplug(&pedal);
    }

    // The shipped RtMidi backend: whether the machine has no MIDI system or
    // just no such port, the library's error stays inside the transport.
    void rtmidi_errors_are_caught()
    {
        CMidiBackend::set_instance(nullptr);
        CMIDITranfer t;
        QVERIFY(!t.open(0xFFFF, 0xFFFF));
        QVERIFY(!t.get_last_error().empty());
        const unsigned char b = 0x59;
        QVERIFY(!t.send_long_event(&b, 1));
    }

    void creation_failure_is_caught()
    {
        m_sys.set_fail_create(true, "no MIDI here");
        CMIDITranfer t;
        QVERIFY(!t.open(0, 0));
        QCOMPARE(QString::fromStdString(t.get_last_error()), QString("no MIDI here"));
        m_sys.set_fail_create(false);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestSysexTransport t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestTransportPorts t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_sysex_transport.moc"
