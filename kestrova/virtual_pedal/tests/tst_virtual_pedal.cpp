// The pedal's answers, spoken to in raw sysex through the virtual MIDI system.
#include "RawHost.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <iterator>

// QtTest keeps table columns as meta types, so these must be declared, at global scope, before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(CVirtualPedal::ECommandKind)
Q_DECLARE_METATYPE(CVirtualPedal::EFault)

namespace
{
// Head 00 59, code 00, N = 1, the status and its checksum: the complement of 0 is FF, that of 1 is
// FE.
const Bytes STATUS_OK = {0x00, 0x59, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF};
const Bytes STATUS_1 = {0x00, 0x59, 0x00, 0x01, 0x00, 0x00, 0x01, 0xFE};

// The i >> 8 term keeps the bytes from repeating every 256, so data shifted by 256 is noticed.
// With seed 1, byte 0 is 7, byte 1 is 38 and byte 256 is 8.
Bytes pattern(unsigned n, unsigned seed)
{
    Bytes b(n);
    for (unsigned i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// Expects at least six bytes: get_le reads through at() and throws on a shorter reply. The size is
// compared before the sum, so N cannot lead past the end.
bool checksum_ok(const Bytes& reply)
{
    unsigned n = get_le(reply, 3, 3);
    return reply.size() == n + 7 && checksum_of(reply.data() + 6, n) == reply.back();
}

// Model 10002 by default; the host has the pedal's ports open.
struct SRig
{
    explicit SRig(const SVirtualPedalConfig& config = SVirtualPedalConfig::for_model(10002))
        : pedal(new CVirtualPedal(config)), host(new CRawHost(system))
    {
        system.plug(pedal.get());
        host->open(config.port_name);
    }
    Bytes exchange(const Bytes& payload, bool packed = true)
    {
        return host->exchange(*pedal, payload, packed);
    }
    // Reopening is part of it, since the host's ports stay tied to the old pair. This is also how
    // a pedal takes up a requested update mode or comes back after a power cut.
    void replug()
    {
        system.unplug(pedal.get());
        system.plug(pedal.get());
        host->open(pedal->port_name());
    }

    // Declared first so that it outlives the other two: members are destroyed in reverse order,
    // the host first, then the pedal, then the system both refer to.
    CVirtualMidiSystem system;
    std::unique_ptr<CVirtualPedal> pedal;
    std::unique_ptr<CRawHost> host;
};
} // namespace

// A slot ending in _data fills a table, and QtTest runs the slot of the same name once per row.
// Tests and rows build their own pedal, so flash contents, counters and faults do not carry over.
class TestVirtualPedal : public QObject
{
    Q_OBJECT

private slots:
    void queryReply();
    void writeReadBack_data();
    void writeReadBack();
    void deviceInfoRecord();
    void programOnlyClearsBits();
    void refusedCommands_data();
    void refusedCommands();
    void flashSum();
    void systemSectors();
    void faults_data();
    void faults();
    void powerCut();
    void appMode();
    void splitReplies();
    void modelGeometry_data();
    void modelGeometry();
    void saveLoadRoundTrip();
    void loadRejectsDamagedFiles_data();
    void loadRejectsDamagedFiles();
    void wireTime_data();
    void wireTime();
    void floorAndCounters();
};

void TestVirtualPedal::queryReply()
{
    SRig rig;
    Bytes r = rig.exchange(packet(pedal::CMD_QUERY, {}));
    QCOMPARE(r.size(), size_t(34));
    QCOMPARE(Bytes(r.begin(), r.begin() + 6), (Bytes{0x00, 0x59, 0x11, 27, 0, 0})); // head, code, N
    QVERIFY(checksum_ok(r));
    QCOMPARE(get_le(r, 6, 4), 10002u); // model id leads the data bytes
}

void TestVirtualPedal::writeReadBack_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<unsigned>("address");
    QTest::addColumn<unsigned>("length");
    QTest::newRow("NAND page") << 1u << 0x40000u << 1009u;
    // The subtraction binds tighter than <<, so the address is 1310620: 100 bytes end block 4 and
    // 200 begin block 5.
    QTest::newRow("NAND across blocks") << 1u << 262144u * 5 - 100 << 300u;
    // The last byte written is the last of the 512 MiB, so an end check that is off by one would
    // refuse it.
    QTest::newRow("NAND last bytes") << 1u << 2048u * 262144u - 16 << 16u;
    // 16 bytes fit before the sector border at 0x10800 and 48 follow it.
    QTest::newRow("system across two sectors") << 0u << 0x107F0u << 64u;
    QTest::newRow("system last sector end") << 0u << 0x17FF0u << 16u;
}

void TestVirtualPedal::writeReadBack()
{
    QFETCH(unsigned, type);
    QFETCH(unsigned, address);
    QFETCH(unsigned, length);
    SRig rig;
    Bytes data = pattern(length, address);
    QCOMPARE(rig.exchange(write_packet(type, address, data)), STATUS_OK);

    Bytes r = rig.exchange(read_packet(type, address, length));
    // Seven bytes of framing and the eight request bytes that are echoed ahead of the data.
    QCOMPARE(r.size(), size_t(length + 15));
    QCOMPARE(r[2], pedal::CMD_FLASH_READ);
    QCOMPARE(get_le(r, 3, 3), length + 8);
    QCOMPARE(unsigned(r[6]), type);     // echoed flash type
    QCOMPARE(get_le(r, 7, 4), address); // echoed address
    QCOMPARE(get_le(r, 11, 3), length); // echoed length
    QCOMPARE(Bytes(r.begin() + 14, r.end() - 1), data);
    QVERIFY(checksum_ok(r));
    // Looks into the flash directly, so a write and a read that are wrong in the same way cannot
    // cancel out. Type 1 is NAND, 0 is system flash.
    QCOMPARE(type ? rig.pedal->read_nand(address, length) : rig.pedal->read_system(address, length),
             data);
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

void TestVirtualPedal::deviceInfoRecord()
{
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10003);
    // The bytes within each word differ, so a wrong byte order or swapped words would show.
    config.firmware_version = 0x00020105;
    config.aux_word = 0xA55A1234;
    SRig rig(config);
    Bytes r = rig.exchange(read_packet(0, pedal::DEVICE_INFO_ADDRESS, 16));
    QCOMPARE(r.size(), size_t(31));
    // The data starts at byte 14 of the reply: six of head, code and N, then eight echoed.
    QCOMPARE(get_le(r, 14, 4), 0x00020105u); // firmware_version
    QCOMPARE(get_le(r, 18, 4), 10003u);      // model_id
    QCOMPARE(get_le(r, 22, 4), 0xA55A1234u); // aux_word
    QCOMPARE(get_le(r, 26, 4), 0xFFFFFFFFu); // unused
    // The record is not writable flash unless a sector covers it.
    QCOMPARE(rig.exchange(write_packet(0, pedal::DEVICE_INFO_ADDRESS, {0})), STATUS_1);
}

void TestVirtualPedal::programOnlyClearsBits()
{
    SRig rig;
    // The second page of block 3, so the erase further down has to be given the block start and
    // not this address.
    const unsigned a = 3 * 262144 + 4096;
    QCOMPARE(rig.exchange(write_packet(1, a, {0xF0, 0x3C})), STATUS_OK);
    QCOMPARE(rig.pedal->program_violations(), 0ull);
    // Programming over programmed bytes: the flash ANDs, the pedal remembers.
    QCOMPARE(rig.exchange(write_packet(1, a + 1, {0x0F, 0x81})), STATUS_OK);
    // The second write starts one byte later: 0x3C & 0x0F is 0x0C, while 0x81 falls on an erased
    // 0xFF and stays as it is.
    QCOMPARE(rig.pedal->read_nand(a, 3), (Bytes{0xF0, 0x0C, 0x81}));
    QCOMPARE(rig.pedal->program_violations(), 1ull);
    QCOMPARE(rig.pedal->first_violation_address(), a + 1);
    QCOMPARE(rig.pedal->nand_blocks_in_use(), 1u);

    // Erase of the block brings back 0xFF; writing then is clean again.
    QCOMPARE(rig.exchange(erase_packet(1, 3 * 262144)), STATUS_OK);
    QCOMPARE(rig.pedal->read_nand(a, 3), (Bytes{0xFF, 0xFF, 0xFF}));
    QCOMPARE(rig.pedal->nand_blocks_in_use(), 0u);
    QCOMPARE(rig.exchange(write_packet(1, a, {0x12})), STATUS_OK);
    // Still one: an erase makes the bytes writable again but does not clear the count of earlier
    // violations.
    QCOMPARE(rig.pedal->program_violations(), 1ull);
}

// Each row is meant to fail for a single reason, so the rest of its packet is kept valid.
void TestVirtualPedal::refusedCommands_data()
{
    QTest::addColumn<Bytes>("payload");
    Bytes badSum = write_packet(1, 0, {1, 2, 3});
    badSum.back() ^= 1;
    Bytes truncated = write_packet(1, 0, {1, 2, 3});
    truncated.pop_back();
    // Put together by hand, because write_packet always makes the length agree with the data.
    // packet() then adds a correct N and checksum, leaving the inner length as the one thing
    // wrong.
    Bytes lengthMismatch = addressed(1, 0);
    put_le(lengthMismatch, 10, 3); // says 10 bytes, carries 4
    lengthMismatch.insert(lengthMismatch.end(), {1, 2, 3, 4});

    QTest::newRow("bad checksum") << badSum;
    QTest::newRow("packet shorter than its N") << truncated;
    QTest::newRow("write length disagrees with N")
        << packet(pedal::CMD_FLASH_WRITE, lengthMismatch);
    QTest::newRow("NAND erase inside a block") << erase_packet(1, 4096);
    // The first address after the last block, 0x20000000; it is block-aligned, so only the range
    // check can refuse it.
    QTest::newRow("NAND erase past the end") << erase_packet(1, 2048u * 262144u);
    QTest::newRow("system erase inside a sector") << erase_packet(0, 0x10001);
    QTest::newRow("system erase outside sectors") << erase_packet(0, 0x8000);
    QTest::newRow("system write outside sectors") << write_packet(0, 0x8000, {1, 2});
    // The first byte is the last of the default sectors, the second lies beyond it.
    QTest::newRow("system write running off a sector") << write_packet(0, 0x17FFF, {1, 2});
    // Four of the eight bytes still exist, but a read is refused as a whole.
    QTest::newRow("read past the NAND end") << read_packet(1, 2048u * 262144u - 4, 8);
    QTest::newRow("read longer than 1009") << read_packet(1, 0, 1010);
    QTest::newRow("write longer than 5120") << write_packet(1, 0, Bytes(5121, 0));
    QTest::newRow("unknown flash type") << write_packet(2, 0, {1});
    QTest::newRow("checksum past the NAND end") << checksum_packet(1, 0, 0xFFFFFFF0u);
    // Well framed but with a code classify does not know: this gets status 1, where something that
    // is no packet gets silence.
    QTest::newRow("unknown code") << packet(0x30, {});
}

void TestVirtualPedal::refusedCommands()
{
    QFETCH(Bytes, payload);
    SRig rig;
    QCOMPARE(rig.exchange(payload), STATUS_1);
    // A refusal must also leave no trace: no block in use, the first default sector still erased,
    // no violation counted.
    QCOMPARE(rig.pedal->nand_blocks_in_use(), 0u);
    QCOMPARE(rig.pedal->read_system(0x10000, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

void TestVirtualPedal::flashSum()
{
    SRig rig;
    Bytes data = pattern(5120, 9);
    QCOMPARE(rig.exchange(write_packet(1, 262144, data)), STATUS_OK);
    unsigned expected = 0;
    for (unsigned char b : data)
        expected += b;
    // The range reaches 1000 bytes past the written data, and these read as 0xFF.
    expected += 0xFF * 1000; // erased tail
    Bytes r = rig.exchange(checksum_packet(1, 262144, 6120));
    // Seven bytes of framing, the nine request bytes echoed, and the two-byte sum.
    QCOMPARE(r.size(), size_t(18));
    QCOMPARE(r[2], pedal::CMD_FLASH_CHECKSUM);
    QCOMPARE(unsigned(r[6]), 1u);
    QCOMPARE(get_le(r, 7, 4), 262144u);
    // The length field has four bytes here; three are enough to compare 6120, and the sum starts
    // at 15 after the fourth.
    QCOMPARE(get_le(r, 11, 3), 6120u);
    // The pedal sums in 16 bits, so the expected total is taken modulo 65536.
    QCOMPARE(get_le(r, 15, 2), expected & 0xFFFF);
    QVERIFY(checksum_ok(r));
}

void TestVirtualPedal::systemSectors()
{
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10002);
    config.add_system_sectors(0x0000, 0x4000, 0x4000);   // covers the information record
    config.add_system_sectors(0x4000, 0x10000, 0x4000);  // a firmware area
    config.system_sectors.emplace_back(0x10000, 0x8000); // replaces the default 2 KiB ones
    SRig rig(config);
    Bytes record = rig.pedal->read_system(pedal::DEVICE_INFO_ADDRESS, 8);
    QCOMPARE(get_le(record, 4, 4), 10002u);

    // 0x4800 lies inside the 16 KiB sector that starts at 0x4000, and an erase address must be a
    // sector start.
    QCOMPARE(rig.exchange(erase_packet(0, 0x4800)), STATUS_1);
    // A valid start among the default 2 KiB sectors, but those were dropped in favour of the 32
    // KiB one.
    QCOMPARE(rig.exchange(erase_packet(0, 0x10800)), STATUS_1);
    QCOMPARE(rig.exchange(erase_packet(0, 0x10000)), STATUS_OK);
    // Half of the 32 bytes lie on each side of the border at 0x8000; adjoining sectors can be
    // written in one go.
    QCOMPARE(rig.exchange(write_packet(0, 0x7FF0, pattern(32, 1))), STATUS_OK);
    QCOMPARE(rig.pedal->read_system(0x7FF0, 32), pattern(32, 1));
    // 16 bytes fit before the sector's end at 0x18000, the other 16 have no sector, and the write
    // is refused whole.
    QCOMPARE(rig.exchange(write_packet(0, 0x17FF0, pattern(32, 1))), STATUS_1);

    // Erasing the sector under the record erases the record, as on a pedal.
    QCOMPARE(rig.exchange(erase_packet(0, 0x0000)), STATUS_OK);
    QCOMPARE(rig.pedal->read_system(pedal::DEVICE_INFO_ADDRESS, 4), Bytes(4, 0xFF));
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

void TestVirtualPedal::faults_data()
{
    // Kept apart from kind, which says what the fault is attached to; the last row needs that, as
    // it sends reads but hooks the fault to CMD_ANY.
    QTest::addColumn<int>("command"); // 0 read, 1 write, 2 erase, 3 query, 4 checksum
    QTest::addColumn<CVirtualPedal::ECommandKind>("kind");
    QTest::addColumn<CVirtualPedal::EFault>("fault");
    using P = CVirtualPedal;
    QTest::newRow("read, no answer") << 0 << P::CMD_READ << P::FAULT_NO_ANSWER;
    QTest::newRow("read, wrong code") << 0 << P::CMD_READ << P::FAULT_WRONG_CODE;
    QTest::newRow("read, short reply") << 0 << P::CMD_READ << P::FAULT_SHORT_REPLY;
    QTest::newRow("read, bad checksum") << 0 << P::CMD_READ << P::FAULT_BAD_CHECKSUM;
    QTest::newRow("read, status 1") << 0 << P::CMD_READ << P::FAULT_STATUS_1;
    QTest::newRow("write, status 1") << 1 << P::CMD_WRITE << P::FAULT_STATUS_1;
    QTest::newRow("write, no answer") << 1 << P::CMD_WRITE << P::FAULT_NO_ANSWER;
    QTest::newRow("write, late answer") << 1 << P::CMD_WRITE << P::FAULT_LATE_ANSWER;
    QTest::newRow("erase, wrong code") << 2 << P::CMD_ERASE << P::FAULT_WRONG_CODE;
    QTest::newRow("query, bad checksum") << 3 << P::CMD_QUERY << P::FAULT_BAD_CHECKSUM;
    QTest::newRow("checksum, wrong sum") << 4 << P::CMD_CHECKSUM << P::FAULT_WRONG_SUM;
    QTest::newRow("any command, short reply") << 0 << P::CMD_ANY << P::FAULT_SHORT_REPLY;
}

void TestVirtualPedal::faults()
{
    QFETCH(int, command);
    QFETCH(CVirtualPedal::ECommandKind, kind);
    QFETCH(CVirtualPedal::EFault, fault);
    SRig rig;
    // Gives reads and checksums something other than erased flash to report.
    rig.pedal->write_nand_raw(0, pattern(64, 3).data(), 64);
    auto payload = [command](unsigned i)
    {
        switch (command)
        {
        case 0:
            return read_packet(1, 0, 64);
        case 1:
            // Each write goes to a block of its own, 1 to 3, so none lands on programmed bytes and
            // the answers stay comparable.
            return write_packet(1, 262144 * (i + 1), pattern(32, i));
        case 2:
            return erase_packet(1, 262144 * (i + 1));
        case 3:
            return packet(pedal::CMD_QUERY, {});
        default:
            return checksum_packet(1, 0, 64);
        }
    };

    // The second command of the kind is hit; the ones around it are not.
    rig.pedal->set_late_answer_ms(50);
    // Counted from 1, so this hits payload(1).
    rig.pedal->inject_fault(kind, 2, fault);
    Bytes normal = rig.exchange(payload(0));
    Bytes bad = rig.exchange(payload(1));
    // The third answer equals the first: the fault struck once and left nothing behind.
    QCOMPARE(rig.exchange(payload(2)), normal);
    QVERIFY(!normal.empty());

    switch (fault)
    {
    case CVirtualPedal::FAULT_NO_ANSWER:
        QVERIFY(bad.empty());
        break;
    case CVirtualPedal::FAULT_WRONG_CODE:
        QCOMPARE(bad.size(), normal.size());
        QVERIFY(bad[2] != normal[2]);
        // With the code put back the whole reply must match, which shows that nothing else was
        // changed.
        bad[2] = normal[2];
        QCOMPARE(bad, normal);
        break;
    case CVirtualPedal::FAULT_SHORT_REPLY:
        QCOMPARE(bad, Bytes(normal.begin(), normal.end() - 2));
        break;
    case CVirtualPedal::FAULT_BAD_CHECKSUM:
        QVERIFY(!checksum_ok(bad));
        QCOMPARE(Bytes(bad.begin(), bad.end() - 1), Bytes(normal.begin(), normal.end() - 1));
        break;
    case CVirtualPedal::FAULT_STATUS_1:
        QCOMPARE(bad, STATUS_1);
        break;
    case CVirtualPedal::FAULT_WRONG_SUM:
        // The sum follows the six head bytes and nine echoed ones. The mask allows for a wrap from
        // 0xFFFF to 0.
        QCOMPARE(get_le(bad, 15, 2), (get_le(normal, 15, 2) + 1) & 0xFFFF);
        QVERIFY(checksum_ok(bad));
        break;
    case CVirtualPedal::FAULT_LATE_ANSWER:
        // The host waits for the pedal to go idle before it takes a message, so the answer held
        // back for 50 ms is still caught without a sleep.
        QCOMPARE(bad, normal); // the same answer, only later
        break;
    }
    if (command == 1) // a refused write leaves the flash; a lost answer does not undo it
        QCOMPARE(rig.pedal->read_nand(2 * 262144, 32) == pattern(32, 1),
                 fault != CVirtualPedal::FAULT_STATUS_1);
}

void TestVirtualPedal::powerCut()
{
    SRig rig;
    // Two more commands are served; the third finds the pedal dead.
    rig.pedal->power_cut_after(2);
    QCOMPARE(rig.exchange(write_packet(1, 0, {0x11})), STATUS_OK);
    QCOMPARE(rig.exchange(write_packet(1, 1, {0x22})), STATUS_OK);
    QVERIFY(rig.exchange(write_packet(1, 2, {0x33})).empty());
    QVERIFY(rig.exchange(packet(pedal::CMD_QUERY, {})).empty());
    QVERIFY(!rig.pedal->is_powered());
    // The third write was not merely unanswered, it was not carried out: its byte is still erased.
    QCOMPARE(rig.pedal->read_nand(0, 3), (Bytes{0x11, 0x22, 0xFF}));

    rig.pedal->restore_power();
    QCOMPARE(rig.exchange(packet(pedal::CMD_QUERY, {})).size(), size_t(34));

    // A query uses up the allowance like any other command. This time the power returns through a
    // replug instead of restore_power.
    rig.pedal->power_cut_after(1);
    QCOMPARE(rig.exchange(packet(pedal::CMD_QUERY, {})).size(), size_t(34));
    QVERIFY(rig.exchange(packet(pedal::CMD_QUERY, {})).empty());
    rig.replug();
    QCOMPARE(rig.exchange(read_packet(1, 0, 2)).size(), size_t(17));
}

void TestVirtualPedal::appMode()
{
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10001, true);
    config.firmware_version = 0x000A0B0C;
    config.aux_word = 0x7F80FF01;
    SRig rig(config);
    QVERIFY(!rig.pedal->is_in_update_mode());
    // Short commands travel unpacked, hence the false passed to exchange throughout this test.
    const Bytes ping(pedal::PING, pedal::PING + 4);
    QCOMPARE(rig.exchange(ping, false), ping);

    // Registers 0x13..0x1E give the three words least significant byte first,
    // one nibble per answer byte.
    unsigned words[3] = {0, 0, 0};
    for (unsigned char reg = 0x13; reg <= 0x1E; ++reg)
    {
        Bytes r = rig.exchange({0x59, reg, 0x00, 0x00}, false);
        QCOMPARE(r.size(), size_t(4));
        QVERIFY(r[2] < 0x10 && r[3] < 0x10);
        unsigned k = reg - 0x13;
        // Register 0x17 has k = 4, so it fills the low byte of word 1. For model 10001, 0x2711, it
        // answers the nibbles 1 and 1, which join to 0x11.
        words[k / 4] |= ((r[3] << 4) | r[2]) << (8 * (k % 4));
    }
    QCOMPARE(words[0], 0x000A0B0Cu);
    QCOMPARE(words[1], 10001u);
    QCOMPARE(words[2], 0x7F80FF01u);

    // Nothing else gets an answer: other patterns, packets, guard mismatch.
    QVERIFY(rig.exchange({0x59, 0x50, 0x2A, 0x16}, false).empty());
    // 0x1F is the first number after the twelve registers.
    QVERIFY(rig.exchange({0x59, 0x1F, 0x00, 0x00}, false).empty());
    // A valid update-mode packet, which app mode does not understand.
    QVERIFY(rig.exchange(packet(pedal::CMD_QUERY, {})).empty());
    QVERIFY(
        rig.exchange({0x59, pedal::SHORT_UPDATE_MODE, pedal::UPDATE_GUARD0, 0x00}, false).empty());
    QVERIFY(!rig.pedal->update_mode_requested());

    // The request is silent and waits for the next plug-in.
    QVERIFY(
        rig.exchange({0x59, pedal::SHORT_UPDATE_MODE, pedal::UPDATE_GUARD0, pedal::UPDATE_GUARD1},
                     false)
            .empty());
    QVERIFY(rig.pedal->update_mode_requested());
    // The ping still works, so the request has not switched the running pedal.
    QCOMPARE(rig.exchange(ping, false), ping);
    rig.replug();
    QVERIFY(rig.pedal->is_in_update_mode());
    QVERIFY(rig.exchange(ping, false).empty());
    Bytes r = rig.exchange(read_packet(0, pedal::DEVICE_INFO_ADDRESS, 16));
    QCOMPARE(get_le(r, 18, 4), 10001u);
}

void TestVirtualPedal::splitReplies()
{
    SRig rig;
    Bytes whole = rig.exchange(read_packet(1, 0, 100));
    int before = rig.host->callbacks();
    rig.pedal->set_reply_split(5);
    QCOMPARE(rig.exchange(read_packet(1, 0, 100)), whole);
    // The read reply of 115 bytes packs to 132 and gets F0 and F7, 134 in all. Adding 4 before
    // dividing rounds up: 26 pieces of five bytes and one of four, so 27 callbacks.
    QCOMPARE(rig.host->callbacks() - before, int((sysex::packed_size(115) + 2 + 4) / 5));
}

void TestVirtualPedal::modelGeometry_data()
{
    QTest::addColumn<unsigned>("model");
    QTest::addColumn<unsigned>("blockSize");
    QTest::addColumn<unsigned>("pageSize");
    QTest::addColumn<unsigned>("blocks");
    // 1970 + 30 makes 2000 blocks, rounded up to 2048.
    QTest::newRow("10002, 30 slots above block 1970") << 10002u << 262144u << 4096u << 2048u;
    QTest::newRow("10003, mono 128K") << 10003u << 131072u << 2048u << 2048u;
    QTest::newRow("10006, stereo 256K") << 10006u << 262144u << 4096u << 2048u;
    // Takes the branch for a known model without a NAND configuration.
    QTest::newRow("10007, no song storage") << 10007u << 131072u << 2048u << 64u;
}

void TestVirtualPedal::modelGeometry()
{
    QFETCH(unsigned, model);
    QFETCH(unsigned, blockSize);
    QFETCH(unsigned, pageSize);
    QFETCH(unsigned, blocks);
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(model);
    QCOMPARE(config.model_id, model);
    QCOMPARE(config.nand_block_size, blockSize);
    QCOMPARE(config.nand_page_size, pageSize);
    QCOMPARE(config.nand_blocks, blocks);
    CVirtualPedal pedal(config);
    QCOMPARE(pedal.read_nand(blockSize * (blocks - 1), 2), (Bytes{0xFF, 0xFF}));
    // Starts on the very last byte, so the second one is past the end; the whole read comes back
    // empty.
    QVERIFY(pedal.read_nand(blockSize * blocks - 1, 2).empty());
}

void TestVirtualPedal::saveLoadRoundTrip()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("flash.bin").toStdString();
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10002);
    config.add_system_sectors(0x4000, 0xC000, 0x4000);
    config.port_name = "Saved Pedal";
    CVirtualPedal source(config);
    // Starts five bytes into the block, so the comparison below also covers erased bytes before
    // and after the data.
    source.write_nand_raw(7 * 262144 + 5, pattern(1000, 1).data(), 1000);
    source.write_nand_raw(1999 * 262144, pattern(329, 2).data(), 329);
    source.write_system_raw(0x4000, pattern(300, 3).data(), 300);
    source.write_system_raw(0x10000, pattern(2, 4).data(), 2);
    QVERIFY(source.save_flash(path));

    // Differs in model, geometry and mode, so the values checked below can only have come from the
    // file.
    CVirtualPedal target(SVirtualPedalConfig::for_model(10003, true));
    QVERIFY2(target.load_flash(path), target.last_error().c_str());
    SVirtualPedalConfig loaded = target.config();
    QCOMPARE(loaded.model_id, 10002u);
    QCOMPARE(loaded.port_name, std::string("Saved Pedal"));
    QCOMPARE(loaded.nand_block_size, 262144u);
    QCOMPARE(loaded.app_mode, false);
    QCOMPARE(target.nand_blocks_in_use(), 2u);
    QCOMPARE(target.read_nand(7 * 262144, 1100), source.read_nand(7 * 262144, 1100));
    QCOMPARE(target.read_nand(1999 * 262144, 400), source.read_nand(1999 * 262144, 400));
    QCOMPARE(target.read_system(0x4000, 0x8000), source.read_system(0x4000, 0x8000));
    QCOMPARE(target.read_system(0x10000, 4), source.read_system(0x10000, 4));
    QCOMPARE(target.read_system(pedal::DEVICE_INFO_ADDRESS, 16),
             source.read_system(pedal::DEVICE_INFO_ADDRESS, 16));
    // 0x8000 is in none of the default sectors, so the erase works only if the sector list was
    // loaded as well.
    QVERIFY(target.erase_system_sector(0x8000)); // the described sectors came along
}

void TestVirtualPedal::loadRejectsDamagedFiles_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("offset");
    // Default sectors only: 16 of 2 KiB. Header = 24 + 4 + name + 20 + 4 + 16 * 8.
    const int name = 14; // "Kestrova Pedal"
    // The 14-character name makes this 194 bytes. These offsets follow the file layout, so a
    // change to what save_flash writes has to be repeated here.
    const int header = 24 + 4 + name + 20 + 4 + 16 * 8;
    const int firstBlockIndex = header + 4 + 16 * (8 + 2048) + 16 + 4;
    QTest::newRow("cut in the header") << "cut" << 20;
    QTest::newRow("cut in the system flash") << "cut" << header + 1000;
    QTest::newRow("cut in a NAND block") << "cut" << firstBlockIndex + 5000;
    // A negative offset counts from the end of the file.
    QTest::newRow("trailer missing") << "cut" << -4;
    QTest::newRow("extra byte") << "append" << 0;
    // The set32 rows write F0 into four bytes, so the field reads 0xF0F0F0F0, over four billion
    // and beyond any limit that applies to it.
    QTest::newRow("bad magic") << "set32" << 0;
    QTest::newRow("huge port name") << "set32" << 24;
    QTest::newRow("zero block size") << "set32" << 28 + name;
    QTest::newRow("sector count beyond the list") << "set32" << header - 16 * 8 - 4;
    QTest::newRow("block count above the NAND") << "set32" << firstBlockIndex - 4;
    QTest::newRow("block index out of range") << "set32" << firstBlockIndex;
}

