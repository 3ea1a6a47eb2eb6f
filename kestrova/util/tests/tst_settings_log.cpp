/*
 * Tests how CSettings picks, writes and reads back its files, and how CLogFile formats, escapes,
 * rotates and protects the log, on a real Unix file system. initTestCase must run first: it
 * installs the scripted prompt and moves the user's data folder into a temporary one, so the log
 * tests never touch the real log. The file paths of CSettings outlive a single test, so a test
 * that names its own files ends by setting an empty path. Tests that depend on file modes use
 * CUnprivileged, as root would pass through those modes.
 */
#include "util/CLogFile.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Root writes through any mode, so where the test runs as root it acts as
// "nobody" (effective id only) while the program meets a read-only folder.
class CUnprivileged
{
public:
    // True only when the process was root and the switch worked. For an ordinary user nothing
    // changes and the destructor has nothing to undo. The real id stays 0, which is what lets the
    // destructor switch back.
    CUnprivileged() : m_bDropped(geteuid() == 0 && seteuid(65534) == 0) {}
    ~CUnprivileged()
    {
        // Going on under the wrong id would make later tests fail for reasons of their own, so the
        // run ends here.
        if (m_bDropped && seteuid(0) != 0)
            qFatal("cannot become root again");
    }

private:
    bool m_bDropped;
};

// A missing or unreadable file gives the same empty array as an empty one, so a test that cares
// must ask for existence separately.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mask keeps the permission, set-id and sticky bits and drops the file type. On failure the
// result is ~0u, which no masked mode can equal, so a comparison with an expected mode fails.
unsigned int mode_of(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : ~0u;
}

