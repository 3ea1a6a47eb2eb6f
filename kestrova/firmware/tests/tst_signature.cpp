// Pack signatures made by minisign, checked by CPackSignature: the forms
// minisign writes, every way a signature can be wrong, and the parsers'
// refusals of input minisign never writes.
#include "FirmwareFixtures.h"
#include "MinisignFixture.h"

#include "firmware/CMinisign.h"
#include "firmware/CPackSignature.h"
#include "SkipReport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

// Signs packs with real minisign keys made for this run. Tests of complete signatures go through
// CPackSignature::check_beside, while the parsers of keys, signature files and trusted comments
// are also called directly with bytes no signing tool would produce.
class TestSignature : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The signer whose key check() passes as the only trusted one; m_otherKeys signs just as
    // validly but is not on that list.
    CMinisignKeys m_keys;
    CMinisignKeys m_otherKeys;

private slots:
    // Runs once before all other slots. Both key pairs are made here because later tests sign with
    // them or read their public key.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!CMinisignKeys::available())
            SKIP_MISSING(
                "minisign is not installed (scripts/setup installs it with the test packages)");
        QVERIFY(m_keys.make());
        QVERIFY(m_otherKeys.make());
    }

    void check_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("change"); // what happens to the pack or its signature
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error"); // for SIG_BAD; "%1" is the test key's id

        const QString good = "product=10002 version=1.2.3";
        // The state column is an int, so the enumerators are turned into plain ints once and need
        // no cast in the rows.
        const int GOOD = SPackSignature::SIG_GOOD, BAD = SPackSignature::SIG_BAD;
        QTest::newRow("prehashed") << good << false << "" << GOOD << "";
        // The legacy form verifies as minisign sees it, but is not taken.
        const QString legacy = "it is a legacy signature (Ed), and only prehashed signatures "
                               "(ED) are accepted; sign the pack again with a current minisign "
                               "or kestrova-packtool";
        QTest::newRow("legacy") << good << true << "" << BAD << legacy;
        QTest::newRow("other words in the comment")
            << "timestamp:1797370313\tproduct=10002 file:fw.dat version=1.2.3" << false << ""
            << GOOD << "";
        QTest::newRow("missing") << good << false << "remove" << int(SPackSignature::SIG_NONE)
                                 << "";
        // check() replaces %OTHER with the id of m_otherKeys, which differs from run to run. The
        // signature itself is sound; only the key is unknown.
        QTest::newRow("wrong key") << good << false << "other key" << BAD
                                   << "it is signed by key %OTHER, which is not a trusted key";
        QTest::newRow("changed pack")
            << good << false << "pack" << BAD << "the pack does not match its signature";
        // The pack is changed too, yet the legacy error is expected: the form of the signature is
        // judged ahead of the pack's contents.
        QTest::newRow("changed pack, legacy") << good << true << "pack" << BAD << legacy;
        QTest::newRow("changed trusted comment")
            << good << false << "comment" << BAD
            << "the trusted comment does not match its signature";
        QTest::newRow("truncated") << good << false << "truncate" << BAD
                                   << "the signature file ends before its trusted comment";
        // 74 bytes take 100 base64 characters. The 40 that are kept hold only 30 bytes.
        QTest::newRow("signature line cut short")
            << good << false << "cut" << BAD << "the signature line is not base64 holding 74 bytes";
        QTest::newRow("empty") << good << false << "empty" << BAD << "the signature file is empty";
        QTest::newRow("a folder in its place")
            << good << false << "folder" << BAD
            << "the signature fw.dat.minisig is not a regular file";
        // Here and in the next two rows the signature is cryptographically right. A trusted key is
        // not enough: the comment must also name a version and the product of the pack's header.
        QTest::newRow("no version")
            << "product=10002" << false << "" << BAD
            << "the trusted comment names no version (product=<id> version=<a.b.c>)";
        QTest::newRow("no product")
            << "version=1.2.3" << false << "" << BAD
            << "the trusted comment names no product (product=<id> version=<a.b.c>)";
        QTest::newRow("signed for another product")
            << "product=10001 version=1.2.3" << false << "" << BAD
            << "the pack's header names product 10002 but it is signed for product 10001";
    }

    // Signs a fresh pack, applies the row's change to the pack bytes or the signature file, and
    // compares the full result. Changes come after signing, since signing a changed pack would
    // make it valid again.
    void check()
    {
        QFETCH(QString, comment);
        QFETCH(bool, legacy);
        QFETCH(QString, change);
        QFETCH(int, state);
        QFETCH(QString, error);

        const QString pack = m_dir.filePath("fw.dat");
        const QString sig = pack + ".minisig";
        // All rows use the same path. QFile::remove takes away a signature file left by an earlier
        // row but not a folder, so the next line handles what the folder row leaves.
        QFile::remove(sig);
        QDir(sig).removeRecursively();
        QByteArray bytes = image(300000, 3);
        QVERIFY(write_file(pack, bytes));
        // Only the signer changes in the "other key" row; the trusted list passed to the check
        // stays the same.
        CMinisignKeys& signer = change == "other key" ? m_otherKeys : m_keys;
        QVERIFY(signer.sign(pack, comment, legacy));

        QByteArray sigText = read_file(sig);
        // One bit is flipped in memory only. The check takes the pack's bytes as an argument and
        // the path just to find the signature beside it, so the file on disk can stay as it was
        // signed.
        if (change == "pack")
            bytes[123456] = char(bytes[123456] ^ 1);
        else if (change == "comment")
            sigText.replace("version=1.2.3", "version=9.2.3");
        else if (change == "truncate")
            sigText = sigText.left(sigText.indexOf("\ntrusted comment:") + 1);
        else if (change == "cut")
        {
            QList<QByteArray> lines = sigText.split('\n');
            lines[1].truncate(40);
            sigText = lines.join('\n');
        }
        else if (change == "empty")
            sigText.clear();
        // The edited text is written back unless the row wants no signature file or a folder in
        // its place.
        if (change == "remove")
            QVERIFY(QFile::remove(sig));
        else if (change == "folder")
        {
            QVERIFY(QFile::remove(sig));
            QVERIFY(QDir().mkdir(sig));
        }
        else
            QVERIFY(write_file(sig, sigText));

        const SPackSignature result =
            CPackSignature::check_beside(bytes, 10002, pack, {m_keys.key()});
        QCOMPARE(int(result.state), state);
        // A missing signature is a state of its own with an empty error text, so the comparison
        // holds for every row, not only for the bad ones.
        QCOMPARE(result.error, error.replace("%OTHER", m_otherKeys.key().id_text()));
        if (state == SPackSignature::SIG_GOOD)
        {
            QCOMPARE(result.product, 10002u);
            // The version is packed one byte per part: 1.2.3 becomes 1 << 16 | 2 << 8 | 3, which
            // is 0x010203.
            QCOMPARE(result.version, 0x00010203u);
            QCOMPARE(result.key_id, m_keys.key().id_text());
            QCOMPARE(result.describe(),
                     "signed by key " + m_keys.key().id_text() + ", product 10002, version 1.2.3");
        }
    }

    // A .pub file and its key line alone give the same key; the key id
    // reads as minisign prints it.
    void public_key()
    {
        const QByteArray file = read_file(m_keys.pub_path());
        SMinisignPublicKey fromFile, fromLine;
        QString error;
        QVERIFY2(
            CMinisign::parse_public_key(file.constData(), size_t(file.size()), fromFile, error),
            qPrintable(error));
        // The second line of a .pub file is the key; the first is only a comment.
        const QByteArray line = file.split('\n').at(1);
        QVERIFY(
            CMinisign::parse_public_key(line.constData(), size_t(line.size()), fromLine, error));
        QVERIFY(fromFile.key == fromLine.key && fromFile.key_id == fromLine.key_id);
        // Compares id_text with the id that minisign itself wrote into the comment of the file.
        QVERIFY(file.startsWith("untrusted comment: minisign public key " +
                                fromFile.id_text().toLatin1()));
    }

    // The id as minisign prints it (its .pub comment, its -G output): hex
    // without leading zeros, which a random key has one time in sixteen.
    void key_id_text_data()
    {
        QTest::addColumn<QByteArray>("id"); // as stored, little-endian
        QTest::addColumn<QString>("text");
        // The id is stored lowest byte first, so the text reads the bytes backwards: 10 32 ... fe
        // becomes FE...3210.
        QTest::newRow("full") << QByteArray::fromHex("1032547698badcfe")
                              << QStringLiteral("FEDCBA9876543210");
        // Backwards this is 0E DC 00 98 and so on. Only the zero at the very front is dropped;
        // those after DC must stay, which leaves 15 digits.
        QTest::newRow("one leading zero")
            << QByteArray::fromHex("103254769800dc0e") << QStringLiteral("EDC009876543210");
        // Dropping leading zeros must stop at the last digit, or an id of zero would give an empty
        // text.
        QTest::newRow("zero") << QByteArray(8, '\0') << QStringLiteral("0");
    }

    void key_id_text()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, text);
        QCOMPARE(CMinisign::key_id_text(reinterpret_cast<const unsigned char*>(id.constData())),
                 text);
    }

    void refused_input_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("publicKey"); // else a signature file
        QTest::addColumn<QString>("error");
        // 74 bytes are two for the algorithm, eight for the key id and 64 for the signature. The
        // filler is enough because these rows fail before any signature is verified.
        const QByteArray blob74 = QByteArray("ED") + QByteArray(72, 'k');
        const QByteArray glob = QByteArray(64, 'g').toBase64();
        // Builds a complete four-line signature file in which a row can swap the second or third
        // line, so that the rest stays well formed.
        const auto sig =
            [&](const QByteArray& line2, const QByteArray& line3 = "trusted comment: x")
        { return "untrusted comment: u\n" + line2 + "\n" + line3 + "\n" + glob + "\n"; };

        // A secret key file has the same two-line shape, but its line decodes to 158 bytes instead
        // of the 42 of a public key.
        QTest::newRow("key: secret key file")
            << QByteArray("untrusted comment: minisign encrypted key\n" +
                          (QByteArray("EdScB2") + QByteArray(152, 0)).toBase64() + "\n")
            << true << "the public key is not one line of base64 holding 42 bytes";
        QTest::newRow("key: not base64")
            << QByteArray("RWQ not a key") << true
            << "the public key is not one line of base64 holding 42 bytes";
        // The length is right at 2 + 40 = 42 bytes, so the parser gets as far as the algorithm
        // letters and refuses those.
        QTest::newRow("key: other algorithm") << (QByteArray("XX") + QByteArray(40, 'p')).toBase64()
                                              << true << "the public key is not an Ed25519 key";
        QTest::newRow("key: oversized")
            << QByteArray(int(MinisignFormat::kMaxPublicKeyFileBytes) + 1, 'A') << true
            << QString("the public key is larger than %1 bytes")
                   .arg(MinisignFormat::kMaxPublicKeyFileBytes);
        QTest::newRow("sig: oversized")
            << QByteArray(int(MinisignFormat::kMaxSignatureFileBytes) + 1, '\n') << false
            << QString("the signature file is larger than %1 bytes")
                   .arg(MinisignFormat::kMaxSignatureFileBytes);
        QTest::newRow("sig: unknown algorithm")
            << sig((QByteArray("Xx") + QByteArray(72, 'k')).toBase64()) << false
            << "the signature uses an unknown algorithm";
        // 74 bytes need one padding sign. A lenient decoder would still get all 74 without it, but
        // only the exact form is accepted.
        QTest::newRow("sig: non-canonical base64")
            << sig(blob74.toBase64().replace("=", "")) << false
            << "the signature line is not base64 holding 74 bytes";
        QTest::newRow("sig: no trusted comment")
            << sig(blob74.toBase64(), "comment: x") << false
            << "the third line of the signature file is not a trusted comment";
        QTest::newRow("sig: a fifth line") << QByteArray(sig(blob74.toBase64()) + "more\n") << false
                                           << "the signature file has more than four lines";
        QTest::newRow("sig: comment past the bound")
            << sig(blob74.toBase64(),
                   "trusted comment: " + QByteArray(int(MinisignFormat::kMaxCommentBytes) + 1, 'c'))
            << false << "a comment of the signature file is longer than 8192 bytes";
        // The first line, "untrusted comment: u" with its line end, is 21 bytes long. The three
        // lines left are each in the wrong place, yet the error is about the missing fourth: the
        // count is settled before a line is decoded.
        QTest::newRow("sig: three lines") << QByteArray(sig(blob74.toBase64())).mid(21) << false
                                          << "the signature file ends before its global signature";
    }

    void refused_input()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, publicKey);
        QFETCH(QString, error);
        QString got;
        if (publicKey)
        {
            SMinisignPublicKey key;
            QVERIFY(
                !CMinisign::parse_public_key(bytes.constData(), size_t(bytes.size()), key, got));
        }
        else
        {
            SMinisignSignature sig;
            QVERIFY(!CMinisign::parse_signature(bytes.constData(), size_t(bytes.size()), sig, got));
        }
        // The exact text matters, because a refusal for some other reason would also return false.
        QCOMPARE(got, error);
    }

    // Windows line ends, as a download through another tool may leave them.
    void crlf_lines()
    {
        const QString pack = m_dir.filePath("crlf.dat");
        QVERIFY(write_file(pack, image(1000, 9)));
        QVERIFY(m_keys.sign(pack, "product=10002 version=0.0.1"));
        // Only the line ends change. The global signature covers the trusted comment, so a
        // carriage return left on that line would make it fail.
        QVERIFY(write_file(pack + ".minisig", read_file(pack + ".minisig").replace("\n", "\r\n")));
        // image() gives the same bytes for the same size and seed, so this second call stands for
        // the file that was signed.
        const SPackSignature result =
            CPackSignature::check_beside(image(1000, 9), 10002, pack, {m_keys.key()});
        QCOMPARE(int(result.state), int(SPackSignature::SIG_GOOD));
        QCOMPARE(result.version, 1u);
    }

    void trusted_comment_data()
    {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QString>("error"); // empty: accepted as product 10002, version 255.0.7
        QTest::newRow("plain") << QByteArray("product=10002 version=255.0.7") << "";
        QTest::newRow("tabs and order") << QByteArray("version=255.0.7\tproduct=10002") << "";
        // Each part has to fit its byte: 256 would spill into the next part of the packed version,
        // while 255 in the rows above is the highest allowed.
        QTest::newRow("version past a byte")
            << QByteArray("product=10002 version=256.0.7")
            << "the trusted comment's version is not a.b.c (each 0 to 255)";
        QTest::newRow("two parts") << QByteArray("product=10002 version=1.2")
                                   << "the trusted comment's version is not a.b.c (each 0 to 255)";
        // Digits only: a plus sign is refused here, although flash layouts accept one.
        QTest::newRow("signed number") << QByteArray("product=+10002 version=1.2.3")
                                       << "the trusted comment's product is not a decimal number";
        // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits.
        QTest::newRow("product past 32 bits")
            << QByteArray("product=4294967296 version=1.2.3")
            << "the trusted comment's product is not a decimal number";
        // Two product fields could be read either way, so a repeated one is refused instead of
        // taking the first or the last.
        QTest::newRow("product twice") << QByteArray("product=10002 version=1.2.3 product=10001")
                                       << "the trusted comment names product twice";
        QTest::newRow("empty") << QByteArray()
                               << "the trusted comment names no product (product=<id> "
                                  "version=<a.b.c>)";
    }

    void trusted_comment()
    {
        QFETCH(QByteArray, comment);
        QFETCH(QString, error);
        unsigned product = 0, version = 0;
        QString got;
        // An empty error column doubles as the expected success, so return value and message must
        // agree.
        QCOMPARE(CPackSignature::parse_trusted_comment(comment, product, version, got),
                 error.isEmpty());
        QCOMPARE(got, error);
        if (error.isEmpty())
        {
            QCOMPARE(product, 10002u);
            // 255.0.7 packs to 0xFF, 0x00 and 0x07; the zero in the middle shows that a part of 0
            // keeps its place.
            QCOMPARE(version, 0x00FF0007u);
        }
    }

    // The release key is compiled in, parses, and is the one the package
    // ships; nothing but code changes the process's list.
    void release_keys()
    {
        const std::vector<SMinisignPublicKey> release = CPackSignature::release_keys();
        QVERIFY(!release.empty());
        const QByteArray shipped = read_file(RELEASE_PUB);
        SMinisignPublicKey key;
        QString error;
        QVERIFY2(
            CMinisign::parse_public_key(shipped.constData(), size_t(shipped.size()), key, error),
            qPrintable(error));
        // The shipped .pub file must match the first compiled-in key in both key bytes and id, so
        // replacing one without the other fails here.
        QVERIFY(release.front().key == key.key && release.front().key_id == key.key_id);
        CPackSignature::set_trusted_keys({m_keys.key()});
        QCOMPARE(CPackSignature::trusted_keys().front().id_text(), m_keys.key().id_text());
        // The list belongs to the whole process, so the test key must come out again before
        // anything else relies on the release keys.
        CPackSignature::reset_trusted_keys();
        QCOMPARE(CPackSignature::trusted_keys().size(), release.size());
    }
};

// QTEST_GUILESS_MAIN defines main. The macro renames it to qtest_main, which is then handed to
// SKIP_REPORTING_MAIN below; the name must be released again before that line.
#define main qtest_main
QTEST_GUILESS_MAIN(TestSignature)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_signature.moc"