void TestVirtualPedal::loadRejectsDamagedFiles()
{
    QFETCH(QString, damage);
    QFETCH(int, offset);
    QTemporaryDir dir;
    const std::string path = dir.filePath("flash.bin").toStdString();
    {
        CVirtualPedal source(SVirtualPedalConfig::for_model(10002));
        // One used block makes sure the file has a NAND block for the rows that damage one.
        source.write_nand_raw(262144, pattern(10, 1).data(), 10);
        QVERIFY(source.save_flash(path));
    }
    Bytes file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (damage == "cut")
        file.resize(offset >= 0 ? offset : file.size() + offset);
    else if (damage == "append")
        file.push_back(0);
    else
        for (int i = 0; i < 4; ++i)
            file[offset + i] = 0xF0;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), file.size());
    }

    CVirtualPedal target(SVirtualPedalConfig::for_model(10003));
    // A mark of its own in the target: a load that fails must leave both the flash and the
    // configuration as they were.
    target.write_nand_raw(5, "\x42", 1);
    QVERIFY(!target.load_flash(path));
    QVERIFY(!target.last_error().empty());
    QCOMPARE(target.config().model_id, 10003u);
    QCOMPARE(target.read_nand(5, 1), Bytes{0x42});
}

void TestVirtualPedal::wireTime_data()
{
    QTest::addColumn<double>("bytesPerMs");
    QTest::addColumn<bool>("wholeFrames");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<double>("ms");
    QTest::newRow("one byte takes a frame") << 48.0 << true << 1 << 1.0;
    QTest::newRow("one full packet") << 48.0 << true << 48 << 1.0;
    QTest::newRow("one byte more") << 48.0 << true << 49 << 2.0;
    // 1173 / 48 is 24.4, and with whole frames the started one counts in full: 25.
    QTest::newRow("1024-byte read reply") << 48.0 << true << 1173 << 25.0;
    // Without whole frames the time is the plain quotient, 24 / 48.
    QTest::newRow("no frames") << 48.0 << false << 24 << 0.5;
    QTest::newRow("nothing") << 48.0 << true << 0 << 0.0;
}

