// Back-ups on disk: a replacement that stops half way (a song read fails, a
// write into the new folder fails, a cancel) leaves the old back-up whole,
// checked byte for byte with the test's own reading of the folder; a
// replacement that completes leaves nothing of the old one behind; the
// manifest's file names cannot reach a Windows device.
#include "SongRig.h"
#include "song/CSongBackup.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
// Model id shared by the rig built in init() and the manifest built by hand in
// manifest_file_names(), so both stay on one model.
const unsigned int kPulseTrack = 10002;

// Every entry of a folder with its bytes (a folder shows as "<dir>").
QMap<QString, QByteArray> snapshot(const QString& path)
{
    // Keyed by name, so two snapshots compare equal only when names and bytes both match. The
    // listing is not recursive: a subfolder counts by its name alone, and a path that does not
    // exist gives an empty map. Permissions are not recorded; mode_of() covers those.
    QMap<QString, QByteArray> files;
    const QDir dir(path);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    {
        QFile f(entry.filePath());
        files[entry.fileName()] =
            entry.isDir() ? QByteArray("<dir>")
                          : (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unread>"));
    }
    return files;
}

// The mask drops the file type bits that st_mode also carries. A failed stat gives ~0u, which no
// masked value can equal (the largest is 07777), so a vanished folder fails the comparison.
unsigned int mode_of(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : ~0u;
}

// A file size limit for this process while alive: writes past it fail
// (EFBIG) instead of raising SIGXFSZ.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        // The signal has to be ignored before the limit drops, since SIGXFSZ ends the process by
        // default; once ignored, the write itself reports the error.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered. With the hard limit untouched, the destructor can raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        m_bSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit()
    {
        // Reverse order of the constructor: the limit goes back up while the signal is still
        // ignored, then the old handler returns.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool is_set() const { return m_bSet; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_bSet = false;
};
} // namespace

// QtTest runs init() and cleanup() around each test function and each data row, so the rows share
// neither a pedal nor a folder. A function whose name ends in _data fills the table for the test
// of the same name. The replacement tests make a first back-up, change the pedal's songs, back up
// again into the same folder, and compare snapshots or decoded files.
class tst_song_backup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void init();
    void cleanup();
    void replacement_interrupted_keeps_old_data();
    void replacement_interrupted_keeps_old();
    void replacement_takes_the_place_of_the_old();
    void stranger_folder_is_refused_data();
    void stranger_folder_is_refused();
    void interrupted_backup_removes_only_its_own();
    void manifest_file_names_data();
    void manifest_file_names();

private:
    // Writes the songs (seed, length in frames) into slots 0, 1, ...
    void store_songs(const QVector<QPair<unsigned int, unsigned int>>& songs);

    std::unique_ptr<SSongRig> m_rig;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_strBackup;
};

// The store loads its song info before a test uses it. The back-up path lies inside the temporary
// folder but is not created here, so a first back-up has to make it.
void tst_song_backup::init()
{
    m_rig.reset(new SSongRig(kPulseTrack));
    QCOMPARE(m_rig->store->load_song_info(), ACTION_OK);
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_strBackup = m_dir->filePath("pedal backup");
}

void tst_song_backup::cleanup()
{
    m_rig.reset();
    m_dir.reset();
}

// Songs go into slots 0, 1, ... of the store, which the back-up files number from 1: slot 0
// becomes "Song 001.wav". Slots past the end of the list keep what they held. A failing QCOMPARE
// here leaves only this helper; the calling test runs on, already marked as failed.
void tst_song_backup::store_songs(const QVector<QPair<unsigned int, unsigned int>>& songs)
{
    for (int i = 0; i < songs.size(); ++i)
    {
        const unsigned int length = songs[i].second * m_rig->cfg().frame_size;
        std::vector<unsigned char> bytes = make_song(songs[i].first, length);
        QCOMPARE(m_rig->store->write_file(unsigned(i), bytes.data(), length, nullptr), ACTION_OK);
    }
    QCOMPARE(m_rig->store->load_song_info(), ACTION_OK);
}

