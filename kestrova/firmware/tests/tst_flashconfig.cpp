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
    void init() { QVERIFY(m_dir.isValid()); }

    void load_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<int>("sectors");
        QTest::addColumn<unsigned>("first");
        QTest::addColumn<unsigned>("sectorSize");
        QTest::addColumn<unsigned>("total");

        QTest::newRow("hex") << layout(0, 0x4000, 0x40000, 0x4000) << 0u << 15 << 0x4000u << 16384u
                             << 245760u;
        QTest::newRow("upper-case X and comments")
            << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0X4000 ; boot\n"
                          "End Address=0x40000;end\nSector Size=0x4000\n")
            << 0u << 15 << 0x4000u << 16384u << 245760u;
        QTest::newRow("decimal start")
            << QByteArray("[FLASH 1]\nTYPE=1\nStart Address=16384\nEnd Address=0x40000\n"
                          "Sector Size=16384\n")
            << 1u << 15 << 0x4000u << 16384u << 245760u;
        QTest::newRow("last sector past the end")
            << layout(0, 0x4000, 0x9000, 0x4000) << 0u << 2 << 0x4000u << 16384u << 0x5000u;
        QTest::newRow("TYPE is decimal only")
            << QByteArray("[FLASH 1]\nTYPE=0x1\nStart Address=0x4000\nEnd Address=0x8000\n"
                          "Sector Size=0x4000\n")
            << 0u << 1 << 0x4000u << 16384u << 0x4000u;
        QTest::newRow("two groups")
            << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x2000\n"
                          "Sector Size=0x1000\n[FLASH 2]\nTYPE=0\nStart Address=0x2000\n"
                          "End Address=0x12000\nSector Size=0x10000\n")
            << 0u << 3 << 0u << 4096u << 0x12000u;
        QTest::newRow("no FLASH 1")
            << QByteArray("[FLASH 2]\nTYPE=0\n") << 0u << 0 << 0u << 0u << 0u;
        QTest::newRow("end equals start")
            << layout(0, 0x4000, 0x4000, 0x4000) << 0u << 0 << 0u << 0u << 0u;
    }

    void load()
    {
        QFETCH(QByteArray, text);
        QFETCH(unsigned, type);
        QFETCH(int, sectors);
        QFETCH(unsigned, first);
        QFETCH(unsigned, sectorSize);
        QFETCH(unsigned, total);
        const QString path = m_dir.filePath("layout.ini");
        QVERIFY(write_file(path, text));
        CFlashConfig config;
        QVERIFY(config.load_flash_config(path));
        CFlashConfig fromText;
        QVERIFY(fromText.load_flash_config_text(text));
        QCOMPARE(fromText.m_vecSector, config.m_vecSector);
        QCOMPARE(fromText.m_nTotalSize, config.m_nTotalSize);
        QCOMPARE(int(config.m_vecSector.size()), sectors);
        QCOMPARE(config.m_nTotalSize, total);
        if (sectors == 0)
            return;
        QCOMPARE(config.m_vecSector[0].type, type);
        QCOMPARE(config.m_vecSector[0].start_address, first);
        QCOMPARE(config.m_vecSector[0].size, sectorSize);
        for (size_t i = 1; i < config.m_vecSector.size(); ++i)
            QVERIFY(config.m_vecSector[i].start_address > config.m_vecSector[i - 1].start_address);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray g1 = "[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x2000\n"
                              "Sector Size=0x1000\n";
        QTest::newRow("gap between groups")
            << g1 + "[FLASH 2]\nTYPE=0\nStart Address=0x2001\nEnd Address=0x3000\n"
                    "Sector Size=0x1000\n"
            << "FLASH 2 address not follow the last flash";
        QTest::newRow("mixed types")
            << g1 + "[FLASH 2]\nTYPE=1\nStart Address=0x2000\nEnd Address=0x3000\n"
                    "Sector Size=0x1000\n"
            << "All FLASH should be same type!";
        QTest::newRow("no start") << QByteArray("[FLASH 1]\nTYPE=0\nEnd Address=0x2000\n")
                                  << "FLASH start address is empty";
        QTest::newRow("no end") << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0x2000\n")
                                << "FLASH end address is empty";
        QTest::newRow("sector size 0")
            << layout(0, 0x4000, 0x8000, 0) << "FLASH 1 sector size is 0";
        QTest::newRow("sector size not a number")
            << QByteArray("[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x2000\n"
                          "Sector Size=big\n")
            << "FLASH 1 sector size is 0";
        QTest::newRow("sectors wrap") << layout(0, 0xFFFF0000, 0xFFFFFFFF, 0x20000)
                                      << "FLASH 1 sectors pass the end of the address space";
        QTest::newRow("end below start")
            << layout(0, 0x8000, 0x4000, 0x1000) << "FLASH 1 end address is below start address";
        QTest::newRow("text too large") << QByteArray(int(PackFormat::kMaxConfigLength) + 1, '\n')
                                        << "FLASH layout file too large";
        QTest::newRow("sector size 1 over 4 GiB")
            << layout(0, 0, 0xFFFFFFFF, 1) << "FLASH 1 has too many sectors";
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
        for (int round = 0; round < 40; ++round)
        {
            const unsigned start = (round % 2) ? 0x20000 : 0x80000;
            QVERIFY(write_file(path, layout(0, start, start + 0x10000, 0x4000)));
            CFlashConfig config;
            QVERIFY(config.load_flash_config(path));
            QCOMPARE(config.m_vecSector.front().start_address, start);
        }
    }

    void sector_count_data()
    {
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<unsigned>("count");
        QTest::newRow("8192") << 8192u << 2u;
        QTest::newRow("8193") << 8193u << 3u;
        QTest::newRow("10^9") << 1000000000u << 3u;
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
        QCOMPARE(CFlashConfig().envaluate_sector_count_to_save_data(size), 0u);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestFlashConfig)
#include "tst_flashconfig.moc"
