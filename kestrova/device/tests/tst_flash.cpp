// Flash read, write, erase and verification in chunks against the virtual
// pedal, with the pedal's faults driving every failure path.
#include "DeadlineLooks.h"
#include "PedalRig.h"

#include "device/CUSBConnect.h"
#include "device/PedalProtocol.h"
#include "util/CEventBase.h"
#include "util/CProgressSink.h"

#include <QtTest>

namespace
{
using Bytes = std::vector<unsigned char>;

// Builds repeatable test data from a linear congruential generator: the same n and seed always
// give the same bytes, and a longer n with the same seed begins with the shorter result. Bytes
// come from bits 16 to 23 because the low bits of such a generator repeat after short periods.
Bytes pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    unsigned x = seed * 2654435761u + 7;
    for (auto& v : b)
    {
        x = x * 1103515245u + 12345u;
        v = static_cast<unsigned char>(x >> 16);
    }
    return b;
}

// Has to agree with the model the rig is built for in init(). Addresses written as a multiple of
// it fall on a block boundary, which the erase tests count on when they look at the block's last
// bytes.
constexpr unsigned BLOCK = 262144; // model 10002
const CVirtualPedal::ECommandKind READ = CVirtualPedal::CMD_READ;
const CVirtualPedal::ECommandKind WRITE = CVirtualPedal::CMD_WRITE;
const CVirtualPedal::ECommandKind CHECKSUM = CVirtualPedal::CMD_CHECKSUM;
const CVirtualPedal::ECommandKind ERASE = CVirtualPedal::CMD_ERASE;
} // namespace

// QtTest runs init() and cleanup() around each test function and each data row, so every row
// starts with a fresh pedal and a fresh connection, and a fault or a needed re-synchronisation
// cannot leak into the next row.
class TestFlash : public QObject
{
    Q_OBJECT

    std::unique_ptr<SPedalRig> m_rig;
    // Declared after the rig because members are destroyed in reverse order, which keeps the pedal
    // alive for as long as the connection exists.
    std::unique_ptr<CUSBConnect> m_c;

    CVirtualPedal& pedal() { return *m_rig->pedal; }
    CScriptedPrompt& prompt() { return m_rig->prompt; }

private slots:
    void init()
    {
        m_rig = std::make_unique<SPedalRig>(SVirtualPedalConfig::for_model(10002));
        m_c = std::make_unique<CUSBConnect>();
        QVERIFY(m_c->open(0));
        QVERIFY(m_c->is_in_update_mode());
        // Opening the port and asking for the mode come first, so the counts the tests compare
        // cover their own commands alone, and a test can demand exactly zero bytes.
        pedal().reset_counters();
    }
    void cleanup()
    {
        // Same order as the members' destruction: the connection goes while the pedal is still
        // there.
        m_c.reset();
        m_rig.reset();
    }

    void read_in_chunks_data()
    {
        // One read carries at most 1009 bytes. So 1010 splits into 1009 + 1, and 5000 into 4 *
        // 1009 + 964, which makes five packets.
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<unsigned>("packets");
        QTest::newRow("nothing") << 0u << 0u;
        QTest::newRow("one byte") << 1u << 1u;
        QTest::newRow("one whole chunk") << 1009u << 1u;
        QTest::newRow("one more") << 1010u << 2u;
        QTest::newRow("a page and more") << 5000u << 5u;
    }
    void read_in_chunks()
    {
        QFETCH(unsigned, length);
        QFETCH(unsigned, packets);
        // 100 bytes into a block, so the chunks line up with neither a page nor a block.
        const unsigned address = 3 * BLOCK + 100;
        const Bytes data = pattern(length, length);
        QVERIFY(pedal().write_nand_raw(address, data.data(), length));
        // The extra byte is a guard that shows a copy running past length. It also keeps the
        // buffer non-empty in the row that reads nothing.
        Bytes got(length + 1, 0xEE);
        QVERIFY(m_c->flash_read(FLASH_TYPE_NAND, address, got.data(), length));
        QCOMPARE(pedal().commands(READ), packets);
        QCOMPARE(Bytes(got.begin(), got.begin() + length), data);
        QCOMPARE(got[length], (unsigned char)0xEE);
    }