// The fault column steers the branches of the test. An empty says means that the error text is not
// checked, as for the cancel; %1 stands for the folder's path.
void tst_song_backup::replacement_interrupted_keeps_old_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");
    QTest::newRow("second song cannot be read") << "read"
                                                << "Read data failed!";
    QTest::newRow("write into the new folder fails")
        << "write"
        << "Write file 'Song 002.wav' failed, the disk may be full";
    QTest::newRow("cancelled in the second song") << "cancel" << QString();
    QTest::newRow("folder holds another file")
        << "foreign"
        << "'%1' holds 'notes.txt', which is not part of a back-up; the back-up there was "
           "left as it was. Choose another folder.";
}

void tst_song_backup::replacement_interrupted_keeps_old()
{
    QFETCH(QString, fault);
    QFETCH(QString, says);
    store_songs({{1, 100}, {2, 300}});
    {
        CSongBackup first(*m_rig->store, m_rig->conn.m_sDeviceInfo);
        QVERIFY2(first.backup(m_strBackup), qPrintable(first.error()));
    }
    // Opening for writing is enough to create an empty file. It is made before the snapshot, so it
    // belongs to what must still be there afterwards.
    if (fault == "foreign")
        QVERIFY(QFile(m_strBackup + "/notes.txt").open(QIODevice::WriteOnly));
    // Set by hand after the first back-up, so the check at the end can tell a folder that was left
    // alone from one made anew with default permissions.
    QCOMPARE(::chmod(QFile::encodeName(m_strBackup).constData(), 0750), 0);
    const QMap<QString, QByteArray> before = snapshot(m_strBackup);
    // Guards the comparison at the end: had the first back-up written nothing, two empty snapshots
    // would match and prove nothing.
    QVERIFY(before.contains("manifest.json") && before.contains("Song 002.wav"));

    // The pedal now holds other songs, the second one longer.
    store_songs({{11, 100}, {12, 4000}});
    const unsigned int firstLength = 100 * m_rig->cfg().frame_size;
    std::atomic<bool> cancel{false};
    m_rig->store->set_cancel_flag(&cancel);
    CSongBackup run(*m_rig->store, m_rig->conn.m_sDeviceInfo);
    bool acted = false;
    run.set_progress(
        [&](quint64 done, quint64)
        {
            // The callback acts once, and only when more bytes are done than the first song holds.
            // The fault thus strikes inside the second song, after the new run has already
            // finished a whole song.
            if (acted || done <= firstLength)
                return;
            acted = true;
            if (fault == "read")
                m_rig->pedal->inject_fault(CVirtualPedal::CMD_READ, 1,
                                           CVirtualPedal::FAULT_STATUS_1);
            else if (fault == "cancel")
                cancel = true;
        });
    bool ok = false;
    if (fault == "write")
    {
        // The first song file fits, the second does not.
        CFileSizeLimit limit(200000);
        QVERIFY(limit.is_set());
        ok = run.backup(m_strBackup);
    }
    else
        ok = run.backup(m_strBackup);
    // The store holds a pointer to the local flag, so it is detached before the checks, which
    // return from the function on a failure.
    m_rig->store->set_cancel_flag(nullptr);

    QVERIFY(!ok);
    QCOMPARE(run.cancelled(), fault == "cancel");
    if (!says.isEmpty())
        QCOMPARE(run.error(), says.arg(QDir::toNativeSeparators(m_strBackup)));
    // The old back-up, every byte of it, and nothing beside it.
    QVERIFY(snapshot(m_strBackup) == before);
    QCOMPARE(mode_of(m_strBackup), 0750u);
    // Hidden entries are listed too, so a half-written working folder left beside the back-up
    // would show up here.
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"pedal backup"});
}

