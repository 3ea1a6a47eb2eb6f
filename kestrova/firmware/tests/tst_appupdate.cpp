/*
 * Checks how CAppUpdateCheck reads a version text, decides whether to offer an update and verifies
 * an installer, using signatures that the minisign program makes during the run. initTestCase
 * makes two key pairs; the tests pass only the first to CAppUpdateCheck as trusted, and the second
 * signs the case that must be refused for its key. Each table function fills the rows that the
 * test of the same name fetches. Signing goes through one helper, which writes the message to a
 * file, has minisign sign it and returns the signature bytes.
 */
#include "firmware/CAppUpdateCheck.h"
#include "firmware/CPackSignature.h"

#include "MinisignFixture.h"
#include "SkipReport.h"

#include <QtTest>

using fixtures::CMinisignKeys;

class TestAppUpdate : public QObject
{
    Q_OBJECT

private:
    // The bytes of a ".minisig" file over message, made by minisign.
    QByteArray sign(CMinisignKeys& keys, const QByteArray& message, const QByteArray& comment,
                    bool legacy = false)
    {
        // Each call overwrites the same message file, so the signature is read back before the
        // next call can replace it. An empty result means that a step failed; offer checks for
        // this, because an empty signature would otherwise run as the unsigned case.
        const QString path = m_dir.filePath("message");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(message) != message.size())
            return QByteArray();
        // minisign is a separate process that opens the file by name, so buffered bytes must reach
        // the file before it starts.
        file.close();
        if (!keys.sign(path, QString::fromLatin1(comment), legacy))
            return QByteArray();
        QFile sig(path + ".minisig");
        return sig.open(QIODevice::ReadOnly) ? sig.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    CMinisignKeys m_keys;  // trusted
    CMinisignKeys m_other; // not trusted

private slots:
    void initTestCase()
    {
        if (!CMinisignKeys::available())
            SKIP_MISSING("minisign is not installed (scripts/setup installs it with the test "
                         "packages)");
        QVERIFY(m_dir.isValid());
        QVERIFY(m_keys.make());
        QVERIFY(m_other.make());
    }