    // Every rejected read reply: the message (if any), the log line, and
    // the caller's buffer left alone.
    void read_reply_rejected_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message"); // empty: no box
        QTest::newRow("lost") << int(CVirtualPedal::FAULT_NO_ANSWER) << QString();
        // A full reply is 6 bytes of head, 8 bytes of fields, 1009 bytes of flash and 1 checksum
        // byte, 1024 in all. The fault drops the last two.
        QTest::newRow("two bytes short") << int(CVirtualPedal::FAULT_SHORT_REPLY)
                                         << "Data length error,need 1024 bytes,got 1022 bytes";
        QTest::newRow("code 0x23 changed") << int(CVirtualPedal::FAULT_WRONG_CODE) << QString();
        QTest::newRow("checksum") << int(CVirtualPedal::FAULT_BAD_CHECKSUM) << "checksum";
    }
    void read_reply_rejected()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        const unsigned address = 5 * BLOCK;
        const Bytes data = pattern(pedal::READ_CHUNK, 9);
        pedal().write_nand_raw(address, data.data(), unsigned(data.size()));
        pedal().inject_fault(READ, 1, static_cast<CVirtualPedal::EFault>(fault));
        // Log lines from earlier rows may still be counted, so the test compares the growth and
        // not the total.
        const int logBefore = log_count("CUSBConnect::flash_read failed");

        Bytes got(pedal::READ_CHUNK, 0xEE);
        QVERIFY(!m_c->flash_read(FLASH_TYPE_NAND, address, got.data(), pedal::READ_CHUNK));
        QCOMPARE(got, Bytes(pedal::READ_CHUNK, 0xEE));
        QCOMPARE(log_count("CUSBConnect::flash_read failed"), logBefore + 1);
        // The word in the data row is only a marker. The real text names checksums that depend on
        // the pattern, so it is worked out here.
        if (message == "checksum")
        {
            // The reply's data bytes: type, address, length, then the flash.
            const unsigned char fields[8] = {0x01, 0x00, 0x00, 0x14, 0x00, 0xF1, 0x03, 0x00};
            // Multi-byte fields go low byte first: address 5 * 262144 = 0x140000 becomes 00 00 14
            // 00, and length 1009 = 0x3F1 becomes F1 03 00.
            Bytes reply(fields, fields + 8);
            reply.resize(8 + data.size());
            std::copy(data.begin(), data.end(), reply.begin() + 8);
            // The checksum covers these fields as well as the flash bytes. The faulty reply
            // carries the right value with the bits of 0x5A flipped, hence the second number in
            // the message.
            const unsigned right =
                CUSBConnect::packet_checksum(reply.data(), unsigned(reply.size()));
            message =
                QString::asprintf("Checksum错误,算出来是%.2X, 包内校验是%.2X", right, right ^ 0x5A);
        }
        QCOMPARE(prompt().texts(), message.isEmpty() ? QStringList() : QStringList{message});

        // No retry; the next read works.
        QVERIFY(m_c->flash_read(FLASH_TYPE_NAND, address, got.data(), pedal::READ_CHUNK));
        QCOMPARE(got, data);
    }

    // A reply for another range never fills the buffer: the request for B is
    // answered after a raw request for A went out behind the parser's back.
    void reply_for_another_range_is_not_copied()
    {
        const Bytes a = pattern(16, 1), b = pattern(16, 2);
        pedal().write_nand_raw(0x1000, a.data(), 16);
        pedal().write_nand_raw(0x2000, b.data(), 16);
        QVERIFY(m_c->send_upload_request(FLASH_TYPE_NAND, 0x2000, 16));
        QVERIFY(pedal().wait_idle()); // B's answer is in, and discarded next
        // Exactly the size of a read request: 6 bytes of head, 8 of fields and 1 of checksum.
        unsigned char raw[15];
        const unsigned n = CUSBConnect::make_flash_read_packet(raw, FLASH_TYPE_NAND, 0x1000, 16);
        unsigned written = 0;
        // Written directly and not through send_upload_request, so the connection still expects
        // 0x2000 while the answer that arrives names 0x1000.
        QVERIFY(m_c->Write(raw, n, written, true));

        Bytes got(16, 0xEE);
        // Start values that differ from both ranges, so the checks after the failed call show that
        // the outputs were left alone.
        EFlashType type = FLASH_TYPE_SYSTEM;
        unsigned address = 77, length = 77;
        QVERIFY(!m_c->get_upload_responds(got.data(), 16, type, address, length, 2000));
        QCOMPARE(got, Bytes(16, 0xEE));
        QCOMPARE(address, 77u);
        QCOMPARE(type, FLASH_TYPE_SYSTEM);

        // The same request sent the normal way succeeds, so the refusal above came from the
        // mismatch and left nothing behind that blocks the next exchange.
        QVERIFY(m_c->send_upload_request(FLASH_TYPE_NAND, 0x2000, 16));
        QVERIFY(m_c->get_upload_responds(got.data(), 16, type, address, length, 2000));
        QCOMPARE(got, b);
        QCOMPARE(address, 0x2000u);
        QCOMPARE(length, 16u);
        QCOMPARE(type, FLASH_TYPE_NAND);
    }

    void write_in_chunks_with_progress()
    {
        const unsigned address = 7 * BLOCK;
        // One byte more than a write chunk of 5120, so the second command carries a single byte.
        const Bytes data = pattern(5121, 3);
        CProgressSink sink;
        QVERIFY(m_c->flash_write(FLASH_TYPE_NAND, address, data.data(), 5121, &sink));
        // Gives queued events a turn before the sink's list is read.
        QCoreApplication::processEvents();
        QCOMPARE(pedal().commands(WRITE), 2u);
        // Progress counts chunks and not bytes: one of two, then two of two.
        QCOMPARE(sink.steps, (QList<QPair<quint64, quint64>>{{1, 2}, {2, 2}}));
        QCOMPARE(pedal().read_nand(address, 5121), data);
        QCOMPARE(pedal().program_violations(), 0ull);

        // A length of zero succeeds without a command or a progress step. The write after it
        // starts 8192 bytes on, past the 5121 already programmed, and shows that a null sink is
        // accepted. That leaves three commands and still two steps.
        QVERIFY(m_c->flash_write(FLASH_TYPE_NAND, address, data.data(), 0, &sink));
        QVERIFY(m_c->flash_write(FLASH_TYPE_NAND, address + 8192, data.data(), 10, nullptr));
        QCOMPARE(pedal().commands(WRITE), 3u);
        QCOMPARE(sink.steps.size(), 2);
    }

    void write_and_verify_data()
    {
        // Result 1 means written and verified, 3 that the pedal's sum differs, 4 that no usable
        // sum came back, and 0 that the write itself failed. The written column speaks of the
        // second chunk only: a refused chunk is not in flash, while one with a damaged
        // acknowledgement is there although the host reports failure.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fault"); // -1: none
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("boxes");
        QTest::newRow("verified") << int(WRITE) << -1 << 1 << true << 0;
        QTest::newRow("flash sums differ")
            << int(CHECKSUM) << int(CVirtualPedal::FAULT_WRONG_SUM) << 3 << true << 0;
        QTest::newRow("sum reply code")
            << int(CHECKSUM) << int(CVirtualPedal::FAULT_WRONG_CODE) << 4 << true << 0;
        QTest::newRow("sum reply checksum")
            << int(CHECKSUM) << int(CVirtualPedal::FAULT_BAD_CHECKSUM) << 4 << true << 1;
        QTest::newRow("sum reply short")
            << int(CHECKSUM) << int(CVirtualPedal::FAULT_SHORT_REPLY) << 4 << true << 0;
        QTest::newRow("second chunk refused")
            << int(WRITE) << int(CVirtualPedal::FAULT_STATUS_1) << 0 << false << 0;
        QTest::newRow("second chunk ack short")
            << int(WRITE) << int(CVirtualPedal::FAULT_SHORT_REPLY) << 0 << true << 1;
    }
    void write_and_verify()
    {
        QFETCH(int, kind);
        QFETCH(int, fault);
        QFETCH(int, result);
        QFETCH(bool, written);
        QFETCH(int, boxes);
        const unsigned address = 9 * BLOCK;
        const Bytes data = pattern(6000, 5);
        // 6000 bytes take two writes, 5120 + 880, followed by one sum. A write fault is therefore
        // aimed at the second write and a sum fault at the first and only sum.
        if (fault >= 0)
            pedal().inject_fault(static_cast<CVirtualPedal::ECommandKind>(kind),
                                 kind == WRITE ? 2 : 1, static_cast<CVirtualPedal::EFault>(fault));
        QCOMPARE(m_c->flash_write_and_verify(FLASH_TYPE_NAND, address, data.data(), 6000, nullptr),
                 result);
        QCOMPARE(prompt().records.size(), boxes);
        // What was written before a failure stays written.
        QCOMPARE(pedal().read_nand(address, 5120), Bytes(data.begin(), data.begin() + 5120));
        const Bytes tail = pedal().read_nand(address + 5120, 880);
        QCOMPARE(tail == Bytes(data.begin() + 5120, data.end()), written);
    }

    // The sum of a range as the pedal computes it; a failed exchange leaves
    // sum alone, and the next sum first gets back in step with the pedal,
    // so a late answer for one range is never taken for another's.
    void flash_sum_of_a_range_data()
    {
        QTest::addColumn<int>("fault"); // -1: none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("boxes");
        QTest::newRow("answered") << -1 << true << 0;
        QTest::newRow("lost") << int(CVirtualPedal::FAULT_NO_ANSWER) << false << 0;
        QTest::newRow("code") << int(CVirtualPedal::FAULT_WRONG_CODE) << false << 0;
        QTest::newRow("short") << int(CVirtualPedal::FAULT_SHORT_REPLY) << false << 0;
        QTest::newRow("reply checksum") << int(CVirtualPedal::FAULT_BAD_CHECKSUM) << false << 1;
        QTest::newRow("refused") << int(CVirtualPedal::FAULT_STATUS_1) << false << 0;
        QTest::newRow("late") << int(CVirtualPedal::FAULT_LATE_ANSWER) << false << 0;
    }
    void flash_sum_of_a_range()
    {
        QFETCH(int, fault);
        QFETCH(bool, ok);
        QFETCH(int, boxes);
        CUSBConnect::STimeouts t = m_c->timeouts();
        // The wait ends at 300 ms and a late answer needs 600, so in the late row the answer turns
        // up after the host has given up.
        t.checksum = 300;
        m_c->set_timeouts(t);
        pedal().set_late_answer_ms(600);
        const unsigned a = 5 * BLOCK;
        // Three blocks: the first two are summed under the fault, the third by the follow-up
        // command. The two ranges differ in address and length, so their answers can be told
        // apart.
        const Bytes data = pattern(3 * BLOCK, 9);
        QVERIFY(pedal().write_nand_raw(a, data.data(), unsigned(data.size())));
        if (fault >= 0)
            pedal().inject_fault(CHECKSUM, 1, static_cast<CVirtualPedal::EFault>(fault));
        // Wider than 16 bits, a value no flash sum can have, so an unchanged variable cannot be
        // mistaken for a result.
        unsigned sum = 0x12345;
        QCOMPARE(m_c->flash_checksum(FLASH_TYPE_NAND, a, 2 * BLOCK, sum), ok);
        QCOMPARE(sum, ok ? CUSBConnect::flash_sum(data.data(), 2 * BLOCK) : 0x12345u);
        QCOMPARE(prompt().records.size(), boxes);
        // A single command even in the failing rows: a failed sum is not asked for again.
        QCOMPARE(pedal().commands(CHECKSUM), 1u);

        // The next range is summed right, whatever happened to the first.
        QVERIFY(m_c->flash_checksum(FLASH_TYPE_NAND, a + 2 * BLOCK, BLOCK, sum));
        QCOMPARE(sum, CUSBConnect::flash_sum(data.data() + 2 * BLOCK, BLOCK));
        QVERIFY(!m_c->needs_resync());

        // Ranges the answer could not name are refused without traffic.
        QVERIFY(!m_c->flash_checksum(FLASH_TYPE_NAND, a, 0, sum));
        QVERIFY(!m_c->flash_checksum(FLASH_TYPE_NAND, a, CUSBConnect::MAX_SUM_LENGTH + 1, sum));
        QCOMPARE(pedal().commands(CHECKSUM), 2u);
    }

    // An acknowledgement is 8 bytes: 6 of head, the status and a checksum. The short reply loses
    // two, which gives the 6 in the message.
    void ack_parser_messages()
    {
        pedal().inject_fault(ERASE, 1, CVirtualPedal::FAULT_SHORT_REPLY);
        QVERIFY(!m_c->flash_erase(FLASH_TYPE_NAND, BLOCK));
        QCOMPARE(prompt().texts(),
                 QStringList{QString::fromUtf8("读取回复码长度错误,需要8字节,收到6字节")});

        // The acknowledgement's own checksum is not looked at.
        prompt().clear();
        pedal().inject_fault(ERASE, 1, CVirtualPedal::FAULT_BAD_CHECKSUM);
        QVERIFY(m_c->flash_erase(FLASH_TYPE_NAND, BLOCK));
        QVERIFY(prompt().records.isEmpty());
    }

    void erase_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("ok");
        QTest::newRow("done") << -1 << true;
        QTest::newRow("status 1") << int(CVirtualPedal::FAULT_STATUS_1) << false;
        QTest::newRow("code") << int(CVirtualPedal::FAULT_WRONG_CODE) << false;
    }
    void erase()
    {
        QFETCH(int, fault);
        QFETCH(bool, ok);
        const unsigned address = 11 * BLOCK;
        const Bytes data = pattern(64, 1);
        // The data sits in the last 64 bytes of the block while the erase names its first byte, so
        // finding 0xFF there shows that the whole length of the block was reached.
        pedal().write_nand_raw(address + BLOCK - 64, data.data(), 64);
        if (fault >= 0)
            pedal().inject_fault(ERASE, 1, static_cast<CVirtualPedal::EFault>(fault));
        QCOMPARE(m_c->flash_erase(FLASH_TYPE_NAND, address), ok);
        // With a wrong reply code the pedal has erased the block and only its answer was bad, so
        // the bytes are gone although flash_erase returned false.
        if (fault != int(CVirtualPedal::FAULT_STATUS_1))
            QCOMPARE(pedal().read_nand(address + BLOCK - 64, 64), Bytes(64, 0xFF));
        QVERIFY(prompt().records.isEmpty());
    }

    // Every wait is a deadline: a lost answer ends the command at the first
    // look of the transport's clock at or past the command's own time-out.
    void time_outs_are_deadlines_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("read") << int(READ);
        QTest::newRow("write") << int(WRITE);
        QTest::newRow("erase") << int(ERASE);
        QTest::newRow("flash sum") << int(CHECKSUM);
    }
    void time_outs_are_deadlines()
    {
        QFETCH(int, kind);
        // Four different times, so a command that waits by another command's time-out is caught.
        CUSBConnect::STimeouts t = m_c->timeouts();
        t.read_chunk = 300;
        t.write_chunk = 400;
        t.erase = 500;
        t.checksum = 600;
        m_c->set_timeouts(t);
        // Indexed by command kind, which runs from 2 for read to 5 for the flash sum; the two
        // leading zeros fill the unused places. A change in the enum's order has to be followed
        // here.
        const unsigned expected[] = {0, 0, 300, 400, 500, 600};
        pedal().inject_fault(CVirtualPedal::ECommandKind(kind), 1, CVirtualPedal::FAULT_NO_ANSWER);
        Bytes buf(64);
        unsigned int sum = 0;
        // Created just before the command, so that it watches only this command's wait. Its
        // verdict is a text that is empty when the deadline was kept.
        CDeadlineLooks looks(m_c->transfer());
        if (kind == READ)
            QVERIFY(!m_c->flash_read(FLASH_TYPE_NAND, 0, buf.data(), 64));
        else if (kind == WRITE)
            QVERIFY(!m_c->flash_write(FLASH_TYPE_NAND, 11 * BLOCK, buf.data(), 64, nullptr));
        else if (kind == ERASE)
            QVERIFY(!m_c->flash_erase(FLASH_TYPE_NAND, 11 * BLOCK));
        else
            QVERIFY(!m_c->flash_checksum(FLASH_TYPE_NAND, 11 * BLOCK, 64, sum));
        const QString kept = looks.kept({expected[kind]});
        QVERIFY2(kept.isEmpty(), qPrintable(kept));
        // One command means no retry. The lost answer could still arrive, so the connection marks
        // itself as out of step.
        QCOMPARE(pedal().commands(CVirtualPedal::ECommandKind(kind)), 1u);
        QVERIFY(m_c->needs_resync());
    }

    // An acknowledgement says nothing of the command it answers. One that
    // comes after its wait ended must not pass for the answer of the next
    // command: here the next erase is refused, and the host must hear that.
    void late_answer_is_not_taken_for_the_next_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("erase") << int(ERASE);
        QTest::newRow("write") << int(WRITE);
    }
    void late_answer_is_not_taken_for_the_next()
    {
        QFETCH(int, kind);
        CUSBConnect::STimeouts t = m_c->timeouts();
        // Far below the 700 ms of the late answer, so the first command has failed before its
        // acknowledgement is sent.
        t.erase = t.write_chunk = 200;
        m_c->set_timeouts(t);
        pedal().set_late_answer_ms(700);
        pedal().inject_fault(CVirtualPedal::ECommandKind(kind), 1,
                             CVirtualPedal::FAULT_LATE_ANSWER);
        // In the erase row the late command is itself the first erase, so the refusal belongs to
        // the second. In the write row the erase of b is the first.
        pedal().inject_fault(ERASE, kind == ERASE ? 2 : 1, CVirtualPedal::FAULT_STATUS_1);
        const unsigned a = 11 * BLOCK;
        const unsigned b = 12 * BLOCK;
        const Bytes data = pattern(64, 3);
        if (kind == ERASE)
            QVERIFY(!m_c->flash_erase(FLASH_TYPE_NAND, a));
        else
            QVERIFY(!m_c->flash_write(FLASH_TYPE_NAND, a, data.data(), 64, nullptr));
        QVERIFY(m_c->needs_resync());

        // Known data in b tells a refused erase from a real one. If the late success for a were
        // taken for b's answer, the host would report an erase that never happened.
        pedal().write_nand_raw(b, data.data(), 64);
        QVERIFY(!m_c->flash_erase(FLASH_TYPE_NAND, b)); // its own refusal
        QCOMPARE(pedal().read_nand(b, 64), data);
        QVERIFY(m_c->flash_erase(FLASH_TYPE_NAND, b));
        QCOMPARE(pedal().read_nand(b, 64), Bytes(64, 0xFF));
        QCOMPARE(pedal().commands(READ), 1u); // one re-synchronisation
        QVERIFY(!m_c->needs_resync());
        QVERIFY(prompt().records.isEmpty());
    }

    // A re-synchronisation that gave up leaves its answer on the way. The
    // next one must wait for its own answer, not take that one: here its own
    // is lost, so it gives up too and nothing is erased until a third one
    // hears back.
    void late_resync_answer_is_not_taken_by_the_next()
    {
        // The late answer takes 900 ms and a re-synchronisation gives up after 600, so the first
        // one's answer lands about 300 ms into the second one's wait.
        CUSBConnect::STimeouts t = m_c->timeouts();
        t.read_chunk = 200;
        t.resync = 600;
        m_c->set_timeouts(t);
        pedal().set_late_answer_ms(900);
        // This lost read only puts the connection out of step, which makes the erases below
        // re-synchronise first.
        pedal().inject_fault(READ, 1, CVirtualPedal::FAULT_NO_ANSWER);
        pedal().inject_fault(READ, 2, CVirtualPedal::FAULT_LATE_ANSWER); // the first resync's
        pedal().inject_fault(READ, 3, CVirtualPedal::FAULT_NO_ANSWER);   // the second's
        Bytes buf(64);
        QVERIFY(!m_c->flash_read(FLASH_TYPE_NAND, 0, buf.data(), 64));
        const unsigned b = 12 * BLOCK;
        const Bytes data = pattern(64, 5);
        pedal().write_nand_raw(b, data.data(), 64);
        QVERIFY(!m_c->flash_erase(FLASH_TYPE_NAND, b)); // the first gives up
        QVERIFY(!m_c->flash_erase(FLASH_TYPE_NAND, b)); // the late answer comes meanwhile
        QVERIFY(m_c->needs_resync());
        // Neither erase was sent: a command goes out only once the connection is back in step.
        QCOMPARE(pedal().commands(ERASE), 0u);
        QCOMPARE(pedal().read_nand(b, 64), data);

        QVERIFY(m_c->flash_erase(FLASH_TYPE_NAND, b));
        QCOMPARE(pedal().read_nand(b, 64), Bytes(64, 0xFF));
        QVERIFY(!m_c->needs_resync());
        QVERIFY(m_c->flash_read(FLASH_TYPE_NAND, b, buf.data(), 64));
        QCOMPARE(buf, Bytes(64, 0xFF));
        QCOMPARE(pedal().commands(READ), 5u); // the lost one, three resyncs, the last
        QVERIFY(prompt().records.isEmpty());
    }

    // Refused before any traffic: a flash type the pedal does not have (the
    // packets would carry it cut to one byte), or a closed port.
    void refused_before_any_traffic_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        // CHECKSUM stands here for flash_write_and_verify, the last branch of the test, and not
        // for a bare sum.
        for (const bool closed : {false, true})
            for (const int kind : {int(READ), int(WRITE), int(ERASE), int(CHECKSUM)})
            {
                const char* what[] = {"", "", "read", "write", "erase", "write and verify"};
                // A closed port refuses a flash type the pedal has.
                QTest::addRow("%s, %s", closed ? "closed port" : "unknown flash type", what[kind])
                    << closed << (closed ? int(FLASH_TYPE_NAND) : 2) << kind;
            }
    }
    void refused_before_any_traffic()
    {
        QFETCH(bool, closed);
        QFETCH(int, type);
        QFETCH(int, kind);
        if (closed)
            m_c->close();
        const EFlashType flash = static_cast<EFlashType>(type);
        unsigned char buf[16] = {};
        if (kind == READ)
            QVERIFY(!m_c->flash_read(flash, 0, buf, 16));
        else if (kind == WRITE)
            QVERIFY(!m_c->flash_write(flash, 0, buf, 16, nullptr));
        else if (kind == ERASE)
            QVERIFY(!m_c->flash_erase(flash, 0));
        else
            QCOMPARE(m_c->flash_write_and_verify(flash, 0, buf, 16, nullptr), 0);
        // Counting bytes and not commands also rules out a re-synchronisation or part of a packet.
        QCOMPARE(pedal().bytes_to_pedal(), 0ull);
    }
};

// Needs no display, since the rig's scripted prompt records the message boxes.
QTEST_GUILESS_MAIN(TestFlash)
#include "tst_flash.moc"