void TestVirtualPedal::wireTime()
{
    QFETCH(double, bytesPerMs);
    QFETCH(bool, wholeFrames);
    QFETCH(int, bytes);
    QFETCH(double, ms);
    CVirtualPedal::SLinkModel link;
    link.bytes_per_ms = bytesPerMs;
    link.whole_frames = wholeFrames;
    QCOMPARE(link.wire_ms(bytes), ms);
}

void TestVirtualPedal::floorAndCounters()
{
    SRig rig;
    CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    rig.pedal->set_link_model(&link);
    rig.exchange(packet(pedal::CMD_QUERY, {}));
    QCOMPARE(rig.pedal->bytes_to_pedal(), 10ull);   // F0 + 8 packed + F7
    QCOMPARE(rig.pedal->bytes_from_pedal(), 41ull); // F0 + 39 packed + F7
    // One frame for the 10 bytes in, 0.05 ms within the pedal, one frame for the 41 bytes out.
    QCOMPARE(rig.pedal->floor_ms(), 1.0 + 0.05 + 1.0);

    rig.exchange(read_packet(1, 0, 1009)); // 20 bytes in, 1173 out
    // The floor adds up over commands: 2.05 from the query, then one frame in, 0.2 ms for the read
    // and 25 frames out, 28.25 in all. QCOMPARE allows doubles a small relative error, so the
    // rounding of these sums does no harm.
    QCOMPARE(rig.pedal->floor_ms(), 2.05 + 1.0 + 0.2 + 25.0);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_QUERY), 1u);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_READ), 1u);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 2u);

    // Clears the floor together with the command and byte counts, so a measurement can start
    // afresh on the same pedal.
    rig.pedal->reset_counters();
    QCOMPARE(rig.pedal->floor_ms(), 0.0);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
    QCOMPARE(rig.pedal->bytes_to_pedal(), 0ull);
}

QTEST_GUILESS_MAIN(TestVirtualPedal)
#include "tst_virtual_pedal.moc"