    // found is the expected return value. The version column is compared only where found is true,
    // so the 0.0 in the other rows is a filler.
    void remote_version_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("version");
        QTest::newRow("line end") << QByteArray("version=1.8\n") << true << 1.8;
        QTest::newRow("spaces around")
            << QByteArray("name=x\r\nversion=  2.25  \r\n") << true << 2.25;
        // Expected as found but 0, not 1.8: what follows "version=" counts as one number up to the
        // end of the body, and "1.8\nbuild=5" is not one. Only white space around the number is
        // tolerated, as in the two rows before.
        QTest::newRow("another line after") << QByteArray("version=1.8\nbuild=5\n") << true << 0.0;
        QTest::newRow("first occurrence counts")
            << QByteArray("version=1.0 version=9.9") << true << 0.0;
        QTest::newRow("wrong case") << QByteArray("Version=3.0") << false << 0.0;
        // Infinity parses as a double, yet it must come out as 0, or it would compare as newer
        // than every real version.
        QTest::newRow("not finite") << QByteArray("version=inf") << true << 0.0;
        QTest::newRow("empty") << QByteArray() << false << 0.0;
    }

    void remote_version()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        QFETCH(double, version);
        // No row expects -1, so a call that returns true without setting the version fails the
        // comparison.
        double got = -1;
        QCOMPARE(CAppUpdateCheck::remote_version(body, got), found);
        if (found)
            QCOMPARE(got, version);
    }

    // The offer stands only on a text whose signature names this very file
    // and version, by a trusted key.
    void offer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("comment"); // empty: no signature
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QByteArray>("served"); // what the server gives instead of body, if set
        QTest::addColumn<QString>("error");     // empty with no text: simply nothing newer

        // The rows below alter one property of this case at a time: the key, the signature form,
        // the served text or one word of the comment.
        const QByteArray good = "product=kestrova version=1.8 file=ExeInfo.txt";
        QTest::newRow("signed, newer")
            << QByteArray("version=1.8\n") << good << true << false << QByteArray() << QString();
        // The signature is good, but 1.7 is not above the 1.7 in the title that offer passes. No
        // offer is made and the error stays empty, because being up to date is not a failure.
        QTest::newRow("signed, same version")
            << QByteArray("version=1.7\n")
            << QByteArray("product=kestrova version=1.7 file=ExeInfo.txt") << true << false
            << QByteArray() << QString();
        QTest::newRow("no signature")
            << QByteArray("version=1.8\n") << QByteArray() << true << false << QByteArray()
            << "the version text has no signature";
        // The key pair is new in each run, so its id is not known here; offer puts it in place of
        // %1.
        QTest::newRow("untrusted key")
            << QByteArray("version=1.8\n") << good << false << false << QByteArray()
            << "it is signed by key %1, which is not a trusted key";
        QTest::newRow("legacy form")
            << QByteArray("version=1.8\n") << good << true << true << QByteArray()
            << "it is a legacy signature (Ed), and only prehashed signatures (ED) are accepted";
        QTest::newRow("text changed on the server")
            << QByteArray("version=1.8\n") << good << true << false << QByteArray("version=9.8\n")
            << "the file does not match its signature";
        QTest::newRow("signed for the installer")
            << QByteArray("version=1.8\n")
            << QByteArray("product=kestrova version=1.8 file=Kestrova.zip") << true << false
            << QByteArray()
            << "it is signed for Kestrova.zip of product kestrova, not for ExeInfo.txt";
        // The file name matches and only the product differs, so the message names ExeInfo.txt on
        // both sides.
        QTest::newRow("signed for another product")
            << QByteArray("version=1.8\n")
            << QByteArray("product=10002 version=1.8 file=ExeInfo.txt") << true << false
            << QByteArray() << "it is signed for ExeInfo.txt of product 10002, not for ExeInfo.txt";
        // The version from the text is shown with two decimals (1.80), the one from the comment as
        // it was written (1.9).
        QTest::newRow("signed for another version")
            << QByteArray("version=1.8\n")
            << QByteArray("product=kestrova version=1.9 file=ExeInfo.txt") << true << false
            << QByteArray() << "the version text names version 1.80 but is signed for version 1.9";
        QTest::newRow("comment without a file")
            << QByteArray("version=1.8\n") << QByteArray("product=kestrova version=1.8") << true
            << false << QByteArray()
            << "the trusted comment names no file (product=kestrova version=<n.n> file=<name>)";
        // A repeated word is refused even when both values agree.
        QTest::newRow("comment with a word twice")
            << QByteArray("version=1.8\n")
            << QByteArray("product=kestrova version=1.8 version=1.8 file=ExeInfo.txt") << true
            << false << QByteArray() << "the trusted comment names version twice";
        QTest::newRow("comment version not a number")
            << QByteArray("version=1.8\n")
            << QByteArray("product=kestrova version=1.8b file=ExeInfo.txt") << true << false
            << QByteArray() << "the trusted comment's version is not a decimal number";
    }

    void offer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, comment);
        QFETCH(bool, trusted);
        QFETCH(bool, legacy);
        QFETCH(QByteArray, served);
        QFETCH(QString, error);

        CMinisignKeys& keys = trusted ? m_keys : m_other;
        QByteArray signature;
        if (!comment.isEmpty())
        {
            // The signature covers body, never served. Where served is set, the check below gets
            // other bytes than were signed.
            signature = sign(keys, body, comment, legacy);
            QVERIFY(!signature.isEmpty());
        }
        QString text, version, why;
        const bool offered =
            CAppUpdateCheck::offer(served.isEmpty() ? body : served, signature, "Kestrova V1.7",
                                   {m_keys.key()}, text, version, why);
        // A single row expects an offer, and it is picked by its name: renaming that row means
        // changing this string too.
        const bool newer = QTest::currentDataTag() == QString("signed, newer");
        QCOMPARE(offered, newer);
        // arg is called only if there is a %1 to fill, since QString warns about an argument
        // without a place marker.
        QCOMPARE(why, error.contains("%1") ? error.arg(m_other.key().id_text()) : error);
        // The question shows the version as 1.80, while the version output keeps the signed
        // spelling, 1.8.
        QCOMPARE(text, newer ? QString("A new version(V1.80) is available, would you like to "
                                       "download ?")
                             : QString());
        if (newer)
            QCOMPARE(version, QString("1.8"));
    }

    // The installer's signature binds its name and version the same way.
    void installer_signature()
    {
        const QByteArray installer("PK\x03\x04 an archive", 17);
        QString version, error;
        // The comment is built by CAppUpdateCheck itself, so this also shows that comment_for
        // writes what check_signed accepts.
        const QByteArray sig =
            sign(m_keys, installer, CAppUpdateCheck::comment_for("1.8", "Kestrova.zip"));
        QVERIFY(CAppUpdateCheck::check_signed(installer, sig, "Kestrova.zip", {m_keys.key()},
                                              version, error));
        QCOMPARE(version, QString("1.8"));
        // Same bytes, signature and key: only the expected name differs, so a validly signed file
        // cannot pass under another name.
        QVERIFY(!CAppUpdateCheck::check_signed(installer, sig, "Kestrova.exe", {m_keys.key()},
                                               version, error));
        QCOMPARE(error, QString("it is signed for Kestrova.zip of product kestrova, not for "
                                "Kestrova.exe"));
        // One added byte must break the match although the name is right.
        QVERIFY(!CAppUpdateCheck::check_signed(installer + "x", sig, "Kestrova.zip", {m_keys.key()},
                                               version, error));
    }

    void title_version()
    {
        QCOMPARE(CAppUpdateCheck::title_version("Kestrova V1.7"), 1.7);
        // A title without a version counts as 0.
        QCOMPARE(CAppUpdateCheck::title_version("Kestrova"), 0.0);
    }
};

// QTEST_GUILESS_MAIN defines a function called main. The macro renames it to qtest_main, which is
// then handed to SKIP_REPORTING_MAIN; the #undef has to come between the two so that the renaming
// does not reach the second macro.
#define main qtest_main
QTEST_GUILESS_MAIN(TestAppUpdate)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_appupdate.moc"