void tst_song_backup::replacement_takes_the_place_of_the_old()
{
    store_songs({{1, 100}, {2, 300}});
    {
        CSongBackup first(*m_rig->store, m_rig->conn.m_sDeviceInfo);
        QVERIFY2(first.backup(m_strBackup), qPrintable(first.error()));
    }
    QCOMPARE(::chmod(QFile::encodeName(m_strBackup).constData(), 0750), 0);

    // Slot 2 emptied, slot 1 holds another song.
    QCOMPARE(m_rig->store->delete_file(1), ACTION_OK);
    // Writes slot 0 only, so the slot deleted above stays empty and the new back-up must hold a
    // single song.
    store_songs({{21, 50}});
    CSongBackup run(*m_rig->store, m_rig->conn.m_sDeviceInfo);
    QVERIFY2(run.backup(m_strBackup), qPrintable(run.error()));

    const QMap<QString, QByteArray> after = snapshot(m_strBackup);
    // QMap sorts its keys by character code, which puts the capital S before the small m. "Song
    // 002.wav" from the first back-up must be gone.
    QCOMPARE(after.keys(), QStringList({"Song 001.wav", "manifest.json"}));
    SBackupManifest manifest;
    QString why;
    QVERIFY(SongBackup::parse_manifest(after["manifest.json"], manifest, why));
    QCOMPARE(manifest.songs.size(), 1);
    QByteArray samples;
    // The samples are unpacked with the format given in the parsed manifest and compared with
    // freshly generated song bytes, which proves the file holds the new song and not the old seed
    // 1.
    QVERIFY(SongBackup::read_raw_wav(after["Song 001.wav"], manifest, samples, why));
    const std::vector<unsigned char> song = make_song(21, 50 * m_rig->cfg().frame_size);
    QVERIFY(samples == QByteArray(reinterpret_cast<const char*>(song.data()), int(song.size())));
    QCOMPARE(mode_of(m_strBackup), 0750u); // the folder keeps the mode it had
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"pedal backup"});
}

void tst_song_backup::stranger_folder_is_refused_data()
{
    QTest::addColumn<QByteArray>("manifest"); // empty: none
    QTest::newRow("a stranger's song file and another file") << QByteArray();
    QTest::newRow("a manifest Kestrova did not write") << QByteArray("{\"invoice\": 7}");
}

// Files of another program are never written over, and no song is read.
void tst_song_backup::stranger_folder_is_refused()
{
    QFETCH(QByteArray, manifest);
    store_songs({{1, 100}, {2, 300}});
    QVERIFY(QDir().mkpath(m_strBackup));
    // One file bears the very name a back-up would give its first song, so writing over it would
    // change the snapshot.
    const QMap<QString, QByteArray> files{{"Song 001.wav", "RIFF, but a stranger's"},
                                          {"notes.txt", "mine"}};
    for (auto it = files.cbegin(); it != files.cend(); ++it)
    {
        QFile f(QDir(m_strBackup).filePath(it.key()));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(it.value()) == it.value().size());
    }
    if (!manifest.isEmpty())
    {
        QFile f(QDir(m_strBackup).filePath("manifest.json"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(manifest) == manifest.size());
    }
    const QMap<QString, QByteArray> before = snapshot(m_strBackup);

    // Zeroed after store_songs(), whose own traffic must not count, and before the back-up object
    // exists, so a read made by its constructor would be counted as well.
    m_rig->pedal->reset_counters();
    CSongBackup run(*m_rig->store, m_rig->conn.m_sDeviceInfo);
    QVERIFY(!run.backup(m_strBackup));
    QCOMPARE(run.error(), QString("'%1' is not empty and holds no Kestrova back-up; it was left as "
                                  "it was. Choose an empty folder or a new one.")
                              .arg(QDir::toNativeSeparators(m_strBackup)));
    QCOMPARE(m_rig->pedal->commands(CVirtualPedal::CMD_READ), 0u);
    QVERIFY(snapshot(m_strBackup) == before);
}

