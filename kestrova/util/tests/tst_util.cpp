/*
 * Exercises the TUVO helpers and SafeFile's bounded read, mostly with tables of cases and with
 * real files in temporary folders. Qt Test pairs each function with its _data() namesake and runs
 * it once for each row. Around each run a scripted prompt stands in as the CPrompt instance, so a
 * message raised by a helper ends up as a record whose kind, title and text can be compared. That
 * prompt is the only member the tests share; the working folder is process-wide, and the path
 * tests depend on it.
 */
#include "util/CScriptedPrompt.h"
#include "util/SafeFile.h"
#include "util/TUVO.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <sys/stat.h>

class TestUtil : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so checks such as "exactly one record" count only the
    // messages of the current row.
    void init()
    {
        m_prompt.clear();
        CPrompt::set_instance(&m_prompt);
    }
    // Qt Test calls this even after a failed check, so the global pointer never outlives the row
    // that set it.
    void cleanup() { CPrompt::set_instance(nullptr); }

    void checksum_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        QTest::addColumn<uint>("sum");
        // 0xFF + 0xFF + 0x02 = 0x200: the sum is kept wider than the bytes it adds.
        QTest::newRow("carries past a byte") << QByteArray("\xFF\xFF\x02", 3) << 3 << 0x200u;
        QTest::newRow("empty") << QByteArray() << 0 << 0u;
        // The array does hold a byte, so the 0 comes from the length of -1 alone.
        QTest::newRow("negative length") << QByteArray("\x05", 1) << -1 << 0u;
        // Read as signed, 0x80 would count as -128 and the sum would wrap to 0xFFFFFF81 instead of
        // 0x81.
        QTest::newRow("bytes unsigned") << QByteArray("\x80\x01", 2) << 2 << 0x81u;
    }
    void checksum()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QFETCH(uint, sum);
        QCOMPARE(TUVO::GetChecksumByByte(reinterpret_cast<unsigned char*>(bytes.data()), length),
                 sum);
    }

    void version_to_str_data()
    {
        QTest::addColumn<uint>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 0x00010203u << "1.2.3";
        QTest::newRow("top byte ignored") << 0x05010203u << "1.2.3";
        // 0xFF, 0x0A and 0x00 are printed as plain decimals, so a zero field still appears.
        QTest::newRow("no padding, full fields") << 0x00FF0A00u << "255.10.0";
        QTest::newRow("unknown") << 0xFFFFFFFFu << "255.255.255";
    }
    void version_to_str()
    {
        QFETCH(uint, word);
        QFETCH(QString, text);
        QCOMPARE(TUVO::convert_version_to_str(word), text);
    }

    void str_to_version_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("word");
        // 1 * 65536 + 2 * 256 + 3 = 66051.
        QTest::newRow("plain") << "1.2.3" << 66051u;
        QTest::newRow("empty") << "" << 0u;
        QTest::newRow("not a number counts 0") << "1.x.3" << 0x00010003u;
        QTest::newRow("empty part kept") << "1..3" << 0x00010003u;
        // Each part moves the earlier ones up by eight bits, so the 32-bit word has room for the
        // last four and the 9 falls off the top.
        QTest::newRow("leading parts shifted out") << "9.1.2.3.4" << 0x01020304u;
        // Parts are joined by OR, not by adding: 0x100 | 0x12C = 0x12C, which is 300, where a sum
        // would give 556.
        QTest::newRow("part not masked") << "1.300" << ((1u << 8) | 300u);
        QTest::newRow("single") << "7" << 7u;
    }
    void str_to_version()
    {
        QFETCH(QString, text);
        QFETCH(uint, word);
        QCOMPARE(TUVO::convert_str_to_version(text), word);
    }

    void folder_from_path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        // Relative names are expected to resolve against the working folder, so it has to be the
        // same here and when the rows run.
        const QString cwd = QDir::currentPath();
        QTest::newRow("bare name") << "a.wav" << cwd + "/";
        QTest::newRow("relative") << "sub/b.wav" << cwd + "/sub/";
        QTest::newRow("absolute") << "/pedal/fw/a.dat"
                                  << "/pedal/fw/";
    }
    void folder_from_path()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(TUVO::get_folder_from_path(path), folder);
        // The old content shows that the overload replaces the string rather than appending to it.
        QString out = "stale";
        TUVO::get_folder_from_path(path, out);
        QCOMPARE(out, folder);
    }

    void open_failure_names_file_only()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing.dat");
        QFile file;
        QVERIFY(!TUVO::OpenFile(&file, path, QIODevice::ReadOnly));
        QCOMPARE(m_prompt.records.size(), 1);
        QCOMPARE(m_prompt.records[0].kind, CScriptedPrompt::SRecord::Message);
        QCOMPARE(m_prompt.records[0].title, QString("Message"));
        QCOMPARE(m_prompt.records[0].text,
                 QString("Open file 'missing.dat' failed, it may be occupied by other process"));

        // Reading and writing report a failed open with the same wording, and the records add up:
        // two for missing.dat, then one for x.bin, whose parent folder does not exist.
        unsigned char buf[4] = {};
        QVERIFY(!TUVO::ReadFile(path, 0, 4, buf));
        QVERIFY(!TUVO::WriteFile(dir.filePath("no/such/dir/x.bin"), buf, 4));
        QCOMPARE(m_prompt.texts(),
                 QStringList({m_prompt.records[0].text, m_prompt.records[0].text,
                              "Open file 'x.bin' failed, it may be occupied by other process"}));
    }

    void disk_path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("refused");
        QTest::newRow("resource") << ":x.wav" << true;
        QTest::newRow("resource folder") << ":/songs/x.wav" << true;
        QTest::newRow("colon alone") << ":" << true;
        QTest::newRow("same file spelled relative") << "./:x.wav" << false;
        QTest::newRow("colon inside") << "a:b.wav" << false;
        QTest::newRow("absolute") << "/tmp/x.wav" << false;
    }
    // A file named ":x.wav" in the working folder is a real file, yet Qt
    // would read the name from the program's resources: it is refused with
    // its own message, for reading and for writing.
    void disk_path()
    {
        QFETCH(QString, path);
        QFETCH(bool, refused);
        const QString text = QString("The name '%1' cannot be used: a name beginning with ':' is "
                                     "not a file on disk.")
                                 .arg(path);
        QCOMPARE(TUVO::disk_path_error(path), refused ? text : QString());
        // Accepted names stop here, so nothing is created for a row such as /tmp/x.wav.
        if (!refused)
            return;
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The "./" prefix makes Qt take the name as a disk path, so a file of that very name
        // exists and the refusal cannot be put down to a missing one.
        QFile disk("./" + path);
        QVERIFY(QDir().mkpath(QFileInfo(disk).path()));
        QVERIFY(disk.open(QIODevice::WriteOnly));
        disk.close();
        QFile file;
        const bool read = TUVO::OpenFile(&file, path, QIODevice::ReadOnly);
        unsigned char buf[4] = {};
        const bool written = TUVO::WriteFile(path, buf, 4);
        // Put back before the results are checked: a failing QVERIFY returns at once and would
        // leave later tests in a deleted folder.
        QDir::setCurrent(before);
        QVERIFY(!read);
        QVERIFY(!written);
        QCOMPARE(m_prompt.texts(), QStringList({text, text}));
    }

    void read_write_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.bin");
        unsigned char data[6] = {1, 2, 3, 4, 5, 6};
        QVERIFY(TUVO::WriteFile(path, data, 6));
        unsigned char shorter[2] = {9, 9};
        QVERIFY(TUVO::WriteFile(path, shorter, 2)); // truncates
        QCOMPARE(QFileInfo(path).size(), 2);
        QVERIFY(TUVO::WriteFile(path, data, 6));

        // The filler shows how far the read wrote: from offset 4 of six bytes only 5 and 6 arrive,
        // and buf[2] keeps 0xAA.
        unsigned char buf[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        QVERIFY(TUVO::ReadFile(path, 4, 8, buf)); // short read still true
        QCOMPARE(buf[0], 5);
        QCOMPARE(buf[1], 6);
        QCOMPARE(buf[2], 0xAA);
        QVERIFY(m_prompt.records.isEmpty());
    }

    void message_box_has_no_length_limit()
    {
        const QByteArray longText(5000, 'x');
        TUVO::AfxMessageBox("%s=%d", longText.constData(), 42);
        // The QString overload takes no format, so the percent sign must come through untouched.
        TUVO::AfxMessageBox(QString("100% as is"));
        QCOMPARE(m_prompt.texts(), QStringList({QString(longText) + "=42", "100% as is"}));
        QCOMPARE(m_prompt.records[0].title, QString("Message"));
        QCOMPARE(m_prompt.records[1].title, QString("Message"));
    }

    // Sleep waits without running events, at least as long as asked and no
    // less than it says; PeekAndPump runs what is pending.
    void pump_and_sleep()
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        // Started before Sleep() and read after it, so its time is an upper bound for the value
        // Sleep() returns.
        QElapsedTimer outside;
        outside.start();
        const int slept = TUVO::Sleep(3);
        const qint64 passed = outside.elapsed();
        QVERIFY(!ran);
        QVERIFY2(passed >= 3, qPrintable(QString::number(passed)));
        QVERIFY2(slept >= 3 && slept <= passed,
                 qPrintable(QString("%1 of %2").arg(slept).arg(passed)));
        TUVO::PeekAndPump();
        QVERIFY(ran);
    }

    // The limit itself is allowed; one byte more is told without the
    // rest being read; only a plain file is read at all.
    void read_regular_file_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("fault");
        QTest::newRow("at the limit") << "file" << 100 << int(SafeFile::READ_OK);
        QTest::newRow("empty") << "file" << 0 << int(SafeFile::READ_OK);
        QTest::newRow("one byte over") << "file" << 101 << int(SafeFile::READ_TOO_LARGE);
        QTest::newRow("far over") << "file" << 1000000 << int(SafeFile::READ_TOO_LARGE);
        QTest::newRow("missing") << "none" << 0 << int(SafeFile::READ_MISSING);
        QTest::newRow("link to a file") << "link" << 10 << int(SafeFile::READ_SYMLINK);
        // Nobody opens the writing end, and an ordinary blocking open would wait for a writer, so
        // the refusal has to come without waiting.
        QTest::newRow("FIFO") << "fifo" << 0 << int(SafeFile::READ_NOT_REGULAR);
        QTest::newRow("folder") << "folder" << 0 << int(SafeFile::READ_NOT_REGULAR);
    }
    void read_regular_file()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        QFETCH(int, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        QByteArray content(size, '\0');
        // Steps of 7 give 256 different bytes before repeating, so shifted or reordered content
        // would not compare equal.
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 7);
        const QString real = kind == "link" ? dir.filePath("real") : path;
        if (kind == "file" || kind == "link")
        {
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == size);
        }
        if (kind == "link")
            QVERIFY(QFile::link(real, path));
        else if (kind == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(path));

        // A failed read must leave the buffer empty, not holding what the caller had in it.
        QByteArray bytes("stale");
        QCOMPARE(int(SafeFile::read_regular_file(path, 100, bytes)), fault);
        QCOMPARE(bytes, fault == SafeFile::READ_OK ? content : QByteArray());
        QCOMPARE(SafeFile::fault_text(SafeFile::EReadFault(fault)).isEmpty(),
                 fault == SafeFile::READ_OK);
    }

private:
    CScriptedPrompt m_prompt;
};

// pump_and_sleep() needs an application object for its timer event, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestUtil)
#include "tst_util.moc"
