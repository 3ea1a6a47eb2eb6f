// Command packets byte for byte, the checksums, and the model table.
#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "device/PedalReplies.h"
#include "util/CScriptedPrompt.h"

#include <QtTest>

namespace
{
// The size is passed explicitly because the packets contain zero bytes, at which a plain C string
// would end.
QByteArray bytes(std::initializer_list<unsigned char> list)
{
    return QByteArray(reinterpret_cast<const char*>(list.begin()), int(list.size()));
}

// A reply packet as the pedal sends it, with its checksum over data; len
// overrides the length field.
QByteArray reply(unsigned char code, const QByteArray& data, int len = -1)
{
    // A negative len means the true size. The length field can be falsified without upsetting the
    // checksum, which covers the data alone, so a test can fault one and leave the other right.
    const unsigned n = len < 0 ? unsigned(data.size()) : unsigned(len);
    QByteArray p = bytes(
        {0x00, 0x59, code, (unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16)});
    p += data;
    if (!data.isEmpty())
        p += char(CUSBConnect::packet_checksum(
            reinterpret_cast<const unsigned char*>(data.constData()), unsigned(data.size())));
    return p;
}

// Read-reply fields: type, address (4), length (3), then the bytes.
QByteArray read_data(unsigned type, unsigned address, const QByteArray& payload)
{
    // The length is taken from the payload, so these fields always agree with the bytes that
    // follow them.
    const unsigned n = unsigned(payload.size());
    return bytes({(unsigned char)type, (unsigned char)address, (unsigned char)(address >> 8),
                  (unsigned char)(address >> 16), (unsigned char)(address >> 24), (unsigned char)n,
                  (unsigned char)(n >> 8), (unsigned char)(n >> 16)}) +
           payload;
}

// Runs a builder on a scratch buffer and keeps as many bytes as it says it wrote, so one
// comparison checks both the length and the contents. The 0xCC filling makes a byte the builder
// skipped stand out where a zero might pass. A packet must fit in 256 bytes.
template <typename Build> QByteArray built(Build build)
{
    std::vector<unsigned char> buf(256, 0xCC);
    const unsigned n = build(buf.data());
    return QByteArray(reinterpret_cast<const char*>(buf.data()), int(n));
}
} // namespace

// Works on static functions and tables alone, with no pedal and no open port. Tests that can raise
// a message install a scripted prompt first and read the text from it.
class TestPackets : public QObject
{
    Q_OBJECT

private slots:
    void builders_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expected");
        const unsigned char data[3] = {0x7F, 0x80, 0x01};