// A run that stops removes the files and folders it made, and only those.
void tst_song_backup::interrupted_backup_removes_only_its_own()
{
    store_songs({{1, 100}, {2, 300}});
    const QString outer = m_dir->filePath("music");
    QVERIFY(QDir().mkpath(outer));
    {
        QFile keep(outer + "/Song 001.wav");
        QVERIFY(keep.open(QIODevice::WriteOnly) && keep.write("kept") == 4);
    }
    const QMap<QString, QByteArray> before = snapshot(outer);
    // Neither "2024" nor the folder below it exists, so the run has to create two levels. If
    // "2024" stayed behind, it would appear in the snapshot of outer as an extra "<dir>" entry.
    const QString target = outer + "/2024/pedal backup";

    const unsigned int firstLength = 100 * m_rig->cfg().frame_size;
    CSongBackup run(*m_rig->store, m_rig->conn.m_sDeviceInfo);
    bool acted = false;
    run.set_progress(
        [&](quint64 done, quint64)
        {
            if (acted || done <= firstLength)
                return;
            acted = true;
            m_rig->pedal->inject_fault(CVirtualPedal::CMD_READ, 1, CVirtualPedal::FAULT_STATUS_1);
        });
    QVERIFY(!run.backup(target));
    // Counted from 1, like the file names: the song in the store's slot 1 is reported as 2.
    QCOMPARE(run.stopped_slot(), 2u);
    QVERIFY(snapshot(outer) == before);
}

// Device names count in either letter case, with any extension, and with a space before the dot;
// "Nul.tar.wav" shows that the part before the first dot decides. The accepted rows mark the
// border: COM10, CONSOLE, a bare LPT and "my con.wav" merely contain a device name or resemble
// one.
void tst_song_backup::manifest_file_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ours") << "Song 001.wav" << true;
    QTest::newRow("CON") << "CON" << false;
    QTest::newRow("con.wav") << "con.wav" << false;
    QTest::newRow("Nul.tar.wav") << "Nul.tar.wav" << false;
    QTest::newRow("PRN") << "PRN.wav" << false;
    QTest::newRow("aux, trailing space") << "aux .wav" << false;
    QTest::newRow("COM1") << "COM1.wav" << false;
    QTest::newRow("com9") << "com9" << false;
    QTest::newRow("LPT1") << "LPT1.WAV" << false;
    QTest::newRow("lpt9") << "lpt9.wav" << false;
    QTest::newRow("COM superscript 2") << QString::fromUtf8("COM\u00b2.wav") << false;
    QTest::newRow("CONOUT$") << "conout$.wav" << false;
    QTest::newRow("COM10 is a file") << "COM10.wav" << true;
    QTest::newRow("CONSOLE is a file") << "CONSOLE.wav" << true;
    QTest::newRow("LPT is a file") << "LPT.wav" << true;
    QTest::newRow("my con.wav is a file") << "my con.wav" << true;
    QTest::newRow("NTFS stream") << "Song 001.wav:hidden" << false;
    QTest::newRow("path") << "../Song 001.wav" << false;
    QTest::newRow("control character") << "Song\n001.wav" << false;
}

void tst_song_backup::manifest_file_names()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // The other fields are filled with plausible values, so the file name is the one thing that
    // can be refused: 1920 bytes make 640 mono samples of 3 bytes, and the hash has 64 hex digits.
    SBackupManifest m;
    m.model_id = kPulseTrack;
    m.model = "PULSE TRACK";
    m.sample_rate = 46875;
    m.channels = 1;
    m.bits_per_sample = 24;
    SBackupSong song;
    song.slot = 1;
    song.file = name;
    song.bytes = 192 * 10;
    song.sha256 = QByteArray(64, 'a');
    m.songs.append(song);
    SBackupManifest parsed;
    QString why;
    QCOMPARE(SongBackup::parse_manifest(SongBackup::manifest_json(m), parsed, why), accepted);
    // The reason is compared too; otherwise a refusal over some other field would pass for a
    // caught file name.
    if (!accepted)
        QCOMPARE(why, QString("the manifest gives slot 1 a bad file name"));
}

QTEST_GUILESS_MAIN(tst_song_backup)
#include "tst_song_backup.moc"
