#include "KestrovaVersion.h"
#include "firmware/tests/MinisignFixture.h"
#include "SkipReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

class TestPackTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        write("boot.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x4000\nEnd Address=0x14000\n"
                          "Sector Size=0x4000\n");
        write("empty.ini", "[NOTHING]\nA=1\n");
        write("small.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x4000\nEnd Address=0x4100\n"
                           "Sector Size=0x100\n");
        write("image.bin", QByteArray(20000, 'k'));
        write("overlap.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x8000\nEnd Address=0x20000\n"
                             "Sector Size=0x4000\n");
        write("type256.ini", "[FLASH 1]\nTYPE=256\nStart Address=0x4000\nEnd Address=0x14000\n"
                             "Sector Size=0x4000\n");
        write("nothing.bin", QByteArray());
    }

    void build_list_check_data()
    {
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<int>("checkCode");
        QTest::addColumn<QString>("checkText");
        QTest::newRow("sound") << QStringList{"boot.ini", "image.bin"} << 0
                               << "block 1: ok, type 0 at 0x00004000, 20000 of 65536 bytes, "
                                  "2 sector(s)\npack is sound\n";
        QTest::newRow("faulty blocks")
            << QStringList{"boot.ini",  "image.bin", "empty.ini",
                           "image.bin", "small.ini", "image.bin"}
            << 1
            << "block 1: ok, type 0 at 0x00004000, 20000 of 65536 bytes, 2 sector(s)\n"
               "block 2: Data2 layout has no FLASH group\nblock 3: Space not enough !\n"
               "pack is faulty\n";
        // Faults that would erase the boot sector and leave it blank.
        QTest::newRow("same address")
            << QStringList{"boot.ini", "image.bin", "boot.ini", "image.bin"} << 1
            << "block 1: ok, type 0 at 0x00004000, 20000 of 65536 bytes, 2 sector(s)\n"
               "block 2: ok, type 0 at 0x00004000, 20000 of 65536 bytes, 2 sector(s)\n"
               "Data1 and Data2 overlap in flash\npack is faulty\n";
        QTest::newRow("ranges overlap")
            << QStringList{"boot.ini", "image.bin", "overlap.ini", "image.bin"} << 1
            << "block 1: ok, type 0 at 0x00004000, 20000 of 65536 bytes, 2 sector(s)\n"
               "block 2: ok, type 0 at 0x00008000, 20000 of 98304 bytes, 2 sector(s)\n"
               "Data1 and Data2 overlap in flash\npack is faulty\n";
        QTest::newRow("unknown type, empty image")
            << QStringList{"type256.ini", "image.bin", "boot.ini", "nothing.bin"} << 1
            << "block 1: Data1 flash type 256 is not supported\n"
               "block 2: Data2 image is empty\npack is faulty\n";
    }

    void build_list_check()
    {
        QFETCH(QStringList, blocks);
        QFETCH(int, checkCode);
        QFETCH(QString, checkText);
        QStringList args{"build", path("out.dat"), "--product", "10002"};
        for (int i = 0; i < blocks.size(); i += 2)
            args << "--block" << path(blocks[i]) << path(blocks[i + 1]);
        QCOMPARE(run(args), 0);
        QCOMPARE(run({"list", path("out.dat")}), 0);
        QVERIFY(m_out.startsWith(QString("product 10002, %1 block(s)\n").arg(blocks.size() / 2)));
        QCOMPARE(run({"check", path("out.dat")}), checkCode);
        QCOMPARE(m_out, checkText);
    }

    // Every pedal refuses a pack whose id reads as 0, so only plain digits
    // are taken, and one id per pack.
    void product_refused_data()
    {
        QTest::addColumn<QStringList>("product");
        QTest::newRow("sign") << QStringList{"--product", "+10002"};
        QTest::newRow("minus") << QStringList{"--product", "-10002"};
        QTest::newRow("leading space") << QStringList{"--product", " 10002"};
        QTest::newRow("trailing space") << QStringList{"--product", "10002 "};
        QTest::newRow("empty") << QStringList{"--product", ""};
        QTest::newRow("past 32 bits") << QStringList{"--product", "4294967296"};
        QTest::newRow("given twice") << QStringList{"--product", "10002", "--product", "10001"};
    }

    void product_refused()
    {
        QFETCH(QStringList, product);
        const QString out = path("refused.dat");
        QFile::remove(out);
        QCOMPARE(run(QStringList{"build", out} + product +
                     QStringList{"--block", path("boot.ini"), path("image.bin")}),
                 2);
        QVERIFY(!QFile::exists(out));
    }

    // Each damaged block says its own reason, never one a block before it
    // left behind in the pack.
    void damaged_blocks_give_their_own_reasons()
    {
        QCOMPARE(run({"build", path("three.dat"), "--product", "10002", "--block", path("boot.ini"),
                      path("image.bin"), "--block", path("overlap.ini"), path("image.bin"),
                      "--block", path("small.ini"), path("nothing.bin")}),
                 0);
        QFile file(path("three.dat"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray pack = file.readAll();
        file.close();
        auto le32 = [&pack](int at) { return qFromLittleEndian<quint32>(pack.constData() + at); };
        auto set_le32 = [&pack](int at, quint32 v) { qToLittleEndian(v, pack.data() + at); };
        // Block 1 declares a layout longer than any (its header sum kept right).
        set_le32(128 + 68, 0x00200000);
        quint32 sum = 0;
        for (int i = 128; i < 128 + 124; ++i)
            sum += quint8(pack[i]);
        set_le32(128 + 124, sum);
        // Block 2's image no longer unpacks.
        const int image = int(le32(256 + 112));
        pack[image] = char(pack[image] ^ 0xFF);
        write("three.dat", pack);

        QCOMPARE(run({"check", path("three.dat")}), 1);
        QCOMPARE(m_out, QString("block 1: Data1 config length error\n"
                                "block 2: decode bin file failed\n"
                                "block 3: Data3 image is empty\n"
                                "pack is faulty\n"));
    }

    void refused_input()
    {
        QCOMPARE(run({"build", path("x.dat"), "--product", "abc", "--block", path("boot.ini"),
                      path("image.bin")}),
                 2);
        QCOMPARE(run({"build", path("x.dat"), "--product", "10002", "--block", path("none.ini"),
                      path("image.bin")}),
                 1);
        write("bad.dat", QByteArray(300, 'z'));
        QCOMPARE(run({"check", path("bad.dat")}), 1);
        QCOMPARE(m_out, path("bad.dat") + ": File Token Error\n");
        QCOMPARE(run({"frobnicate"}), 2);
    }

    void version()
    {
        QCOMPARE(run({"--version"}), 0);
        QCOMPARE(m_out, QString("kestrova-packtool " KESTROVA_VERSION "\n"));
        QCOMPARE(run({"--version", "list"}), 2);
    }

    // packtool signs as minisign does: minisign itself accepts the result,
    // and packtool verify reads minisign's and its own alike.
    void sign_and_verify()
    {
        if (!fixtures::CMinisignKeys::available())
            SKIP_MISSING(
                "minisign is not installed (scripts/setup installs it with the test packages)");
        fixtures::CMinisignKeys keys;
        QVERIFY(keys.make());
        const QString pack = path("signed.dat");
        QCOMPARE(run({"build", pack, "--product", "10002", "--block", path("boot.ini"),
                      path("image.bin")}),
                 0);
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 1);
        QCOMPARE(m_out, pack + ": not signed\n");

        const QString id = keys.key().id_text();
        const QString good = "signed by key " + id + ", product 10002, version 1.2.3\n";
        QCOMPARE(run({"sign", pack, "--key", keys.secret_path(), "--version", "1.2.3"}), 0);
        QCOMPARE(m_out, pack + ".minisig: " + good);
        QProcess minisign;
        minisign.start("minisign", {"-V", "-m", pack, "-p", keys.pub_path()});
        QVERIFY(minisign.waitForFinished(20000));
        QCOMPARE(minisign.exitCode(), 0);
        QVERIFY(minisign.readAllStandardOutput().contains("product=10002 version=1.2.3"));

        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 0);
        QCOMPARE(m_out, pack + ": " + good);
        QCOMPARE(run({"verify", pack}), 1);
        QCOMPARE(m_out,
                 pack + ": bad: it is signed by key " + id + ", which is not a trusted key\n");
        // A legacy signature from minisign itself is refused.
        QVERIFY(keys.sign(pack, "product=10002 version=2.0.0", true));
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 1);
        QCOMPARE(m_out, pack + ": bad: it is a legacy signature (Ed), and only prehashed "
                               "signatures (ED) are accepted; sign the pack again with a "
                               "current minisign or kestrova-packtool\n");
        QVERIFY(keys.sign(pack, "product=10002 version=2.0.0"));
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 0);
        QFile file(pack);
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 1);
        QCOMPARE(m_out, pack + ": bad: the pack does not match its signature\n");

        for (const char* version : {"1.2", "1.2.256", "1.2.3 product=1", "v1.2.3"})
            QCOMPARE(run({"sign", pack, "--key", keys.secret_path(), "--version", version}), 2);
        QCOMPARE(run({"sign", pack, "--key", path("boot.ini"), "--version", "1.0.0"}), 1);

        // A secret key others may read is refused before it is read.
        QVERIFY(QFile::setPermissions(keys.secret_path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QCOMPARE(run({"sign", pack, "--key", keys.secret_path(), "--version", "1.0.0"}), 1);
        QCOMPARE(m_err, keys.secret_path() +
                            " can be read by other users; a secret key must be its owner's "
                            "alone (chmod 600 " +
                            keys.secret_path() + ")\n");
    }

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    int run(const QStringList& args)
    {
        QProcess tool;
        tool.start(QStringLiteral(PACKTOOL_PATH), args);
        if (!tool.waitForFinished(20000))
            return -1;
        m_out = QString::fromLocal8Bit(tool.readAllStandardOutput());
        m_err = QString::fromLocal8Bit(tool.readAllStandardError());
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_err;
};

#define main qtest_main
QTEST_GUILESS_MAIN(TestPackTool)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_packtool.moc"