bool put_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test it is named after. One object serves the whole run, so m_prompt
// and m_logDir are shared by the tests.
class TestSettingsLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        CPrompt::set_instance(&m_prompt);
        QVERIFY(m_logDir.isValid());
        // The user's data folder, whatever the working folder is.
        const QString data = m_logDir.filePath("data");
        // Set before the log is first asked for its path, because QStandardPaths takes the generic
        // data folder from this variable on Linux.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        QCOMPARE(CLogFile::get_instance()->path(), data + "/Kestrova/log.txt");
        QCOMPARE(CLogFile::default_path(), data + "/Kestrova/log.txt");
    }
    // The prompt is a member of this object, so its address must be withdrawn before the object
    // goes.
    void cleanupTestCase() { CPrompt::set_instance(nullptr); }

    void settings_missing_file_then_created()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Config.ini");
        CSettings::set_file_path(path);
        QCOMPARE(CSettings::file_path(), path);
        // An absent key reads as an empty string, and asking for it must not bring the file into
        // being.
        QCOMPARE(CSettings::read("/Config/WavSaveDir"), QString());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(CSettings::update_server(), QString("https://localhost:8998"));

        CSettings::write("/Config/WavSaveDir", "/home/u/songs/");
        QVERIFY(QFile::exists(path)); // on disk as soon as write returns
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The first part of the key becomes the section and the rest the name in it:
        // "/Config/WavSaveDir" is stored as WavSaveDir under [Config].
        QVERIFY2(text.startsWith("[Config]"), text.constData());
        QVERIFY(text.contains("WavSaveDir=/home/u/songs/"));

        CSettings::write("/Config/FirmwareDir", "/fw/");
        QCOMPARE(CSettings::read("/Config/WavSaveDir"), QString("/home/u/songs/"));
        QCOMPARE(CSettings::read("/Config/FirmwareDir"), QString("/fw/"));
        QCOMPARE(CSettings::read("/Config/WavLoadDir"), QString());

        CSettings::write("/Config/UpdateServer", "http://127.0.0.1:9000");
        QCOMPARE(CSettings::update_server(), QString("http://127.0.0.1:9000"));
        CSettings::set_file_path(QString());
    }

    void settings_default_beside_executable()
    {
        // An empty path drops what an earlier test set and brings back the default choice.
        CSettings::set_file_path(QString());
        // The build folder is writable, so the file sits beside the test.
        QCOMPARE(CSettings::file_path(), QCoreApplication::applicationDirPath() + "/Config.ini");
    }

    // The file beside the program in a folder nobody may write, the user's
    // folder open to all: what a system-wide install looks like.
    void settings_read_only_beside_program_data()
    {
        QTest::addColumn<QByteArray>("beside"); // null: no file beside the program
        QTest::newRow("Config.ini beside the program")
            << QByteArray("[Config]\nUpdateServer=https://10.1.1.1:8998\nWavSaveDir=/shared/\n");
        QTest::newRow("no file at all") << QByteArray();
    }
    void settings_read_only_beside_program()
    {
        QFETCH(QByteArray, beside);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString app = root.filePath("app");
        const QString home = root.filePath("home");
        QVERIFY(QDir().mkpath(app) && QDir().mkpath(home));
        const QString besidePath = app + "/Config.ini";
        const QString userPath = home + "/cfg/Kestrova/Config.ini";
        if (!beside.isNull())
            QVERIFY(put_file(besidePath, beside));
        // QTemporaryDir creates its folder as 0700, which "nobody" could not enter. Then app is
        // made readable but closed to new files, and home open to all, so a write can succeed only
        // under home.
        QCOMPARE(chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        QCOMPARE(chmod(QFile::encodeName(app).constData(), 0555), 0);
        QCOMPARE(chmod(QFile::encodeName(home).constData(), 0777), 0);
        if (!beside.isNull())
            QCOMPARE(chmod(QFile::encodeName(besidePath).constData(), 0444), 0);
        CSettings::set_file_paths(besidePath, userPath);

        {
            // The block gives the id back before the checks below and before root is cleaned up. A
            // failing QCOMPARE returns from the function, and the destructor runs then too.
            CUnprivileged nobody;
            const bool present = !beside.isNull();
            QCOMPARE(CSettings::update_server(),
                     QString(present ? "https://10.1.1.1:8998" : "https://localhost:8998"));
            QCOMPARE(CSettings::read("/Config/WavSaveDir"), QString(present ? "/shared/" : ""));
            QVERIFY(!QFileInfo::exists(home + "/cfg")); // reads create nothing

            CSettings::write("/Config/WavSaveDir", "/mine/");
            CSettings::write("/Config/FirmwareDir", "/packs/");
            QCOMPARE(CSettings::read("/Config/WavSaveDir"), QString("/mine/"));
            QCOMPARE(CSettings::read("/Config/FirmwareDir"), QString("/packs/"));
            // The two files are merged key by key: the user's file now exists, yet a key it lacks
            // still comes from the file beside the program, or from the built-in default.
            QCOMPARE(CSettings::update_server(),
                     QString(present ? "https://10.1.1.1:8998" : "https://localhost:8998"));
        }
        QCOMPARE(file_bytes(besidePath), beside.isNull() ? QByteArray() : beside);
        QCOMPARE(QFileInfo::exists(besidePath), !beside.isNull());
        // Only the two keys written may be in the user's file. A copied UpdateServer would from
        // then on hide a later change in the shared file.
        const QByteArray user = file_bytes(userPath);
        QVERIFY2(user.contains("WavSaveDir=/mine/") && user.contains("FirmwareDir=/packs/") &&
                     !user.contains("UpdateServer"),
                 user.constData());
        // Counts the entries to show that the failed attempt to write there left no temporary or
        // lock file behind.
        QCOMPARE(QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
                 beside.isNull() ? 0 : 1);

        // Removing a file needs write permission on its folder, so without this an ordinary user's
        // QTemporaryDir could not clean up.
        chmod(QFile::encodeName(app).constData(), 0755);
        CSettings::set_file_path(QString());
    }

    // Once the program's folder can be written again, a change lands there
    // and the user's older value no longer hides it.
    void settings_newest_value_wins()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString besidePath = root.filePath("Config.ini");
        const QString userPath = root.filePath("user/Config.ini");
        QVERIFY(QDir().mkpath(root.filePath("user")));
        QVERIFY(put_file(userPath, "[Config]\nWavLoadDir=/old/\nFirmwareDir=/fw/\n"));
        CSettings::set_file_paths(besidePath, userPath);

        // Nothing lies beside the program yet, so the value comes from the user's file.
        QCOMPARE(CSettings::read("/Config/WavLoadDir"), QString("/old/"));
        CSettings::write("/Config/WavLoadDir", "/new/");
        QCOMPARE(CSettings::read("/Config/WavLoadDir"), QString("/new/"));
        QCOMPARE(CSettings::read("/Config/FirmwareDir"), QString("/fw/"));
        QVERIFY(file_bytes(besidePath).contains("WavLoadDir=/new/"));
        // The write must also take the key out of the user's file, where /old/ could otherwise win
        // again. FirmwareDir was not written and still reads as before.
        QVERIFY(!file_bytes(userPath).contains("WavLoadDir"));
        CSettings::set_file_path(QString());
    }

    // A folder of any name comes back as it was stored, read from a file
    // no settings object of this process has seen (Qt caches the ones it has).
    void settings_keep_folder_names_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("ASCII") << QString("/home/u/songs/");
        QTest::newRow("Latin-1") << QString::fromUtf8("/home/j\xc3\xbcrgen/M\xc3\xbcsik/");
        QTest::newRow("CJK") << QString::fromUtf8("/home/u/\xe9\x9f\xb3\xe4\xb9\x90/");
        QTest::newRow("outside the BMP") << QString::fromUtf8("/home/u/\xf0\x9f\x8e\xb8/");
        // Holds characters with a meaning of their own in an ini file, and a literal backslash
        // followed by x41, which must come back as those four characters and not as "A".
        QTest::newRow("control, DEL, escapes") << QString("/a\tb\x7f\\x41;#=\"q\"/");
    }
    void settings_keep_folder_names()
    {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CSettings::set_file_path(dir.filePath("written.ini"));
        CSettings::write("/Config/WavSaveDir", folder);
        const QString fresh = dir.filePath(QString("fresh-%1.ini").arg(QTest::currentDataTag()));
        // Copying the raw bytes makes the next read depend on what reached the disk, not on a
        // value held in memory.
        QVERIFY(put_file(fresh, file_bytes(dir.filePath("written.ini"))));
        CSettings::set_file_path(fresh);
        QCOMPARE(CSettings::read("/Config/WavSaveDir"), folder);
        CSettings::set_file_path(QString());
    }

    // Older builds wrote every character past ASCII as an escape; each build
    // reads those files alike.
    void settings_read_escaped_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("Config.ini");
        // An escape ends at the first character that is no hex digit, so \x62y reads as "by". The
        // pair d83c, dfb8 is one character in two UTF-16 halves: 0x10000 + (0x3c << 10) + 0x3b8 =
        // 0x1f3b8.
        QVERIFY(put_file(path,
                         "[Config]\nWavSaveDir=/home/j\\xfcrgen/\\x97f3\\x4e50/\\xd83c\\xdfb8/\n"
                         "WavLoadDir=/x\\x62y/\n"));
        CSettings::set_file_path(path);
        QCOMPARE(
            CSettings::read("/Config/WavSaveDir"),
            QString::fromUtf8("/home/j\xc3\xbcrgen/\xe9\x9f\xb3\xe4\xb9\x90/\xf0\x9f\x8e\xb8/"));
        QCOMPARE(CSettings::read("/Config/WavLoadDir"), QString("/xby/"));
        CSettings::set_file_path(QString());
    }

    void settings_default_read_creates_nothing()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Null here means the variable was not set at all; the end of the test then removes it
        // again, since set but empty is a different state.
        const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("xdg")));
        CSettings::set_file_path(QString());
        QVERIFY(CSettings::user_file_path().startsWith(root.filePath("xdg") + "/"));
        QCOMPARE(CSettings::read("/Config/NoSuchKey"), QString());
        // Not even the folder for the user's file may appear, only because something was read.
        QVERIFY(!QFileInfo::exists(root.filePath("xdg")));
        if (xdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdg);
    }

    void log_line_format()
    {
        // The stamp puts the day before the month: 2 March 2027 becomes 2027-02-03. The second
        // date, with day 14, makes that order plain, and the 7 ms show the padding to three
        // digits.
        const QDateTime when(QDate(2027, 3, 2), QTime(9, 5, 3, 7));
        QCOMPARE(CLogFile::format_line(when, "CUSBConnect::flash_read failed"),
                 QByteArray("[2027-02-03 09:05:03.007]{CUSBConnect::flash_read failed}"));
        const QDateTime evening(QDate(2026, 12, 14), QTime(17, 31, 8, 42));
        QCOMPARE(CLogFile::format_line(evening, "x"), QByteArray("[2026-14-12 17:31:08.042]{x}"));
    }

    void log_appends_lines_and_truncates()
    {
        const QString path = CLogFile::get_instance()->path();
        QFile::remove(path);
        // With the folder gone too, the log has to create both, so the modes compared below are
        // the ones it gives them itself.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        const QByteArray outside(10000, 'e');
        // Even with nothing masked the log is private to its user.
        const mode_t mask = umask(0);
        CLogFile::get_instance()->log("CUSBConnect::flash_read failed");
        CLogFile::get_instance()->log("CUSBPort::open failed=%s", outside.constData());
        umask(mask);
        QCOMPARE(mode_of(path), 0600u);
        QCOMPARE(mode_of(QFileInfo(path).absolutePath()), 0700u);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Two lines that each end in a newline split into three pieces, the last one empty.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].isEmpty());
        const QRegularExpression stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\{)");
        QVERIFY(stamp.match(QString(lines[0])).hasMatch());
        QVERIFY(lines[0].endsWith("{CUSBConnect::flash_read failed}"));
        // The text between the braces is cut at 199 characters. "CUSBPort::open failed=" takes 22
        // of them, which leaves 177 of the 10000.
        const QByteArray expected = "{CUSBPort::open failed=" + outside.left(199 - 22) + "}";
        QVERIFY(lines[1].endsWith(expected));
        // 25 for the stamp with its brackets, 199 for the text and one for each brace: 226.
        QCOMPARE(lines[1].size(), 25 + 1 + 199 + 1);
        QVERIFY(m_prompt.records.isEmpty());
    }

    // Port names and server texts come from outside: none of them may end
    // the line or pass for the log's own text.
    void log_escapes_outside_text_data()
    {
        QTest::addColumn<QByteArray>("outside");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("forged line") << QByteArray("x\n[2026-01-01 00:00:00.000]{forged}")
                                     << QByteArray("x\\n[2026-01-01 00:00:00.000]{forged}");
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("a\\r\\nb");
        QTest::newRow("tab, escape, DEL")
            << QByteArray("\t\x1b[31m\x7f") << QByteArray("\\t\\x1b[31m\\x7f");
        // The backslash is doubled so that an outside text holding a backslash and an n cannot be
        // taken for an escaped newline.
        QTest::newRow("backslash stays readable") << QByteArray("a\\nb") << QByteArray("a\\\\nb");
        QTest::newRow("NEL, line separator")
            << QByteArray("a\xc2\x85z\xe2\x80\xa8z") << QByteArray("a\\u0085z\\u2028z");
        QTest::newRow("plain UTF-8 kept") << QByteArray("PULSE TRACK \xc3\xa9") // é
                                          << QByteArray("PULSE TRACK \xc3\xa9");
        // Cut before the escape that would pass the limit, never inside it.
        QTest::newRow("cut between escapes") << QByteArray(198, 'e') + "\n" << QByteArray(198, 'e');
    }
    void log_escapes_outside_text()
    {
        QFETCH(QByteArray, outside);
        QFETCH(QByteArray, written);
        const QString path = CLogFile::get_instance()->path();
        QFile::remove(path);
        CLogFile::get_instance()->log("CUSBPort::open failed=%s", outside.constData());
        const QByteArray text = file_bytes(path);
        // The file was removed before the call, so one newline means one record; the forged row
        // written raw would give two.
        QCOMPARE(text.count('\n'), 1);
        QVERIFY(!text.contains('\r'));
        // The limit covers the prefix as well, so the file is compared with the escaped whole, not
        // with written: in the row of 198 letters only 177 fit after the prefix.
        QVERIFY2(text.endsWith(CLogFile::escape("CUSBPort::open failed=" + outside) + "}\n"),
                 text.constData());
        // In the last row the two-character escape would bring 198 letters to 200, past 199, so it
        // is left out whole.
        QCOMPARE(CLogFile::escape(outside), written);
    }

    void log_rotates_at_the_cap_data()
    {
        QTest::addColumn<int>("planted"); // bytes already in log.txt
        QTest::addColumn<bool>("rotates");
        QTest::addColumn<bool>("oldIsLink"); // log.1.txt planted as a link
        // The line logged below takes 58 bytes: 25 for the stamp, 2 braces, 30 of text and the
        // newline. It fits into 200 free bytes but not into 20, which decides whether the log
        // rotates.
        QTest::newRow("room for the line") << int(CLogFile::kMaxBytes) - 200 << false << false;
        QTest::newRow("full") << int(CLogFile::kMaxBytes) - 20 << true << false;
        QTest::newRow("full, link as log.1.txt") << int(CLogFile::kMaxBytes) - 20 << true << true;
    }
    void log_rotates_at_the_cap()
    {
        QFETCH(int, planted);
        QFETCH(bool, rotates);
        QFETCH(bool, oldIsLink);
        const QString path = CLogFile::get_instance()->path();
        const QString old = QFileInfo(path).dir().filePath("log.1.txt");
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("victim");
        QVERIFY(put_file(victim, "someone's file"));
        QFile::remove(old);
        if (oldIsLink)
            QVERIFY(QFile::link(victim, old));
        // One byte less plus the newline makes exactly planted bytes, ending in a complete line.
        const QByteArray before = QByteArray(planted - 1, 'o') + '\n';
        QVERIFY(put_file(path, before));

        CLogFile::get_instance()->log("CUSBConnect::flash_read failed");

        const QByteArray now = file_bytes(path);
        QVERIFY(now.size() <= CLogFile::kMaxBytes);
        QVERIFY(now.endsWith("{CUSBConnect::flash_read failed}\n"));
        QCOMPARE(now.startsWith(before), !rotates);
        // exists() follows a link, and the planted one leads to a real file, so oldIsLink alone
        // would make this true.
        QCOMPARE(QFileInfo(old).exists(), rotates || oldIsLink);
        if (rotates)
        {
            // The planted link must give way to a real file with the old log in it. Had the log
            // been written through the link, victim would have changed, which is compared further
            // down.
            QVERIFY(!QFileInfo(old).isSymLink());
            QCOMPARE(file_bytes(old), before);
            QCOMPARE(now.count('\n'), 1);
        }
        QCOMPARE(file_bytes(victim), QByteArray("someone's file"));
        QFile::remove(old);
        QFile::remove(path);
    }

    // A log file that is not ours to write: nothing is written, nothing is
    // followed, nothing waits, nothing is said.
    void log_unwritable_is_silent_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("read-only file") << "read-only";
        QTest::newRow("path taken by a folder") << "folder";
        QTest::newRow("link to another file") << "link";
        QTest::newRow("link to no file yet") << "dangling";
        QTest::newRow("FIFO") << "fifo";
    }
    void log_unwritable_is_silent()
    {
        QFETCH(QString, planted);
        const QString path = CLogFile::get_instance()->path();
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("target");
        if (planted == "folder")
            QVERIFY(QDir().mkdir(path));
        else if (planted == "read-only")
        {
            QVERIFY(put_file(path, "old\n"));
            QVERIFY(QFile(path).setPermissions(QFileDevice::ReadOwner));
            if (geteuid() == 0)
            {
                // The file is nobody's own, and nobody reaches it.
                QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
                // Walks from the log's folder up to the temporary one and opens each to 0755,
                // since "nobody" cannot pass through folders that are 0700 and belong to root. The
                // loop ends once the path lies outside m_logDir.
                for (QDir d = QFileInfo(path).dir();
                     d.path().startsWith(m_logDir.path()) && d.path() != QDir::rootPath(); d.cdUp())
                    QCOMPARE(chmod(QFile::encodeName(d.path()).constData(), 0755), 0);
            }
        }
        else if (planted == "link")
        {
            QVERIFY(put_file(target, "old\n"));
            QVERIFY(QFile::link(target, path));
        }
        else if (planted == "dangling")
            QVERIFY(QFile::link(target, path));
        else if (planted == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        {
            // Root writes through a read-only mode; the program meets the
            // file as its owner, unprivileged.
            std::unique_ptr<CUnprivileged> owner;
            // Only this row depends on the mode. In the others the kind of thing at the path must
            // be enough for a refusal, even for root.
            if (planted == "read-only")
                owner.reset(new CUnprivileged);
            // Opening a FIFO for writing normally waits for a reader, and none exists here, so a
            // log that waited would hang the test at this call.
            CLogFile::get_instance()->log("CUSBConnect::flash_read failed");
        }
        QVERIFY(m_prompt.records.isEmpty());

        if (planted == "folder")
        {
            QVERIFY(QFileInfo(path).isDir());
            // QFile::remove does not remove folders, so this row cleans up by itself and returns
            // early.
            QVERIFY(QDir().rmdir(path));
            return;
        }
        if (planted == "read-only")
        {
            QCOMPARE(file_bytes(path), QByteArray("old\n"));
            QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        else if (planted == "link")
            QCOMPARE(file_bytes(target), QByteArray("old\n"));
        else if (planted == "dangling")
            QVERIFY(!QFileInfo::exists(target));
        // Removes a link itself and not its target. It also fails the test if the log took away
        // what was planted.
        QVERIFY(QFile::remove(path));
    }

private:
    CScriptedPrompt m_prompt;
    // Lives as long as the test object, so the log's path stays valid from one test to the next.
    QTemporaryDir m_logDir;
};

// Creates a QCoreApplication, which applicationDirPath needs, and works without a display.
QTEST_GUILESS_MAIN(TestSettingsLog)
#include "tst_settings_log.moc"
