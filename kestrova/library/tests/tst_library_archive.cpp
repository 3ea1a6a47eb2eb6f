// The library archive between two libraries in temporary folders: exported
// and imported into an empty one whole, merged into one that knows some
// songs under other names, and refused with nothing changed when it is cut,
// damaged or newer.
#include "library/CLibraryArchive.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "library/LibraryArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace
{
// Noon UTC on a day of one fixed month, so stored times do not depend on the clock or time zone
// and a larger day means a later use. The day must exist in March, 1 to 31; beyond that the
// QDateTime is invalid.
QDateTime at(int day)
{
    return QDateTime(QDate(2026, 3, day), QTime(12, 0), Qt::UTC);
}

// Repeatable bytes without a random source. The step of 7 runs through all 256 values before it
// repeats, and i >> 9 shifts the pattern by one every 512 bytes, so neighbouring blocks differ.
// Another seed gives other bytes and so another SHA-256.
QByteArray audio(char seed, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char(seed + i * 7 + (i >> 9));
    return b;
}

// Lower-case hex of the whole audio, the key under which these tests look up songs, peaks and
// cached files.
QByteArray sha_of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A record that matches its audio: three bytes make one mono 24-bit frame, so 30000 bytes give
// 10000 frames. Both times start on the same day, and tempo, bars and source file keep the
// record's defaults unless a test sets them.
SSongRecord song_of(const QByteArray& bytes, const QString& name, const QString& notes, int day)
{
    SSongRecord s;
    s.sha256 = sha_of(bytes);
    s.bytes = bytes.size();
    s.frames = bytes.size() / 3;
    s.channels = 1;
    s.name = name;
    s.notes = notes;
    s.first_seen = at(day);
    s.last_used = at(day);
    return s;
}

// One computer's library and song cache, in a folder of its own.
struct SComputer
{
    // Database and cache sit under the one folder, so two computers given different folders share
    // nothing but the archive carried between them.
    explicit SComputer(const QString& folder)
        : library(folder + "/library.sqlite"), cache(folder + "/songs", 1 << 30)
    {
    }
    // The songs as the library hands them out, oldest use last.
    QVector<SSongRecord> songs()
    {
        // The empty search stands for all songs; the size checks in the tests rely on that. With
        // uses on the 3rd, 4th and 5th the order is C, B, A.
        QVector<SSongRecord> out;
        for (const SSongEntry& e : library.search(QString()))
            out.append(e.song);
        return out;
    }
    // Names in a fixed order, so two listings can be compared directly. Hidden files are included
    // so that a leftover of a refused import would show as well; the contents are not looked at.
    QStringList cached() const
    {
        return QDir(cache.folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    CSongLibrary library;
    CSongCache cache;
};

// A failing QCOMPARE leaves this helper, not the test that called it: the test is marked as failed
// but runs on. Callers therefore check sizes themselves before they index.
void compare_songs(const SSongRecord& a, const SSongRecord& b)
{
    QCOMPARE(a.sha256, b.sha256);
    QCOMPARE(a.bytes, b.bytes);
    QCOMPARE(a.frames, b.frames);
    QCOMPARE(a.channels, b.channels);
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.notes, b.notes);
    QCOMPARE(a.tempo_bpm, b.tempo_bpm);
    QCOMPARE(a.bars, b.bars);
    QCOMPARE(a.source_file, b.source_file);
    QCOMPARE(a.first_seen, b.first_seen);
    QCOMPARE(a.last_used, b.last_used);
}

// The lengths are multiples of three, whole mono frames. This one must stay well over 1064 bytes,
// because the damage test searches the archive for 64 bytes taken from offset 1000.
const QByteArray kLoopA = audio('a', 30000);
const QByteArray kLoopB = audio('b', 4500);
const QByteArray kLoopC = audio('c', 999);
} // namespace

// Each test row starts from a freshly filled first computer and an empty second one. Data goes one
// way: m_pFrom is exported to archive(), a test may alter that file or prepare m_pTo, and the
// import into m_pTo is judged by its report, its records and its cache.
class tst_library_archive : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run; init() empties it between rows.
    QTemporaryDir m_dir;
    // Held by pointer so that a library can be closed, and its files let go, before the folder
    // under it is deleted.
    std::unique_ptr<SComputer> m_pFrom;
    std::unique_ptr<SComputer> m_pTo;

    QString archive() const { return m_dir.filePath("library.kla"); }

    // The first computer: A named with everything, cached and outlined; B
    // named, cached; C unnamed and not cached.
    void fill_from()
    {
        SSongRecord a = song_of(kLoopA, "Groove in A", "capo 2", 3);
        a.tempo_bpm = 117.5;
        a.bars = 8;
        a.source_file = "/home/me/groove.wav";
        // The days 3, 4 and 5 fix the order in which songs() returns them, and the 3rd is the date
        // the merge rows are measured against.
        const QVector<SSongRecord> songs = {a, song_of(kLoopB, "Bass line", QString(), 4),
                                            song_of(kLoopC, QString(), QString(), 5)};
        // Peaks are stored for A alone, so an import can be checked both for carrying them over
        // and for not making them up for B.
        const SPeakSummary peaks = PeakSummary::from_pcm24(
            reinterpret_cast<const unsigned char*>(kLoopA.constData()), quint64(kLoopA.size()), 1);
        QVERIFY(m_pFrom->library.put_songs(songs, {{a.sha256, peaks}}));
        QVERIFY(m_pFrom->cache.put(kLoopA));
        QVERIFY(m_pFrom->cache.put(kLoopB));
    }

private slots:
    // Runs before each test row. The order matters: close both libraries, delete the folder, make
    // it again, then open new ones. removeRecursively() takes the folder itself away too, hence
    // the mkpath().
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_pFrom.reset();
        m_pTo.reset();
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        // Neither subfolder exists at this point; library and cache have to create their own.
        m_pFrom.reset(new SComputer(m_dir.filePath("from")));
        m_pTo.reset(new SComputer(m_dir.filePath("to")));
        QVERIFY(m_pFrom->library.is_available() && m_pTo->library.is_available());
        fill_from();
    }

    // Also runs after a failed row, so no database is still open when the folder is deleted.
    void cleanup()
    {
        m_pFrom.reset();
        m_pTo.reset();
    }

    void moves_into_an_empty_library()
    {
        SArchiveReport report;
        CLibraryArchive out(m_pFrom->library, m_pFrom->cache);
        QVERIFY2(out.export_to(archive(), report), qPrintable(out.error()));
        QCOMPARE(report.songs, 3);
        // Two files for three songs: C was never cached, so its record travels without audio.
        QCOMPARE(report.song_files, 2);

        CLibraryArchive in(m_pTo->library, m_pTo->cache);
        QVERIFY2(in.import_from(archive(), report), qPrintable(in.error()));
        QCOMPARE(report.songs, 3);
        QCOMPARE(report.added, 3);
        QCOMPARE(report.merged, 0);
        QCOMPARE(report.song_files, 2);

        // Both lists are ordered by last use, so comparing them index by index also needs
        // last_used to arrive unchanged.
        const QVector<SSongRecord> from = m_pFrom->songs();
        const QVector<SSongRecord> to = m_pTo->songs();
        QCOMPARE(to.size(), from.size());
        for (int i = 0; i < from.size(); ++i)
            compare_songs(to[i], from[i]);
        SPeakSummary there, here;
        QVERIFY(m_pFrom->library.find_peaks(sha_of(kLoopA), there));
        QVERIFY(m_pTo->library.find_peaks(sha_of(kLoopA), here));
        QVERIFY(here == there);
        // B's audio did arrive, yet the import must not work out peaks the archive did not hold.
        QVERIFY(!m_pTo->library.has_peaks(sha_of(kLoopB)));
        for (const QByteArray& loop : {kLoopA, kLoopB})
        {
            QByteArray bytes;
            QVERIFY(m_pTo->cache.get(sha_of(loop), bytes));
            QVERIFY(bytes == loop);
        }
        QVERIFY(!m_pTo->cache.contains(sha_of(kLoopC)));

        // Again: nothing more changes, and nothing is written twice.
        QVERIFY(in.import_from(archive(), report));
        // All three songs are now known, so they count as merged and none as added. The report
        // object is the one used before: zero song files after the earlier two shows that its
        // counts do not add up over calls.
        QCOMPARE(report.merged, 3);
        QCOMPARE(report.noted, 0);
        QCOMPARE(report.song_files, 0);
        const QVector<SSongRecord> again = m_pTo->songs();
        for (int i = 0; i < from.size(); ++i)
            compare_songs(again[i], from[i]);
    }

    void merges_songs_known_on_both_data()
    {
        QTest::addColumn<QString>("hereName");
        QTest::addColumn<QString>("hereNotes");
        QTest::addColumn<int>("hereDay"); // last used; the archive's is the 3rd
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notes");

        // The merge's wording, curly quotes included, has to match this exactly, as the notes are
        // compared whole.
        const QString named = QString::fromUtf8("Also named \u201c%1\u201d before two libraries "
                                                "were merged.");
        const QString noted = "Notes before two libraries were merged: %1";
        // Last used here on the 2nd, in the archive on the 3rd: the archive's name and notes win,
        // and the losing name and notes follow after a blank line.
        QTest::newRow("the archive's is newer")
            << "Old take"
            << "slow" << 2 << "Groove in A"
            << "capo 2\n\n" + named.arg("Old take") + "\n" + noted.arg("slow");
        QTest::newRow("this one's is newer")
            << "New take"
            << "fast" << 9 << "New take"
            << "fast\n\n" + named.arg("Groove in A") + "\n" + noted.arg("capo 2");
        // On a tie this library keeps its name. It has no notes of its own, so the added lines
        // start the text without a blank line before them.
        QTest::newRow("used the same day: this one's stays")
            << "Same day" << QString() << 3 << "Same day"
            << named.arg("Groove in A") + "\n" + noted.arg("capo 2");
        // Equal names and empty notes here leave nothing to record, so the archive's notes are
        // taken as they are and the song does not count as noted.
        QTest::newRow("the same name, no notes here")
            << "Groove in A" << QString() << 1 << "Groove in A"
            << "capo 2";
        // The later use is here, but an empty name never beats a real one and is not recorded as a
        // former name. The archive's notes still count as the older side's and get their prefix.
        QTest::newRow("never named here, used later")
            << QString() << QString() << 9 << "Groove in A" << noted.arg("capo 2");
    }

    void merges_songs_known_on_both()
    {
        QFETCH(QString, hereName);
        QFETCH(QString, hereNotes);
        QFETCH(int, hereDay);
        QFETCH(QString, name);
        QFETCH(QString, notes);

        // Has no tempo or bars, so the values checked after the merge can only have come from the
        // archive.
        SSongRecord here = song_of(kLoopA, hereName, hereNotes, hereDay);
        here.first_seen = at(1);
        // Absent from the archive: it must survive the import untouched.
        const SSongRecord other = song_of(audio('x', 600), "Only here", QString(), 6);
        QVERIFY(m_pTo->library.put_songs({here, other}, {}));

        SArchiveReport report;
        CLibraryArchive out(m_pFrom->library, m_pFrom->cache);
        QVERIFY(out.export_to(archive(), report));
        CLibraryArchive in(m_pTo->library, m_pTo->cache);
        QVERIFY2(in.import_from(archive(), report), qPrintable(in.error()));
        // B and C are new here, A is known.
        QCOMPARE(report.added, 2);
        QCOMPARE(report.merged, 1);
        QCOMPARE(report.noted, notes == "capo 2" ? 0 : 1);

        SSongRecord merged;
        QVERIFY(m_pTo->library.find_song(sha_of(kLoopA), merged));
        QCOMPARE(merged.name, name);
        QCOMPARE(merged.notes, notes);
        // Tempo from whichever side has it; the earlier first sight, the later use.
        QCOMPARE(merged.tempo_bpm, 117.5);
        QCOMPARE(merged.bars, 8u);
        QCOMPARE(merged.first_seen, at(1));
        // The archive's day is 3: a use here on the 9th stays the 9th, one on the 2nd becomes the
        // 3rd.
        QCOMPARE(merged.last_used, at(qMax(3, hereDay)));
        SSongRecord kept;
        QVERIFY(m_pTo->library.find_song(other.sha256, kept));
        QCOMPARE(kept.name, QString("Only here"));
        QCOMPARE(m_pTo->songs().size(), 4);

        // Merging the same archive again adds no second note.
        QVERIFY(in.import_from(archive(), report));
        // Where this library's name won, the two names still differ on the second pass, so the
        // merge has to recognise the lines it already wrote.
        QCOMPARE(report.noted, 0);
        SSongRecord again;
        QVERIFY(m_pTo->library.find_song(sha_of(kLoopA), again));
        compare_songs(again, merged);
    }

    void refuses_a_damaged_archive_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        const QString damaged = "The archive is damaged or cut short (%1); nothing was changed.";
        QTest::newRow("empty") << "cut 0"
                               << "This is not a Kestrova library archive.";
        QTest::newRow("another file") << "magic"
                                      << "This is not a Kestrova library archive.";
        QTest::newRow("cut in a song's record")
            << "cut name" << damaged.arg("it ends before its last record");
        QTest::newRow("cut in a song's audio")
            << "cut audio" << damaged.arg("it ends before its last record");
        QTest::newRow("cut before the end")
            << "cut -1" << damaged.arg("it ends before its last record");
        QTest::newRow("a name changed")
            << "flip name" << damaged.arg("its check sum does not match");
        // Altered audio is reported by its own hash, not by the check sum that catches an altered
        // name.
        QTest::newRow("audio changed")
            << "flip audio" << damaged.arg("a song's audio does not match its SHA-256");
        QTest::newRow("bytes after the end")
            << "append" << damaged.arg("bytes follow its last record");
        QTest::newRow("a record of no known kind")
            << "tag" << damaged.arg("a record of an unknown kind");
        QTest::newRow("a record far too long")
            << "length" << damaged.arg("a record of a length out of bounds");
        const QString newer = "The archive was written by a newer Kestrova (archive format %1, "
                              "library version %2; this Kestrova reads up to format 1, library "
                              "version %3). Nothing was changed.";
        const int schema = CSongLibrary::kSchemaVersion;
        // The test writes 2 at byte 16 for the format and kSchemaVersion + 1 at byte 18 for the
        // library version. The number left alone keeps its current value, which gives the
        // arguments here.
        QTest::newRow("newer format") << "format" << newer.arg(2).arg(schema).arg(schema);
        QTest::newRow("newer library") << "schema" << newer.arg(1).arg(schema + 1).arg(schema);
    }

    void refuses_a_damaged_archive()
    {
        QFETCH(QString, damage);
        QFETCH(QString, error);
        // B is in the archive as well, under another name and an earlier date, so an import that
        // got part of the way could show in this record, in an added song or in a new cache file.
        QVERIFY(m_pTo->library.put_songs({song_of(kLoopB, "Mine", "keep", 9)}, {}));
        QVERIFY(m_pTo->cache.put(kLoopB));
        const QVector<SSongRecord> before = m_pTo->songs();
        const QStringList cachedBefore = m_pTo->cached();

        SArchiveReport report;
        CLibraryArchive out(m_pFrom->library, m_pFrom->cache);
        QVERIFY(out.export_to(archive(), report));
        QFile file(archive());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // Finding both byte runs relies on the archive storing names and audio as plain bytes. If
        // it ever compressed them, the check below would stop the test before it damaged the wrong
        // place.
        const int name = bytes.indexOf("Groove in A");
        const int sound = bytes.indexOf(kLoopA.mid(1000, 64));
        QVERIFY(name > 0 && sound > 0);
        const QStringList words = damage.split(' ');
        if (damage == "cut 0")
            bytes.clear();
        else if (damage == "magic")
            bytes[3] = 'x';
        else if (damage == "cut name")
            bytes.truncate(name + 3);
        else if (damage == "cut audio")
            bytes.truncate(sound + 10);
        else if (damage == "cut -1")
            bytes.chop(1);
        else if (damage == "flip name")
            bytes[name] = 'g';
        else if (damage == "flip audio")
            bytes[sound + 5] = char(bytes[sound + 5] ^ 1);
        else if (damage == "append")
            bytes.append('\0');
        else if (damage == "tag")
            bytes[LibraryArchive::kHeaderBytes] = 'X';
        else if (damage == "length")
            bytes[LibraryArchive::kHeaderBytes + 10] = '\x7F';
        else if (damage == "format")
            bytes[16] = 2;
        else if (damage == "schema")
            bytes[18] = char(CSongLibrary::kSchemaVersion + 1);
        // Truncate matters for the cut rows: they write fewer bytes than the file held, and the
        // old tail must not remain.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();

        CLibraryArchive in(m_pTo->library, m_pTo->cache);
        QVERIFY(!in.import_from(archive(), report));
        QCOMPARE(in.error(), error);
        // In several rows sound records come before the damage, as with bytes after the end, so
        // passing means that nothing from them was kept either.
        const QVector<SSongRecord> after = m_pTo->songs();
        QCOMPARE(after.size(), before.size());
        compare_songs(after[0], before[0]);
        QCOMPARE(m_pTo->cached(), cachedBefore);
        QVERIFY(m_pTo->library.is_available());
    }

    void songs_round_trip_through_their_record()
    {
        // Texts at their bounds and beyond, and a tempo out of range.
        SSongRecord s = song_of(kLoopC, QString(SongLibrary::kMaxNameLength, QChar(0x4E50)),
                                QString(SongLibrary::kMaxNotesLength, 'n'), 7);
        // Two bytes in UTF-8, as the name's character is three: the limits count characters, not
        // the bytes of the payload.
        s.source_file = QString(SongLibrary::kMaxPathLength, QChar(0x00E9));
        s.tempo_bpm = SongLibrary::kMaxTempo;
        s.bars = SongLibrary::kMaxBars;
        SSongRecord back;
        // The bounds themselves are still accepted; the cases below go just past them.
        QVERIFY(LibraryArchive::parse_song(LibraryArchive::song_payload(s), back));
        compare_songs(back, s);
        for (const auto& spoil :
             QVector<std::function<void(SSongRecord&)>>{
                 [](SSongRecord& r) { r.name += 'x'; },
                 [](SSongRecord& r) { r.tempo_bpm = SongLibrary::kMaxTempo + 1; },
                 [](SSongRecord& r) { r.bars = SongLibrary::kMaxBars + 1; },
                 [](SSongRecord& r) { r.channels = 0; }})
        {
            // A fresh copy each time, so a refusal has one cause.
            SSongRecord bad = s;
            spoil(bad);
            QVERIFY(!LibraryArchive::parse_song(LibraryArchive::song_payload(bad), back));
        }
        // Bytes that are not UTF-8 are no name.
        QByteArray payload = LibraryArchive::song_payload(song_of(kLoopC, "ab", QString(), 7));
        // The byte 0xFF occurs nowhere in valid UTF-8. The offset counts back from the end and
        // fits this song and record layout alone; a longer text or a new field would move it off
        // the name.
        payload[payload.size() - 10] = '\xFF';
        QVERIFY(!LibraryArchive::parse_song(payload, back));
    }
};

// Files and databases need no window, so the test also runs where there is no display.
QTEST_GUILESS_MAIN(tst_library_archive)
#include "tst_library_archive.moc"
