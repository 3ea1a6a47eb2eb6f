/*
 * Runs the pack tool as a separate process and compares its exit codes and printed text with
 * literal expectations for build, list, check, sign, verify and publish. initTestCase writes the
 * layouts and images that later tests build packs from. run starts the tool and leaves its output
 * in m_out and m_err, so a test must compare one run's text before it starts the next. The signing
 * tests make a new key pair and let minisign judge the result, and the publish tests build a whole
 * release tree, then damage or refuse it one way per row.
 */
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

#include <memory>

// The tests that sign need Debian's minisign, the tests' own signer.
#define SKIP_WITHOUT_MINISIGN()                                                                    \
    if (!fixtures::CMinisignKeys::available())                                                     \
    SKIP_MISSING("minisign is not installed (scripts/setup installs it with the test packages)")

class TestPackTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without its input files.
        QVERIFY(m_dir.isValid());
        // The range 0x4000 to 0x14000 is 65536 bytes, four sectors of 16384; the end address is
        // one past the last byte.
        write("boot.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x4000\nEnd Address=0x14000\n"
                          "Sector Size=0x4000\n");
        write("empty.ini", "[NOTHING]\nA=1\n");
        // The range is 0x100, or 256 bytes, so image.bin cannot fit and check must say there is
        // not enough space.
        write("small.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x4000\nEnd Address=0x4100\n"
                           "Sector Size=0x100\n");
        // 20000 bytes take two sectors of 16384. Placed by boot.ini they fill 0x4000 to 0x8E20 and
        // so occupy the sectors up to 0xC000.
        write("image.bin", QByteArray(20000, 'k'));
        // The range starts at 0x8000, inside the second sector that image.bin takes under
        // boot.ini, and is 0x18000 or 98304 bytes long. The two layouts start at different
        // addresses, so comparing start addresses alone would miss the clash.
        write("overlap.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x8000\nEnd Address=0x20000\n"
                             "Sector Size=0x4000\n");
        // 256 is the first value that does not fit in one byte: cut to eight bits it would read as
        // 0, the type boot.ini uses. The row that uses this layout shows that the full number is
        // judged.
        write("type256.ini", "[FLASH 1]\nTYPE=256\nStart Address=0x4000\nEnd Address=0x14000\n"
                             "Sector Size=0x4000\n");
        write("nothing.bin", QByteArray());
    }

    void build_list_check_data()
    {
        // A flat list of pairs, a layout and then its image, so its size is twice the number of
        // blocks.
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<int>("checkCode");
        QTest::addColumn<QString>("checkText");
        QTest::newRow("sound") << QStringList{"boot.ini", "image.bin"} << 0
                               << "block 1: ok, type 0 at 0x00004000, 20000 of 65536 bytes, "
                                  "2 sector(s)\npack is sound\n";
        // The check goes on after a faulty block: block 2 has no FLASH group, and block 3 wants
        // 20000 bytes in a range of 256, and both are reported in one run.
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
        // The first image ends at 0x4000 + 20000 = 0x8E20, past the second one's start at 0x8000.
        // Both blocks are ok on their own; the fault is found when they are compared.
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
        // Steps by two, since each --block takes a layout and an image.
        for (int i = 0; i < blocks.size(); i += 2)
            args << "--block" << path(blocks[i]) << path(blocks[i + 1]);
        // build exits with 0 for the faulty rows too: these faults are left for check to report.
        QCOMPARE(run(args), 0);
        QCOMPARE(run({"list", path("out.dat")}), 0);
        // Compared before check runs, because run replaces m_out.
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
        // 4294967296 is 2 to the power 32, which kept in 32 bits would wrap to 0, the id the
        // pedals refuse.
        QTest::newRow("past 32 bits") << QStringList{"--product", "4294967296"};
        QTest::newRow("given twice") << QStringList{"--product", "10002", "--product", "10001"};
    }

    void product_refused()
    {
        QFETCH(QStringList, product);
        const QString out = path("refused.dat");
        // A file left by an earlier row would make the test for its absence below fail for the
        // wrong reason.
        QFile::remove(out);
        // The arguments reach the tool as a list and not through a shell, so the empty value and
        // the ones with spaces arrive as they stand.
        QCOMPARE(run(QStringList{"build", out} + product +
                     QStringList{"--block", path("boot.ini"), path("image.bin")}),
                 2);
        QVERIFY(!QFile::exists(out));
    }

    // Each damaged block says its own reason, never one a block before it
    // left behind in the pack.
    void damaged_blocks_give_their_own_reasons()
    {
        // Three blocks, each with a different fault in the end: the first two are damaged in the
        // file below, and the third has an empty image from the start. build still exits with 0.
        QCOMPARE(run({"build", path("three.dat"), "--product", "10002", "--block", path("boot.ini"),
                      path("image.bin"), "--block", path("overlap.ini"), path("image.bin"),
                      "--block", path("small.ini"), path("nothing.bin")}),
                 0);
        QFile file(path("three.dat"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray pack = file.readAll();
        file.close();
        // Both helpers take byte offsets into the pack and go through the byte order explicitly,
        // so the test gives the same bytes on a big-endian host. They hold pack by reference, so a
        // later read sees an earlier change.
        auto le32 = [&pack](int at) { return qFromLittleEndian<quint32>(pack.constData() + at); };
        auto set_le32 = [&pack](int at, quint32 v) { qToLittleEndian(v, pack.data() + at); };
        // Block 1 declares a layout longer than any (its header sum kept right).
        set_le32(128 + 68, 0x00200000);
        // The sum covers the first 124 bytes of block 1's header, which starts at 128, and is
        // stored in the four bytes after them, at 252. The bytes are added as unsigned values;
        // where char is signed, 0xFF would otherwise count as -1.
        quint32 sum = 0;
        for (int i = 128; i < 128 + 124; ++i)
            sum += quint8(pack[i]);
        set_le32(128 + 124, sum);
        // Block 2's image no longer unpacks.
        const int image = int(le32(256 + 112));
        // Block 2's header starts at 256 and gives at offset 112 the place of its image. Flipping
        // the eight bits of the first byte is certain to change it, whatever value it had.
        pack[image] = char(pack[image] ^ 0xFF);
        write("three.dat", pack);

        QCOMPARE(run({"check", path("three.dat")}), 1);
        // The whole text is compared, so a reason carried over from block 1 to block 2 or 3 would
        // show.
        QCOMPARE(m_out, QString("block 1: Data1 config length error\n"
                                "block 2: decode bin file failed\n"
                                "block 3: Data3 image is empty\n"
                                "pack is faulty\n"));
    }

    // Pins the two failing exit codes: 2 for a command line the tool does not accept, such as a
    // product that is no number or an unknown command, and 1 for input it could not use, such as a
    // missing layout or a file that is no pack.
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
        // KESTROVA_VERSION is joined to the text at compile time, so it has to be a string
        // literal.
        QCOMPARE(m_out, QString("kestrova-packtool " KESTROVA_VERSION "\n"));
        // --version stands alone: with a command after it the line is refused.
        QCOMPARE(run({"--version", "list"}), 2);
    }

    // packtool signs as minisign does: minisign itself accepts the result,
    // and packtool verify reads minisign's and its own alike.
    void sign_and_verify()
    {
        SKIP_WITHOUT_MINISIGN();
        fixtures::CMinisignKeys keys;
        QVERIFY(keys.make());
        const QString pack = path("signed.dat");
        QCOMPARE(run({"build", pack, "--product", "10002", "--block", path("boot.ini"),
                      path("image.bin")}),
                 0);
        // Verified before a signature exists, so that a missing signature is told apart from a bad
        // one.
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 1);
        QCOMPARE(m_out, pack + ": not signed\n");

        const QString id = keys.key().id_text();
        const QString good = "signed by key " + id + ", product 10002, version 1.2.3\n";
        QCOMPARE(run({"sign", pack, "--key", keys.secret_path(), "--version", "1.2.3"}), 0);
        QCOMPARE(m_out, pack + ".minisig: " + good);
        QProcess minisign;
        // minisign -V prints the trusted comment once the signature holds. That comment is where
        // the product and version are carried, so they are looked for in its output.
        minisign.start("minisign", {"-V", "-m", pack, "-p", keys.pub_path()});
        QVERIFY(minisign.waitForFinished(20000));
        QCOMPARE(minisign.exitCode(), 0);
        QVERIFY(minisign.readAllStandardOutput().contains("product=10002 version=1.2.3"));

        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 0);
        QCOMPARE(m_out, pack + ": " + good);
        // Without --key the tool falls back on keys of its own, and the pair made a moment ago is
        // not among them.
        QCOMPARE(run({"verify", pack}), 1);
        QCOMPARE(m_out,
                 pack + ": bad: it is signed by key " + id + ", which is not a trusted key\n");
        // A legacy signature from minisign itself is refused.
        QVERIFY(keys.sign(pack, "product=10002 version=2.0.0", true));
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 1);
        QCOMPARE(m_out, pack + ": bad: it is a legacy signature (Ed), and only prehashed "
                               "signatures (ED) are accepted; sign the pack again with a "
                               "current minisign or kestrova-packtool\n");
        // Signed afresh and verified first, so that the refusal after the next write is due to the
        // one added byte alone.
        QVERIFY(keys.sign(pack, "product=10002 version=2.0.0"));
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 0);
        QFile file(pack);
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        QCOMPARE(run({"verify", pack, "--key", keys.pub_path()}), 1);
        QCOMPARE(m_out, pack + ": bad: the pack does not match its signature\n");

        // A version is three plain numbers. 1.2.256 has a part beyond one byte, and "1.2.3
        // product=1" would put a second product field into the space-separated trusted comment.
        // These are faults of the command line, hence exit code 2.
        for (const char* version : {"1.2", "1.2.256", "1.2.3 product=1", "v1.2.3"})
            QCOMPARE(run({"sign", pack, "--key", keys.secret_path(), "--version", version}), 2);
        // The command line is well formed here, but the key file holds a layout instead of a key,
        // hence 1 and not 2.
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

    // A release tree as publish writes it: checked here with minisign and
    // a literal list, not with the tool's own reader alone.
    void publish()
    {
        SKIP_WITHOUT_MINISIGN();
        fixtures::CMinisignKeys keys;
        QVERIFY(keys.make());
        const QString packs = publish_packs();
        const QString out = path("tree");
        // The output must list the models in rising order and the packs of a model from newest to
        // oldest, with the two program files last.
        QCOMPARE(run({"publish", packs, out, "--key", keys.secret_path(), "--app-version", "1.8"}),
                 0);
        const QString id = keys.key().id_text();
        QCOMPARE(m_out, "10001/fw_V2.0.0: product 10001, version 2.0.0\n"
                        "10002/fw_V1.1.0: product 10002, version 1.1.0\n"
                        "10002/fw_V1.0.5: product 10002, version 1.0.5\n"
                        "Kestrova/ExeInfo.txt: version 1.8\n"
                        "Kestrova/Kestrova.zip: version 1.8\n"
                        "published to " +
                            out + ", signed by key " + id + "\n");
        // The newest of each model first: Kestrova preselects it.
        QFile list(out + "/quendo_update/Firmware/path.xml");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<root>\n"
                                            "    <dir name=\"10001\">\n"
                                            "        <file>fw_V2.0.0</file>\n"
                                            "    </dir>\n"
                                            "    <dir name=\"10002\">\n"
                                            "        <file>fw_V1.1.0</file>\n"
                                            "        <file>fw_V1.0.5</file>\n"
                                            "    </dir>\n"
                                            "</root>\n"));
        // The two program files share product and version, so without the file field their trusted
        // comments would be the same.
        const QList<QPair<QString, QString>> signedFiles{
            {"quendo_update/Firmware/10002/fw_V1.0.5.dat", "product=10002 version=1.0.5"},
            {"quendo_update/Firmware/10001/fw_V2.0.0.dat", "product=10001 version=2.0.0"},
            {"Kestrova/ExeInfo.txt", "product=kestrova version=1.8 file=ExeInfo.txt"},
            {"Kestrova/Kestrova.zip", "product=kestrova version=1.8 file=Kestrova.zip"}};
        // minisign checks the files as they lie in the tree, so a file altered after it was signed
        // would fail here.
        for (const auto& file : signedFiles)
        {
            QProcess minisign;
            minisign.start("minisign", {"-V", "-m", out + "/" + file.first, "-p", keys.pub_path()});
            QVERIFY(minisign.waitForFinished(20000));
            QCOMPARE(minisign.exitCode(), 0);
            QVERIFY2(minisign.readAllStandardOutput().contains(file.second.toLatin1()),
                     qPrintable(file.first));
        }
        QFile text(out + "/Kestrova/ExeInfo.txt");
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(text.readAll(), QByteArray("version=1.8\n"));

        // The tool's own check comes after the independent ones above and has to agree with them.
        QCOMPARE(run({"publish", "--check", out, "--key", keys.pub_path()}), 0);
        QVERIFY(m_out.endsWith("tree is sound\n"));
        // Not by the release key: a mirror's tree is checked against it by default.
        QCOMPARE(run({"publish", "--check", out}), 1);
        // Published once: the folder is no longer empty.
        QCOMPARE(run({"publish", packs, out, "--key", keys.secret_path()}), 1);
        QCOMPARE(m_err, out + " is not empty; a release is published into a new or empty folder\n");
    }

    // What a mirror or a spoofed server may change, each found with its own line.
    void publish_check_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("line");
        QTest::newRow("pack replaced")
            << "replace"
            << "quendo_update/Firmware/10002/fw_V1.1.0.dat: bad: the pack does not "
               "match its signature";
        QTest::newRow("signature missing")
            << "unsign"
            << "quendo_update/Firmware/10002/fw_V1.1.0.dat: not signed (no .minisig "
               "beside it)";
        QTest::newRow("pack missing") << "remove"
                                      << "quendo_update/Firmware/10002/fw_V1.1.0.dat: is missing";
        QTest::newRow("version text changed")
            << "version"
            << "Kestrova/ExeInfo.txt: bad: the file does not match its signature";
        QTest::newRow("listed under another model")
            << "move"
            << "quendo_update/Firmware/10002/fw_V2.0.0.dat: listed for product 10002 "
               "but signed for product 10001";
        QTest::newRow("entry climbs out")
            << "climb"
            << "../fw_V2.0.0: not a plain path inside the firmware folder";
    }

    void publish_check()
    {
        QFETCH(QString, change);
        QFETCH(QString, line);
        SKIP_WITHOUT_MINISIGN();
        fixtures::CMinisignKeys keys;
        QVERIFY(keys.make());
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const QString tree = out.path() + "/tree";
        // Each row starts from a sound tree, so the change made below is the one fault in it.
        QCOMPARE(run({"publish", publish_packs(), tree, "--key", keys.secret_path()}), 0);
        const QString firmware = tree + "/quendo_update/Firmware/";
        const QString pack = firmware + "10002/fw_V1.1.0.dat";
        QFile list(firmware + "path.xml");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QByteArray xml = list.readAll();
        // Closed here because write_into opens the same file again further down.
        list.close();
        if (change == "replace")
        {
            // QFile::copy does not overwrite, so the old pack has to go first. Its .minisig stays
            // and now belongs to other bytes.
            QVERIFY(QFile::remove(pack));
            QVERIFY(QFile::copy(firmware + "10001/fw_V2.0.0.dat", pack));
        }
        else if (change == "unsign")
            QVERIFY(QFile::remove(pack + ".minisig"));
        else if (change == "remove")
            QVERIFY(QFile::remove(pack));
        else if (change == "version")
            write_into(tree + "/Kestrova/ExeInfo.txt", "version=9.9\n");
        else if (change == "move")
        {
            // The pack and its signature are copied together, so the signature still holds; what
            // is wrong is that it was made for product 10001 and the list puts the pack under
            // 10002.
            for (const char* suffix : {"", ".minisig"})
                QVERIFY(QFile::copy(firmware + "10001/fw_V2.0.0.dat" + suffix,
                                    firmware + "10002/fw_V2.0.0.dat" + suffix));
            xml.replace("<file>fw_V1.0.5</file>", "<file>fw_V1.0.5</file><file>fw_V2.0.0</file>");
        }
        else if (change == "climb")
            xml.replace("<dir name=\"10001\">", "<dir name=\"..\">");
        // Written back for all the rows; the list is changed in the move and climb rows and is the
        // same as before in the others.
        write_into(firmware + "path.xml", xml);

        QCOMPARE(run({"publish", "--check", tree, "--key", keys.pub_path()}), 1);
        // The expected text must be a whole line of the output, while other lines may stand beside
        // it.
        QVERIFY2(m_out.split('\n').contains(line), qPrintable(m_out));
        QVERIFY(m_out.endsWith("tree is faulty\n"));
    }

    void publish_refused_data()
    {
        // An empty name means that no further pack is added, as in the row where an option is at
        // fault.
        QTest::addColumn<QString>("pack");        // a further pack in the folder
        QTest::addColumn<QStringList>("options"); // after --key
        QTest::addColumn<QString>("error");
        QTest::newRow("no version in the name")
            << "firmware.dat" << QStringList()
            << "firmware.dat: the name carries no version (as in fw_V1.2.3.dat); the version "
               "signed is taken from it";
        QTest::newRow("name needs escaping")
            << "fw V1.0.0.dat" << QStringList()
            << "fw V1.0.0.dat: the name may hold only letters, digits and . _ + - (it becomes "
               "part of a web address)";
        QTest::newRow("app version not a number")
            << QString() << QStringList{"--app-version", "1.8b"}
            << "--app-version must be a decimal number such as 1.8: 1.8b";
    }

    void publish_refused()
    {
        QFETCH(QString, pack);
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        SKIP_WITHOUT_MINISIGN();
        fixtures::CMinisignKeys keys;
        QVERIFY(keys.make());
        const QString packs = publish_packs();
        // A copy of a good pack, so that its name is the one thing wrong with it.
        if (!pack.isEmpty())
            QVERIFY(QFile::copy(packs + "/fw_V1.0.5.dat", packs + "/" + pack));
        QTemporaryDir out;
        QCOMPARE(
            run(QStringList{"publish", packs, out.path() + "/tree", "--key", keys.secret_path()} +
                options),
            1);
        QCOMPARE(m_err, error + "\n");
        // A refusal must come before anything of the firmware tree is written.
        QVERIFY(!QFileInfo::exists(out.path() + "/tree/quendo_update"));
    }

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A fresh folder of three packs for two models and an installer.
    QString publish_packs()
    {
        // The folder of the previous call is deleted here, so a returned path is good until the
        // next call.
        m_packs.reset(new QTemporaryDir);
        const QString dir = m_packs->path();
        const QList<QPair<QString, QString>> packs{
            {"fw_V1.0.5.dat", "10002"}, {"fw_V1.1.0.dat", "10002"}, {"fw_V2.0.0.dat", "10001"}};
        // The packs differ in product and file name, not in content. A build that fails gives back
        // an empty path.
        for (const auto& pack : packs)
            if (run({"build", dir + "/" + pack.first, "--product", pack.second, "--block",
                     path("boot.ini"), path("image.bin")}) != 0)
                return QString();
        write_into(dir + "/Kestrova.zip", "PK\x03\x04 installer");
        return dir;
    }

    // QVERIFY returns from the function it stands in. A failure here is recorded for the test, but
    // the caller goes on to its next line.
    static void write_into(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Gives the tool's exit code, or -1 when it does not start, crashes or takes more than 20
    // seconds. No test expects -1, so these cases fail the comparison of the caller.
    int run(const QStringList& args)
    {
        QProcess tool;
        tool.start(QStringLiteral(PACKTOOL_PATH), args);
        // On this path m_out and m_err keep the text of the run before.
        if (!tool.waitForFinished(20000))
            return -1;
        m_out = QString::fromLocal8Bit(tool.readAllStandardOutput());
        m_err = QString::fromLocal8Bit(tool.readAllStandardError());
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    // Holds the folder of publish_packs beyond the call; the folder is removed with the object.
    std::unique_ptr<QTemporaryDir> m_packs;
    QString m_out;
    QString m_err;
};

// QTEST_GUILESS_MAIN defines a function called main. Renamed here, it can be handed to
// SKIP_REPORTING_MAIN, which is why the define is taken back before that line.
#define main qtest_main
QTEST_GUILESS_MAIN(TestPackTool)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_packtool.moc"
