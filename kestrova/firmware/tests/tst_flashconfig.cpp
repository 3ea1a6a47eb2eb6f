/*
 * Feeds small flash layouts to CFlashConfig and checks the sectors, total size or exact error text
 * that come back. Table tests pair a _data slot, which lists rows, with the slot of the same name,
 * which QtTest runs once per row. The load and refused tests give each text both to
 * load_flash_config_text and, through a file in a shared temporary folder, to load_flash_config,
 * so the two entries must agree. The other tests cover an absent file, a file rewritten at once,
 * and how many sectors a given number of bytes needs.
 */
#include "FirmwareFixtures.h"

#include "firmware/CFlashConfig.h"
#include "firmware/PackFormat.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

class TestFlashConfig : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so a temporary folder that
    // could not be made fails here and not as a puzzling write error later.
    void init() { QVERIFY(m_dir.isValid()); }

    // Each row: a layout text and the groups it must give, as (start, end,
    // sector size) triples; the sectors and total are worked out from them.
    void load_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<QVector<unsigned>>("groups");

        // Two adjoining groups with different sector sizes: 0x0 to 0x2000 gives two sectors of
        // 0x1000, 0x2000 to 0x12000 gives one of 0x10000, and the total is 0x12000.
        const QByteArray two = "[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x2000\n"
                               "Sector Size=0x1000\n[FLASH 2]\nTYPE=0\nStart Address=0x2000\n"
                               "End Address=0x12000\nSector Size=0x10000\n";
        const QVector<unsigned> twoGroups{0x0, 0x2000, 0x1000, 0x2000, 0x12000, 0x10000};
        const QVector<unsigned> oneGroup{0x4000, 0x8000, 0x1000};

        QTest::newRow("hex") << layout(0, 0x4000, 0x40000, 0x4000) << 0u
                             << QVector<unsigned>{0x4000, 0x40000, 0x4000};
        QTest::newRow("upper-case X and comments")
            << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0X4000 ; boot\n"
                          "End Address=0x40000;end\nSector Size=0x4000\n")
            << 0u << QVector<unsigned>{0x4000, 0x40000, 0x4000};
        // A leading zero must not mean octal: 016384 is decimal 16384, or 0x4000, and +32768 is
        // 0x8000, so the group holds four sectors of 0x1000.
        QTest::newRow("decimal, plus sign, leading zeros")
            << QByteArray("[FLASH 1]\nTYPE=+1\nStart Address=016384\nEnd Address=+32768\n"
                          "Sector Size=4096\n")
            << 1u << oneGroup;
        // Sectors start at 0x4000 and 0x8000. The second keeps its full size although it would run
        // to 0xC000, while the total stops at the end address: 0x9000 - 0x4000 = 0x5000.
        QTest::newRow("last sector past the end")
            << layout(0, 0x4000, 0x9000, 0x4000) << 0u << QVector<unsigned>{0x4000, 0x9000, 0x4000};
        // The expected type is 0, not 1: the 0x prefix that addresses accept makes a TYPE
        // unreadable, and an unreadable number counts as 0.
        QTest::newRow("TYPE is decimal only")
            << QByteArray("[FLASH 1]\nTYPE=0x1\nStart Address=0x4000\nEnd Address=0x8000\n"
                          "Sector Size=0x4000\n")
            << 0u << QVector<unsigned>{0x4000, 0x8000, 0x4000};
        QTest::newRow("not a 32-bit number counts as 0")
            << QByteArray("[FLASH 1]\nTYPE=one\nStart Address=0x100000000\nEnd Address=0x2000\n"
                          "Sector Size=4096\n")
            << 0u << QVector<unsigned>{0x0, 0x2000, 0x1000};
        QTest::newRow("two groups") << two << 0u << twoGroups;
        QTest::newRow("CRLF") << QByteArray(two).replace("\n", "\r\n") << 0u << twoGroups;
        // A lone carriage return has to end a line too, or the whole text would be a single line
        // and the two groups would not be found.
        QTest::newRow("CR only") << QByteArray(two).replace("\n", "\r") << 0u << twoGroups;
        // The quotes and the backslash stand behind semicolons, so they go away with the comment.
        // Outside a comment the same characters make the load fail, as refused_data shows.
        QTest::newRow("blanks, comments, quotes inside comments")
            << QByteArray("; written by hand, \"boot\" flash\n\n  [ FLASH 1 ]\t; boot\n"
                          "\tTYPE\t=\t0\nStart Address =  0x4000  \n; End Address=0x1\n"
                          "End Address= 0x8000 ; not \\x1\n   Sector Size = 4096\n")
            << 0u << oneGroup;
        // Groups are taken by number, not by their place in the text. In file order the sector
        // list would start at 0x2000 instead of 0x0.
        QTest::newRow("keys and groups in any order")
            << QByteArray("[FLASH 2]\nSector Size=0x10000\nEnd Address=0x12000\n"
                          "Start Address=0x2000\nTYPE=0\n[FLASH 1]\nSector Size=0x1000\n"
                          "End Address=0x2000\nStart Address=0x0\nTYPE=0\n")
            << 0u << twoGroups;
        // FLASH 3 is absent, so FLASH 4 is not reached. If it were, its type 1 and its start at
        // 0x0 would each break a rule that refused_data tests.
        QTest::newRow("a missing group ends the list")
            << two + "[FLASH 4]\nTYPE=1\nStart Address=0x0\nEnd Address=0x1000\n"
                     "Sector Size=0x1000\n"
            << 0u << twoGroups;
        // The later 0x4000 replaces 0x0, the size under [Other] does not count, and the second
        // [FLASH 1] supplies the sector size the first one lacks.
        QTest::newRow("last value of a key; a repeated group adds to the first")
            << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0x0\nStart Address=0x4000\n"
                          "End Address=0x8000\n[Other]\nSector Size=0x10\n[FLASH 1]\n"
                          "Sector Size=0x1000\n")
            << 0u << oneGroup;
        // Names must match exactly in case, digits and inner spaces. If the key with two spaces
        // counted, it would win as the last value and cut the group into 0x400 sectors of 0x10.
        QTest::newRow("other groups, keys and lines are ignored")
            << QByteArray("FLASH 1/Sector Size=0x10\n[General]\nTYPE=1\n[flash 1]\nTYPE=1\n"
                          "[FLASH 01]\nTYPE=1\n[FLASH 1]\ntype=1\nTYPE=0\njust words\n"
                          "Start Address=0x4000\nEnd Address=0x8000\nSector Size=0x1000\n"
                          "Sector  Size=0x10\n[FLASH 2\n")
            << 0u << oneGroup;
        // A UTF-8 byte order mark stands before the first bracket and the spaces are written %20
        // or %U0020; both must be dealt with before names are compared.
        QTest::newRow("escaped names as Qt writes them")
            << QByteArray("\xEF\xBB\xBF[FLASH%201]\nTYPE=0\nStart%20Address=0x4000\n"
                          "End%U0020Address=0x8000\nSector%20Size=0x1000\n")
            << 0u << oneGroup;
        QByteArray many;
        QVector<unsigned> manyGroups;
        // Group n covers n * 0x1000 to (n + 1) * 0x1000, so each starts where the one before ends
        // and no gap can stop the load before the limit does.
        for (unsigned n = 1; n <= 100; ++n)
        {
            // Group 100 would be refused for its type if it were read.
            many += QString::asprintf("[FLASH %u]\nTYPE=%u\nStart Address=0x%X\n"
                                      "End Address=0x%X\nSector Size=0x1000\n",
                                      n, n / 100, n * 0x1000, (n + 1) * 0x1000)
                        .toLatin1();
            if (n < 100)
                manyGroups << n * 0x1000 << (n + 1) * 0x1000 << 0x1000;
        }
        QTest::newRow("99 groups at most") << many << 0u << manyGroups;
        // A layout without a first group is not an error: the load succeeds with no sectors and a
        // total of 0.
        QTest::newRow("no FLASH 1")
            << QByteArray("[FLASH 2]\nTYPE=0\n") << 0u << QVector<unsigned>{};
        QTest::newRow("end equals start")
            << layout(0, 0x4000, 0x4000, 0x4000) << 0u << QVector<unsigned>{};
    }

    // Works out the expected sectors from the triples, independently of the parser, then compares
    // them with a load from memory and a load from a file.
    void load()
    {
        QFETCH(QByteArray, text);
        QFETCH(unsigned, type);
        QFETCH(QVector<unsigned>, groups);
        std::vector<SFlashSector> sectors;
        uint32_t total = 0;
        for (int g = 0; g + 2 < groups.size(); g += 3)
        {
            // The counter has 64 bits so that adding a sector size cannot wrap it. A 32-bit one
            // could jump back to a low address for a group ending near 0xFFFFFFFF and keep
            // looping.
            for (uint64_t a = groups[g]; a < groups[g + 1]; a += groups[g + 2])
                sectors.push_back(SFlashSector{type, uint32_t(a), groups[g + 2]});
            total += groups[g + 1] - groups[g];
        }

        CFlashConfig fromText;
        QVERIFY2(fromText.load_flash_config_text(text), qPrintable(fromText.m_strError));
        QCOMPARE(fromText.m_vecSector, sectors);
        QCOMPARE(fromText.m_nTotalSize, total);
        const QString path = m_dir.filePath("layout.ini");
        QVERIFY(write_file(path, text));
        // A second object is used so that nothing left over from the text load can make the file
        // load pass.
        CFlashConfig fromFile;
        QVERIFY(fromFile.load_flash_config(path));
        QCOMPARE(fromFile.m_vecSector, sectors);
        QCOMPARE(fromFile.m_nTotalSize, total);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray g1 = "[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x2000\n"
                              "Sector Size=0x1000\n";
        // The first group ends at 0x2000, so a start of 0x2001 leaves a gap of a single byte, the
        // smallest there can be.
        QTest::newRow("gap between groups")
            << g1 + "[FLASH 2]\nTYPE=0\nStart Address=0x2001\nEnd Address=0x3000\n"
                    "Sector Size=0x1000\n"
            << "FLASH 2 address not follow the last flash";
        QTest::newRow("mixed types")
            << g1 + "[FLASH 2]\nTYPE=1\nStart Address=0x2000\nEnd Address=0x3000\n"
                    "Sector Size=0x1000\n"
            << "All FLASH should be same type!";
        // Sector Size is missing as well, so the row also fixes the order of the checks: the start
        // address comes before the sector size.
        QTest::newRow("no start") << QByteArray("[FLASH 1]\nTYPE=0\nEnd Address=0x2000\n")
                                  << "FLASH start address is empty";
        // Once the blanks and the comment are gone nothing is left, and an empty address is
        // refused, unlike an unreadable one, which counts as 0.
        QTest::newRow("start only a comment")
            << QByteArray("[FLASH 1]\nTYPE=0\nStart Address= \t; 0x4000\nEnd Address=0x2000\n")
            << "FLASH start address is empty";
        QTest::newRow("no end") << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0x2000\n")
                                << "FLASH end address is empty";
        QTest::newRow("sector size 0")
            << layout(0, 0x4000, 0x8000, 0) << "FLASH 1 sector size is 0";
        QTest::newRow("sector size not a number")
            << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x2000\n"
                          "Sector Size=big\n")
            << "FLASH 1 sector size is 0";
        // The first sector would end at 0xFFFF0000 + 0x20000 = 0x100010000, past the last 32-bit
        // address.
        QTest::newRow("sectors wrap") << layout(0, 0xFFFF0000, 0xFFFFFFFF, 0x20000)
                                      << "FLASH 1 sectors pass the end of the address space";
        QTest::newRow("end below start")
            << layout(0, 0x8000, 0x4000, 0x1000) << "FLASH 1 end address is below start address";
        // One byte over the limit and nothing but line ends, so only the length can be the reason
        // for the refusal.
        QTest::newRow("text too large") << QByteArray(int(PackFormat::kMaxConfigLength) + 1, '\n')
                                        << "FLASH layout file too large";
        QTest::newRow("sector size 1 over 4 GiB")
            << layout(0, 0, 0xFFFFFFFF, 1) << "FLASH 1 has too many sectors";

        // Forms another INI reader would turn into a number (or into lines)
        // of its own: refused, never read as 0.
        QTest::newRow("quoted value")
            << QByteArray(layout(1, 0x4000, 0x8000, 0x1000)).replace("TYPE=1", "TYPE=\"1\"")
            << "FLASH layout line 2 has a quote or backslash";
        QTest::newRow("backslash joining lines")
            << QByteArray("[FLASH 1]\r\nTYPE=0\r\nStart Address=0x40\\\r\n00\r\n")
            << "FLASH layout line 3 has a quote or backslash";
        // The whole text is checked for quotes, even groups whose keys are not used for the
        // layout.
        QTest::newRow("quote in another group")
            << QByteArray("[Info]\nName=\"boot\n") + layout(0, 0x4000, 0x8000, 0x1000)
            << "FLASH layout line 2 has a quote or backslash";
        QTest::newRow("@ByteArray value")
            << QByteArray(layout(0, 0x4000, 0x8000, 0x1000))
                   .replace("Start Address=0x4000", "Start Address=@ByteArray(0x4000)")
            << "FLASH 1 Start Address is not a plain value";
        QTest::newRow("@Variant value") << QByteArray(layout(0, 0x4000, 0x8000, 0x1000))
                                               .replace("TYPE=0", "TYPE=@Variant(AAAAAwAAAAE)")
                                        << "FLASH 1 TYPE is not a plain value";
        QTest::newRow("list value")
            << QByteArray(layout(0, 0x4000, 0x8000, 0x1000)).replace("0x8000", "0x8000,0x9000")
            << "FLASH 1 End Address is not a plain value";
        // 0xA0 is the Latin-1 no-break space. It must not be trimmed like an ordinary blank, nor
        // may the value turn into 0.
        QTest::newRow("no-break space behind a number")
            << QByteArray(layout(0, 0x4000, 0x8000, 0x1000)).replace("=0x1000", "=0x1000\xA0")
            << "FLASH 1 Sector Size is not a plain value";
    }

    void refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const QString path = m_dir.filePath("bad.ini");
        QVERIFY(write_file(path, text));
        CFlashConfig config;
        QVERIFY(!config.load_flash_config(path));
        QCOMPARE(config.m_strError, error);
        CFlashConfig fromText;
        QVERIFY(!fromText.load_flash_config_text(text));
        QCOMPARE(fromText.m_strError, error);
    }

    // A file that is not there also returns false but leaves m_strError empty, which is how a
    // caller can tell it from a refused layout.
    void missing_file()
    {
        CFlashConfig config;
        QVERIFY(!config.load_flash_config(m_dir.filePath("absent.ini")));
        QVERIFY(config.m_strError.isEmpty());
    }

    // A layout rewritten in place with the same length right after a load
    // must be read anew, not served from a cache of the earlier text.
    void rewritten_layout_is_reread()
    {
        const QString path = m_dir.filePath("~calcTemp.ini");
        // Odd rounds start at 0x20000 and even ones at 0x80000, so neighbouring rounds always
        // differ and a stale text shows up in the first sector's address.
        for (int round = 0; round < 40; ++round)
        {
            const unsigned start = (round % 2) ? 0x20000 : 0x80000;
            QVERIFY(write_file(path, layout(0, start, start + 0x10000, 0x4000)));
            // A new object each round means that an old result could come only from a cache
            // outside the object.
            CFlashConfig config;
            QVERIFY(config.load_flash_config(path));
            QCOMPARE(config.m_vecSector.front().start_address, start);
        }
    }

    void sector_count_data()
    {
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<unsigned>("count");
        // The sectors are 0x1000, 0x1000 and 0x10000 bytes. The first two hold exactly 8192 bytes,
        // and one byte more needs the third.
        QTest::newRow("8192") << 8192u << 2u;
        QTest::newRow("8193") << 8193u << 3u;
        // Far more than the 73728 bytes of the whole layout: the answer stays at the three sectors
        // there are.
        QTest::newRow("10^9") << 1000000000u << 3u;
        // Saving nothing still counts one sector when a layout is loaded.
        QTest::newRow("0") << 0u << 1u;
    }

    void sector_count()
    {
        QFETCH(unsigned, size);
        QFETCH(unsigned, count);
        const QString path = m_dir.filePath("count.ini");
        QVERIFY(write_file(path, "[FLASH 1]\nTYPE=0\nStart Address=0\nEnd Address=0x2000\n"
                                 "Sector Size=0x1000\n[FLASH 2]\nTYPE=0\nStart Address=0x2000\n"
                                 "End Address=0x12000\nSector Size=0x10000\n"));
        CFlashConfig config;
        QVERIFY(config.load_flash_config(path));
        QCOMPARE(config.envaluate_sector_count_to_save_data(size), count);
        // With no layout loaded there are no sectors, so the count is 0 for every size in the
        // table, even where the loaded layout gives 1.
        QCOMPARE(CFlashConfig().envaluate_sector_count_to_save_data(size), 0u);
    }

private:
    // Shared by all tests and deleted with its files when the test object goes. Rows of one test
    // reuse a file name, so each must write its file before loading it.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestFlashConfig)
#include "tst_flashconfig.moc"
