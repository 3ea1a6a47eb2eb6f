/*
 * Builds firmware packs in memory, damages some of them, and checks what CPackFile accepts and
 * restores and which error text it leaves. Opening validates the file header, the block count and
 * each block's data header; the layout and image of a block are bounds-checked and restored only
 * when get_file_config or get_file_data asks for them. That is why some tests expect open to fail
 * and others expect it to pass and a later call to fail. Most packs come from CPackBuilder, and
 * one is written out by hand so that builder and reader cannot share a mistake.
 */
#include "FirmwareFixtures.h"

#include "firmware/CPackFile.h"
#include "firmware/PackFormat.h"
#include "util/CScriptedPrompt.h"

#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using namespace fixtures;

namespace
{
// A valid pack for product 10002 whose blocks differ in size, layout and image seed, and the last
// also in type, so a mix-up between blocks cannot go unnoticed.
QByteArray three_block_pack()
{
    CPackBuilder builder("10002");
    builder.add_block(layout(0, 0x4000, 0x14000, 0x4000), image(20000, 1));
    builder.add_block(layout(0, 0x20000, 0x40000, 0x10000), image(70000, 2));
    builder.add_block(layout(1, 0x80000, 0x100000, 0x20000), image(3000, 3));
    return builder.build();
}

// Overwrites four bytes in little-endian order. There is no bounds check, so offset + 4 must lie
// within the pack, and the checksums are stale afterwards until fix_checksums is called. data()
// detaches the array, so other copies of the pack keep their bytes.
void set_field(QByteArray& pack, int offset, uint32_t value)
{
    PackFormat::write_le32(reinterpret_cast<unsigned char*>(pack.data()) + offset, value);
}
} // namespace

class TestPackFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Prompts go to the scripted object, so a test can check that none appeared and no run
        // waits for a user.
        CPrompt::set_instance(&m_prompt);
        m_prompt.clear();
    }
    // Takes the pointer to m_prompt back out after each test, so CPrompt does not keep it once
    // this object is destroyed.
    void cleanup() { CPrompt::set_instance(nullptr); }

    void validation_data()
    {
        QTest::addColumn<QByteArray>("pack");
        QTest::addColumn<QString>("error");
        const QByteArray good = three_block_pack();

        QByteArray token = good;
        // With the token at offset 112, as hand_made_pack lays it out, 118 is its seventh letter.
        // These two changes upset the header sum as well, so the row shows that the token error
        // takes precedence.
        token[118] = 'n'; // "Data number": checked before any checksum
        token[0] = 'X';
        QTest::newRow("token letter") << token << "File Token Error";
        QTest::newRow("shorter than the header") << good.left(100) << "File Token Error";

        // Offset 111 is the last byte before the token and 123 is the block count, the last byte
        // the sum covers. Adding 1 to the count must give a checksum error before the number is
        // believed.
        for (int offset : {0, 40, 111, 123})
        {
            QByteArray changed = good;
            changed[offset] = char(changed[offset] + 1);
            QTest::newRow(qPrintable(QString("header byte %1").arg(offset)))
                << changed << "File header checksum Error";
        }
        // Data headers follow the 128-byte file header at 128, 256 and 384, so 128 * 3 is the
        // first byte of the third. Error texts count blocks from 1.
        QByteArray third = good;
        third[128 * 3] = char(third[128 * 3] + 1);
        QTest::newRow("third data header") << third << "Data3 header checksum Error";
        // The cut at 316 falls inside the second data header, which runs from 256 to 383. A header
        // that is not all there is reported as a checksum error.
        QTest::newRow("table cut in data header 2")
            << good.left(128 * 2 + 60) << "Data2 header checksum Error";

        // The table really holds 100 headers and all sums are made to match, so the declared count
        // is the only thing left to refuse.
        QByteArray many = CPackBuilder("10002").build();
        many[PackFormat::kCountOffset] = char(100);
        many.append(QByteArray(128 * 100, '\0'));
        CPackBuilder::fix_checksums(many);
        QTest::newRow("100 blocks declared") << many << "Data Number Error";
    }

    void validation()
    {
        QFETCH(QByteArray, pack);
        QFETCH(QString, error);
        const QString path = m_dir.filePath("bad.dat");
        QVERIFY(write_file(path, pack));
        CPackFile file;
        // A good pack is loaded first, so that the failing open that follows has something to
        // clear: the count must drop to 0 and block 0 must be gone.
        QVERIFY(file.open_bytes(three_block_pack()));
        // The same verdict from the file and from the bytes in memory, and
        // nothing of the pack validated before survives.
        for (bool fromFile : {true, false})
        {
            QVERIFY(!(fromFile ? file.open(path) : file.open_bytes(pack)));
            QCOMPARE(file.m_strError, error);
            QCOMPARE(file.data_number(), 0u);
            unsigned size = 0;
            QVERIFY(!file.get_file_config(0, size));
        }
    }

    // The size is checked before anything is read (the file here is sparse).
    void pack_too_large()
    {
        const QString path = m_dir.filePath("huge.dat");
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.write(three_block_pack()) > 0);
        // The file begins with a valid pack and is one byte over the limit, so only its size can
        // be the reason for the refusal.
        QVERIFY(huge.resize(qint64(PackFormat::kMaxPackLength) + 1));
        huge.close();
        CPackFile file;
        QVERIFY(!file.open(path));
        QCOMPARE(file.m_strError, QString("File too large"));
    }

    void missing_file_and_empty_pack()
    {
        CPackFile file;
        QVERIFY(!file.open(m_dir.filePath("absent.dat")));
        QCOMPARE(file.m_strError, QString("Open file failed"));

        const QString path = m_dir.filePath("empty.dat");
        // A pack without blocks is valid. It opens and gives its product id, but index 0 is
        // already out of range for the data call.
        QVERIFY(write_file(path, CPackBuilder("10001").build()));
        QVERIFY(file.open(path));
        QCOMPARE(file.data_number(), 0u);
        QCOMPARE(file.get_file_product_ID(), 10001u);
        unsigned size = 0;
        QVERIFY(!file.get_file_data(0, size));
    }

    void product_id_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<unsigned>("id");
        QTest::newRow("10001") << QByteArray("10001") << 10001u;
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("not a number") << QByteArray("10a01") << 0u;
        // 99999999999 is above 4294967295. It must give 0, not the low 32 bits of the number.
        QTest::newRow("past 32 bits") << QByteArray("99999999999") << 0u;
        // 80 digits fill offsets 32..111: no zero byte before the token.
        QTest::newRow("no terminator") << QByteArray(80, '7') << 0u;
        // 74 zeros and five digits fill offsets 32 to 110, which leaves the zero byte at 111 that
        // ends the text.
        QTest::newRow("79 digits then zero") << (QByteArray(74, '0') + "10002") << 10002u;
    }

    void product_id()
    {
        QFETCH(QByteArray, text);
        QFETCH(unsigned, id);
        const QString path = m_dir.filePath("id.dat");
        QVERIFY(write_file(path, CPackBuilder(text).build()));
        CPackFile file;
        // An unreadable product id does not make the pack invalid: open succeeds in every row and
        // only the id comes back as 0.
        QVERIFY(file.open(path));
        QCOMPARE(file.get_file_product_ID(), id);
    }

    void restore_blocks()
    {
        const QString path = m_dir.filePath("three.dat");
        QVERIFY(write_file(path, three_block_pack()));
        CPackFile file;
        QVERIFY(file.open(path));
        QCOMPARE(file.data_number(), 3u);
        const int sizes[] = {20000, 70000, 3000};
        // Any order, each call served from the shared buffer.
        for (unsigned i : {2u, 0u, 1u, 0u})
        {
            unsigned size = 0;
            const unsigned char* text = file.get_file_config(i, size);
            QVERIFY(text);
            const unsigned start[] = {0x4000, 0x20000, 0x80000};
            const unsigned end[] = {0x14000, 0x40000, 0x100000};
            const unsigned sector[] = {0x4000, 0x10000, 0x20000};
            // The text is compared before the image is fetched, because the next call may reuse
            // the buffer that the pointer leads to.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(text), int(size)),
                     layout(i == 2 ? 1 : 0, start[i], end[i], sector[i]));
            const unsigned char* data = file.get_file_data(i, size);
            QVERIFY(data);
            QCOMPARE(int(size), sizes[i]);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), int(size)),
                     image(sizes[i], i + 1));
        }
        QVERIFY(m_prompt.records.isEmpty());
    }

    // A pack assembled byte by byte, nothing of it from the pack tool or the
    // format header: offsets, lengths and sums written out, the image stream
    // made by Python's zlib (level 9) and scrambled with 0x5C here.
    void hand_made_pack()
    {
        const QByteArray image = QByteArray("PEDAL FIRMWARE 0123456789 ").repeated(6);
        const QByteArray layout = "[FLASH 1]\nTYPE=1\nStart Address=0x40000\n"
                                  "End Address=0x40100\nSector Size=0x100\n";
        // The length 37 is given explicitly because the stream contains a zero byte, at which a
        // constructor taking only the pointer would stop.
        const QByteArray stream("\x78\xda\x0b\x70\x75\x71\xf4\x51\x70\xf3\x0c\xf2\x0d\x77"
                                "\x0c\x72\x55\x30\x30\x34\x32\x36\x31\x35\x33\xb7\xb0\x54"
                                "\x08\x18\x70\x19\x00\x89\x95\x25\x21",
                                37);
        QCOMPARE(layout.size(), 77);
        // 256 bytes hold the 128-byte file header and one 128-byte data header; the payloads are
        // appended behind them.
        QByteArray pack(256, '\0');
        pack.replace(0, 13, "Firmware pack");
        pack.replace(32, 5, "10001");
        pack.replace(112, 11, "Data Number");
        pack[123] = 1;                                       // one block
        // The letters of "Firmware pack" add up to 1276, those of "10001" to 242 and those of
        // "Data Number" to 1027. With the count of 1 that makes 2546, or 0x09F2, stored low byte
        // first.
        pack.replace(124, 4, QByteArray("\xf2\x09\0\0", 4)); // sum of bytes 0..123
        // The block's data header.
        pack.replace(128 + 64, 8, QByteArray("\x00\x01\0\0\x4d\0\0\0", 8));  // layout at 256, 77
        pack.replace(128 + 76, 4, QByteArray("\x25\0\0\0", 4));              // stream of 37
        // The image starts behind the layout, at 256 + 77 = 333 or 0x14D, and unpacks to 6 * 26 =
        // 156 or 0x9C bytes.
        pack.replace(128 + 112, 8, QByteArray("\x4d\x01\0\0\x9c\0\0\0", 8)); // at 333, 156 out
        // The non-zero bytes of this header add up to 1 + 77 + 37 + 77 + 1 + 156 = 349, or 0x15D.
        pack.replace(128 + 124, 4, QByteArray("\x5d\x01\0\0", 4));           // its sum
        pack += layout;
        // Only the image stream is scrambled; the layout went in as plain text. XOR with the same
        // value undoes itself, so the reader gets the zlib bytes back.
        for (const char c : stream)
            pack += char(c ^ 0x5C);
        QCOMPARE(pack.size(), 370);

        CPackFile file;
        QVERIFY2(file.open_bytes(pack), qPrintable(file.m_strError));
        QCOMPARE(file.data_number(), 1u);
        QCOMPARE(file.get_file_product_ID(), 10001u);
        unsigned size = 0;
        const unsigned char* text = file.get_file_config(0, size);
        QVERIFY(text);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(text), int(size)), layout);
        const unsigned char* data = file.get_file_data(0, size);
        QVERIFY2(data, qPrintable(file.m_strError));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), int(size)), image);
    }

    // The output buffer holds the declared length plus 100 bytes.
    void restore_slack_data()
    {
        QTest::addColumn<int>("excess");
        QTest::addColumn<bool>("ok");
        // The image has 5000 bytes. Declared as 4900, its buffer is exactly 5000 long and it fits;
        // declared as 4899, the buffer is one byte short and unpacking fails.
        QTest::newRow("100 over") << 100 << true;
        QTest::newRow("101 over") << 101 << false;
    }

    void restore_slack()
    {
        QFETCH(int, excess);
        QFETCH(bool, ok);
        CPackBuilder builder("10002");
        builder.add_block(layout(0, 0x4000, 0x14000, 0x4000), image(5000));
        builder.set_declared_unpacked(0, uint32_t(5000 - excess));
        const QString path = m_dir.filePath("slack.dat");
        QVERIFY(write_file(path, builder.build()));
        CPackFile file;
        QVERIFY(file.open(path));
        unsigned size = 0;
        const unsigned char* data = file.get_file_data(0, size);
        QCOMPARE(data != nullptr, ok);
        // The size handed back is the number of bytes really unpacked, 5000, not the 4900 that the
        // header declares.
        if (ok)
            QCOMPARE(size, 5000u);
        else
            QCOMPARE(file.m_strError, QString("decode bin file failed"));
    }

    void payload_bounds_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<uint32_t>("value");
        QTest::addColumn<bool>("config");
        QTest::addColumn<QString>("error");
        using namespace PackFormat;
        QTest::newRow("config past the end")
            << int(kConfigOffsetField) << 0xFFFFFF00u << true << "Data1 config length error";
        QTest::newRow("config too long")
            << int(kConfigLengthField) << 0x7FFFFFFFu << true << "Data1 config length error";
        QTest::newRow("image past the end")
            << int(kStoredLengthField) << 0x00100000u << false << "Data1 image length error";
        // Offset plus stored length must not be summed in 32 bits: 0xFFFFFFF0 plus 0x20, for
        // instance, would come out as 0x10 and look in range.
        QTest::newRow("image offset wraps")
            << int(kImageOffsetField) << 0xFFFFFFF0u << false << "Data1 image length error";
        // 0xFFFFFF9C is 2^32 - 100, so adding the 100 spare bytes in 32 bits would give a buffer
        // size of 0.
        QTest::newRow("unpacked too large")
            << int(kUnpackedLengthField) << 0xFFFFFF9Cu << false << "Data1 image length error";
        // A length of 0 is within bounds, so this row gets past the length check and fails only
        // when there is nothing to unpack.
        QTest::newRow("stored empty")
            << int(kStoredLengthField) << 0u << false << "decode bin file failed";
    }

    // Lengths from the file are checked before a buffer is sized from them.
    void payload_bounds()
    {
        QFETCH(int, field);
        QFETCH(uint32_t, value);
        QFETCH(bool, config);
        QFETCH(QString, error);
        CPackBuilder builder("10002");
        builder.add_block(layout(0, 0x4000, 0x14000, 0x4000), image(4000));
        QByteArray pack = builder.build();
        // Block 1's data header starts right after the 128-byte file header, hence 128 + field.
        set_field(pack, 128 + field, value);
        // Without matching sums open would fail on the checksum and the bounds checks in the
        // getters would not be reached.
        CPackBuilder::fix_checksums(pack);
        const QString path = m_dir.filePath("bounds.dat");
        QVERIFY(write_file(path, pack));
        CPackFile file;
        QVERIFY(file.open(path));
        unsigned size = 0;
        QVERIFY(!(config ? file.get_file_config(0, size) : file.get_file_data(0, size)));
        QCOMPARE(file.m_strError, error);
    }

    void corrupt_stream()
    {
        CPackBuilder builder("10002");
        builder.add_block(layout(0, 0x4000, 0x14000, 0x4000), image(4000));
        builder.set_raw_stream(0, QByteArray("not a zlib stream at all"));
        const QString path = m_dir.filePath("corrupt.dat");
        QVERIFY(write_file(path, builder.build()));
        CPackFile file;
        // The headers are sound, so open passes; the bad stream shows only when the image is
        // unpacked.
        QVERIFY(file.open(path));
        unsigned size = 0;
        QVERIFY(!file.get_file_data(0, size));
        QCOMPARE(file.m_strError, QString("decode bin file failed"));
    }

    // The pack is read once: a file removed or changed after validation
    // still serves the payloads that were validated.
    void pack_gone_after_validation()
    {
        const QString path = m_dir.filePath("gone.dat");
        QVERIFY(write_file(path, three_block_pack()));
        CPackFile file;
        QVERIFY(file.open(path));
        // The path first holds other bytes and then nothing, so going back to it could not produce
        // block 1's image.
        QVERIFY(write_file(path, QByteArray(100, 'x')));
        QVERIFY(QFile::remove(path));
        unsigned size = 0;
        const unsigned char* data = file.get_file_data(1, size);
        QVERIFY(data);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), int(size)), image(70000, 2));
        QVERIFY(m_prompt.records.isEmpty());
    }

private:
    QTemporaryDir m_dir;
    // Installed by pointer in init, so it has to be a member that lives through every test.
    CScriptedPrompt m_prompt;
};

QTEST_GUILESS_MAIN(TestPackFile)
#include "tst_packfile.moc"