        QTest::newRow("query") << built([](unsigned char* b)
                                        { return CUSBConnect::make_query_packet(b, QUERY_DEVICE); })
                               << bytes({0x00, 0x59,       // head
                                         0x11,             // code: query
                                         0x00, 0x00, 0x00, // N = 0
                                         0xFF});           // checksum of no data
        // N counts the bytes between the length field and the checksum: one for the type and four
        // for the address. Head, code and N itself stay out of the checksum.
        QTest::newRow("erase NAND 0x40000")
            << built(
                   [](unsigned char* b)
                   { return CUSBConnect::make_flash_erase_packet(b, FLASH_TYPE_NAND, 0x00040000); })
            << bytes({0x00, 0x59,             // head
                      0x21,                   // code: erase
                      0x05, 0x00, 0x00,       // N = 5
                      0x01,                   // flash type NAND
                      0x00, 0x00, 0x04, 0x00, // address
                      0xFA});                 // ~(01 + 04)
        QTest::newRow("read system 0x2180, 16")
            << built(
                   [](unsigned char* b) {
                       return CUSBConnect::make_flash_read_packet(b, FLASH_TYPE_SYSTEM, 0x2180, 16);
                   })
            << bytes({0x00, 0x59,             // head
                      0x23,                   // code: read
                      0x08, 0x00, 0x00,       // N = 8
                      0x00,                   // flash type system
                      0x80, 0x21, 0x00, 0x00, // address
                      0x10, 0x00, 0x00,       // length L, 24 bit
                      0x4E});                 // ~(80 + 21 + 10)
        // All four address bytes differ, so any mix-up in their order shows. The sum is 0x10E;
        // only its low byte 0E is kept, and its complement is F1.
        QTest::newRow("write 3 bytes") << built(
                                              [&](unsigned char* b) {
                                                  return CUSBConnect::make_flash_write_packet(
                                                      b, FLASH_TYPE_NAND, 0x01020304, data, 3);
                                              })
                                       << bytes({0x00, 0x59,             // head
                                                 0x22,                   // code: write
                                                 0x0B, 0x00, 0x00,       // N = L + 8
                                                 0x01,                   // flash type NAND
                                                 0x04, 0x03, 0x02, 0x01, // address
                                                 0x03, 0x00, 0x00,       // length L
                                                 0x7F, 0x80, 0x01,       // data
                                                 0xF1}); // ~(01+04+03+02+01+03+7F+80+01)
        // The length 0x01000000 needs a fourth byte, so a builder that used the 24-bit length of
        // the read and write packets would fail here.
        QTest::newRow("checksum request")
            << built(
                   [](unsigned char* b) {
                       return CUSBConnect::make_flash_checksum_packet(b, FLASH_TYPE_NAND,
                                                                      0x00100000, 0x01000000);
                   })
            << bytes({0x00, 0x59,             // head
                      0x24,                   // code: flash sum
                      0x09, 0x00, 0x00,       // N = 9
                      0x01,                   // flash type NAND
                      0x00, 0x00, 0x10, 0x00, // address
                      0x00, 0x00, 0x00, 0x01, // length, 32 bit
                      0xED});                 // ~(01 + 10 + 01)
        // The status is the reverse of the argument: true is sent as 0 and false as 1.
        QTest::newRow("acknowledge success")
            << built([](unsigned char* b) { return CUSBConnect::make_responds_packet(b, true); })
            << bytes({0x00, 0x59, 0x00, 0x01, 0x00, 0x00, /* status */ 0x00, /* sum */ 0xFF});
        QTest::newRow("acknowledge failure")
            << built([](unsigned char* b) { return CUSBConnect::make_responds_packet(b, false); })
            << bytes({0x00, 0x59, 0x00, 0x01, 0x00, 0x00, /* status */ 0x01, /* sum */ 0xFE});
    }
    void builders()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex, so a failure prints bytes that can be read against the tables
        // above.
        QCOMPARE(packet.toHex(' '), expected.toHex(' '));
    }

    void packet_checksum_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("checksum");
        QTest::newRow("7F 7F") << bytes({0x7F, 0x7F}) << 0x01;
        QTest::newRow("00") << bytes({0x00}) << 0xFF;
        QTest::newRow("01") << bytes({0x01}) << 0xFE;
        // FF + FF + 03 = 0x201. The carry is dropped, leaving 01, and its complement is FE.
        QTest::newRow("wraps") << bytes({0xFF, 0xFF, 0x03}) << 0xFE;
    }
    void packet_checksum()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, checksum);
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
        // The second byte is a guard: it shows whether add_checksum writes more than one byte, or
        // anything at all for empty data.
        unsigned char out[2] = {0, 0xAA};
        unsigned char* at = out;
        // The write position is passed by reference and moves on by the one byte added, so a
        // caller can go on appending from it.
        CUSBConnect::add_checksum(at, p, unsigned(data.size()));
        QCOMPARE(int(out[0]), checksum);
        QCOMPARE(at, out + 1);
        at = out + 1;
        CUSBConnect::add_checksum(at, p, 0); // nothing for no data
        QCOMPARE(at, out + 1);
        QCOMPARE(out[1], (unsigned char)0xAA);
    }

    void verify_checksum_reports_both_values()
    {
        CScriptedPrompt prompt;
        CPrompt::set_instance(&prompt);
        const unsigned char data[2] = {0x7F, 0x7F};
        QVERIFY(CUSBConnect::verify_checksum(data, 2, 0x01));
        QVERIFY(CUSBConnect::verify_checksum(data, 0, 0x33)); // no data: anything passes
        QVERIFY(prompt.records.isEmpty());
        // 7F + 7F = FE, whose complement is 01. The message gives this computed value first and
        // the received 0A second, each as two hex digits.
        QVERIFY(!CUSBConnect::verify_checksum(data, 2, 0x0A));
        QCOMPARE(prompt.texts(),
                 QStringList{QString::fromUtf8("Checksum错误,算出来是01, 包内校验是0A")});
        QCOMPARE(prompt.records.first().title, QString("Message"));
        CPrompt::set_instance(nullptr);
    }

    void flash_sum_wraps_at_16_bits()
    {
        // 257 bytes of FF add up to exactly 65535, so 300 of them are well past the wrap and leave
        // 10964.
        std::vector<unsigned char> data(300, 0xFF); // 300 * 255 = 76500
        QCOMPARE(CUSBConnect::flash_sum(data.data(), 300), 76500u - 65536u);
        // With a length of zero the pointer is not read, so null is allowed.
        QCOMPARE(CUSBConnect::flash_sum(nullptr, 0), 0u);
    }

    // A read reply is taken only when it answers the request exactly, and
    // nothing the pedal says may lead past the bytes that arrived.
    void read_reply_from_bytes_data()
    {
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<bool>("taken");
        // The data is 8 bytes of fields and 4 of payload, 12 in all, so the whole reply is 19
        // bytes. Each row below changes one thing about it.
        const QByteArray good = read_data(1, 0x2000, "abcd");
        QTest::newRow("answers the request") << reply(0x23, good) << true;
        QTest::newRow("other address") << reply(0x23, read_data(1, 0x2004, "abcd")) << false;
        QTest::newRow("other flash") << reply(0x23, read_data(0, 0x2000, "abcd")) << false;
        QTest::newRow("other command") << reply(0x24, good) << false;
        // The largest value the 24-bit field can hold, against 12 bytes of data that really
        // arrived.
        QTest::newRow("length field past the reply") << reply(0x23, good, 0xFFFFFF) << false;
        // One less than the true 12. The field must fit exactly, so too small is refused just like
        // too large.
        QTest::newRow("length field short of the data") << reply(0x23, good, 11) << false;
        QByteArray corrupted = reply(0x23, good);
        // Index 14 is the first payload byte, after 6 bytes of head and 8 of fields. It is changed
        // after the checksum was made, so the two no longer agree.
        corrupted[14] = 'X';
        QTest::newRow("checksum wrong") << corrupted << false;
        // Keeps the head, the fields and a single payload byte, so the requested range still
        // matches but the bytes run out.
        QTest::newRow("cut short") << reply(0x23, good).left(15) << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void read_reply_from_bytes()
    {
        QFETCH(QByteArray, rx);
        QFETCH(bool, taken);
        CScriptedPrompt prompt;
        CPrompt::set_instance(&prompt);
        const auto* p = reinterpret_cast<const unsigned char*>(rx.constData());
        const unsigned char* data = nullptr;
        // The braces hold the request to be answered: type 1, address 0x2000, length 4. The data
        // pointer is set only when the reply is taken; after a refusal it is still null.
        QCOMPARE(pedal_reply::upload(p, unsigned(rx.size()), {1, 0x2000, 4}, data), taken);
        if (taken)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), 4), QByteArray("abcd"));
        else
            QCOMPARE(data, nullptr);
        CPrompt::set_instance(nullptr);
    }

    void checksum_reply_from_bytes()
    {
        CScriptedPrompt prompt;
        CPrompt::set_instance(&prompt);
        // Type 01, address 00 40 00 00, length 10 00 00 00 and sum 34 12, each low byte first,
        // which reads as 0x4000, 0x10 and 0x1234.
        const QByteArray fields =
            bytes({0x01, 0x00, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x34, 0x12});
        const QByteArray rx = reply(0x24, fields);
        pedal_reply::SReadRange range{};
        unsigned sum = 0;
        QVERIFY(pedal_reply::flash_checksum(reinterpret_cast<const unsigned char*>(rx.constData()),
                                            unsigned(rx.size()), range, sum));
        QCOMPARE(range.type, 1u);
        QCOMPARE(range.address, 0x4000u);
        QCOMPARE(range.length, 0x10u);
        QCOMPARE(sum, 0x1234u);
        // Fields outside the checked data are not read.
        const QByteArray shortData = reply(0x24, fields.left(9)) + QByteArray(2, '\x12');
        // The fields are cut to 9 bytes, without the sum, and two loose bytes follow the checksum.
        // The total is 18 bytes, the same as the good reply, so a check of the size alone would
        // pass and read a sum from the wrong place.
        QVERIFY(!pedal_reply::flash_checksum(
            reinterpret_cast<const unsigned char*>(shortData.constData()),
            unsigned(shortData.size()), range, sum));
        CPrompt::set_instance(nullptr);
    }

    void model_rows()
    {
        int count = 0;
        const SModelInfo* rows = ::model_table(&count);
        QCOMPARE(count, 9);
        // The order matters, since rows are compared by index: the entry for an unknown device
        // comes first, then the models in rising order.
        const unsigned ids[9] = {0xFFFFFFFF, 10001, 10002, 10003, 10004,
                                 10005,      10006, 10007, 10008};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(rows[i].id, ids[i]);

        const SModelInfo* rk = get_model_info(10007);
        QVERIFY(rk);
        QCOMPARE(QString(rk->name), QString("RK-20"));
        // A model may have no NAND geometry, so code that takes nand_config from a row has to
        // check it for null.
        QVERIFY(rk->nand_config == nullptr);
        QCOMPARE(rk->song_format, SONG_FORMAT_NONE);
        QVERIFY(rk->update_by_command);
        QCOMPARE(QString(get_model_info(0xFFFFFFFF)->name), QString("Unknown Device"));
        // An id that is not in the table gives null and not the row named "Unknown Device", which
        // is found only under its own id 0xFFFFFFFF.
        QVERIFY(get_model_info(10009) == nullptr);

        const SModelInfo* pulse = get_model_info(10002);
        QCOMPARE(pulse->song_count, 30u);
        QCOMPARE(pulse->song_format, SONG_FORMAT_FILE);
        // Compares addresses and not contents: the row must point at the shared geometry object
        // itself.
        QCOMPARE(pulse->nand_config, &g_sNand_256K_1970_BLOCKS);
        const SNandFlashConfig& c = *pulse->nand_config;
        // 29 is the index of the last of the 30 songs. 524025856 / 262144 = 1999, so the first
        // info block is 1970.
        QCOMPARE((c.info_block_start + 29) * c.block_size, 524025856u);
        QCOMPARE(get_model_info(10006)->nand_config, &g_sNand_256K_1980_STEREO_BLOCKS);
        QCOMPARE(get_model_info(10003)->nand_config, &g_sNand_128K_1980_MONO_BLOCKS);
    }

    // Derived sizes the song store relies on; each holds only with the
    // geometry's fields right.
    void geometry_data()
    {
        // For the first row, 262144 / 4096 = 64 pages per block, 258048 / 64 = 4032 audio bytes
        // per page, and 41287680 / 258048 = 160 blocks for the largest song.
        QTest::addColumn<int>("which");
        QTest::addColumn<unsigned>("blockAudio");
        QTest::addColumn<unsigned>("largestSong");
        QTest::addColumn<unsigned>("pageSize");
        QTest::newRow("256K 1970") << 0 << 258048u << 41287680u << 4096u;
        QTest::newRow("128K mono") << 1 << 130944u << 85113600u << 2048u;
        QTest::newRow("256K stereo") << 2 << 261888u << 170227200u << 4096u;
    }
    void geometry()
    {
        QFETCH(int, which);
        QFETCH(unsigned, blockAudio);
        QFETCH(unsigned, largestSong);
        QFETCH(unsigned, pageSize);
        // The order has to match the numbers in the which column.
        const SNandFlashConfig* all[3] = {&g_sNand_256K_1970_BLOCKS, &g_sNand_128K_1980_MONO_BLOCKS,
                                          &g_sNand_256K_1980_STEREO_BLOCKS};
        const SNandFlashConfig& c = *all[which];
        QCOMPARE(c.pages_per_block * c.page_data_size, blockAudio);
        QCOMPARE(c.max_song_blocks * blockAudio, largestSong);
        QCOMPARE(c.page_size, pageSize);
        QCOMPARE(c.page_size * c.pages_per_block, c.block_size);
        // Whole frames fill a page's data area, so no frame is split across two pages.
        QCOMPARE(c.page_data_size % c.frame_size, 0u);
        // A frame in turn holds whole sample groups, one sample for each channel, so cutting at a
        // frame never separates the channels.
        QCOMPARE(c.frame_size % (c.channels * c.bits_per_sample / 8), 0u);
        QCOMPARE(c.sample_rate, 46875u);
        QCOMPARE(c.base_address, 0u);
    }
};

QTEST_GUILESS_MAIN(TestPackets)
#include "tst_packets.moc"
