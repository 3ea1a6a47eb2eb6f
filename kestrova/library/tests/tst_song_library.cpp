// The song library in a temporary folder: names kept across a restart,
// slots recognised only by a matching fingerprint, pedals of one model kept
// apart, search, the journal, and every way the database file can be unfit
// (damaged, locked, read-only, foreign, newer, rows out of range), after
// which the library answers "unknown" and keeps running.
#include "library/CSongLibrary.h"
#include "library/CSongCache.h"
#include "audio/PeakSummary.h"
#include "library/SongFingerprint.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Drives the song library against real SQLite files in a temporary folder and checks what it
// answers before and after the file is closed and opened again. Small helpers build songs and slot
// fingerprints from a seed, so a test can state what it stored and ask for the same thing later. A
// restart is played by letting one library object go out of scope and opening another on the same
// path; a second, raw connection changes or locks the file behind the library's back. The folder
// is emptied before each run of a test, so no test relies on another's file.
Q_DECLARE_METATYPE(SSlotFingerprint)

namespace
{
// Root writes through any mode, so where the test runs as root it acts as
// "nobody" (effective id only) while the library meets a read-only file.
class CUnprivileged
{
public:
    CUnprivileged() : m_bDropped(geteuid() == 0 && seteuid(65534) == 0) {}
    ~CUnprivileged()
    {
        // Aborts rather than failing one test, because every later test would run under the wrong
        // user and report errors that have nothing to do with the library.
        if (m_bDropped && seteuid(0) != 0)
            qFatal("cannot become root again");
    }

private:
    bool m_bDropped;
};

// The sentence shared by the expected error texts below. They are compared literally, so a change
// of wording in the library has to be made here too.
const char* const kCarryOn = "Kestrova carries on without song names.";

QByteArray sha_of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The hash depends on the seed alone, so song(1, "Intro") and song(1) are the same song with and
// without a name; tests use that to record again or to look up by song(1).sha256. Bytes are 192
// per frame: seed 2 gives 384000 bytes and 2000 frames.
SSongRecord song(int seed, const QString& name = QString())
{
    SSongRecord s;
    s.sha256 = sha_of("song " + QByteArray::number(seed));
    s.bytes = 192 * 1000 * seed;
    s.frames = 1000 * seed;
    s.channels = 1;
    s.name = name;
    return s;
}

// Every field follows from the seed, so different small seeds differ in length, chain, page
// address and sums at once. Seed 2 gives 384000 bytes, the chain {2, 9}, the sums {62, 34} and an
// address 4096 above that of seed 1. The length equals song(seed).bytes, so the two helpers
// describe one recording when given the same seed.
SSlotFingerprint fingerprint(int seed)
{
    const unsigned short chain[] = {static_cast<unsigned short>(seed),
                                    static_cast<unsigned short>(seed + 7)};
    SSlotFingerprint f;
    f.bytes = quint32(192 * 1000 * seed);
    f.chain_sha256 = SongFingerprint::chain_hash(chain, 2);
    // The LL suffix makes the sum 64-bit, which leaves room for the negative value that tests use
    // for "no page".
    f.info_address = 1970LL * 262144 + 4096 * seed;
    f.flash_sums = {quint16(seed * 31), quint16(seed * 17)};
    return f;
}

// Two pedals with the same model number that differ only in the port name, so their keys differ in
// the last part alone. Most tests use A as the pedal at hand and B as the one that must not be
// mixed up with it.
const SPedalIdentity kPedalA{CSongLibrary::pedal_key(10002, 0, "ORBIT DUO MIDI 1"), 10002};
const SPedalIdentity kPedalB{CSongLibrary::pedal_key(10002, 0, "2- ORBIT DUO MIDI 1"), 10002};

// Permission bits only, the file type masked off. A missing file gives 0, which equals none of the
// modes the tests expect, so a file that was not created fails the comparison as well.
mode_t mode_of(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The umask a test runs under, restored when it ends.
class CUmask
{
public:
    // umask() sets the new mask and returns the old one in a single call, so the member keeps
    // exactly what the destructor has to put back. The mask belongs to the whole process, and
    // restoring it in a destructor also covers a QVERIFY that leaves the test early.
    explicit CUmask(mode_t mask) : m_old(umask(mask)) {}
    ~CUmask() { umask(m_old); }

private:
    mode_t m_old;
};

// An unreadable file reads as empty, the same as an empty one. Comparisons before and after a test
// therefore mean something only where the file is known to have content.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates first, so the old content does not show through behind a shorter one. Writing straight
// to the path is meant for times when no library has it open.
bool put_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A plain connection of the test's own, beside the library's.
class CRawDb
{
public:
    // Qt finds connections by name, and adding one under a name in use replaces the earlier one.
    // The counter gives each object its own name, raw_1, raw_2 and so on, so several can exist in
    // one run.
    explicit CRawDb(const QString& path) : m_strName(QStringLiteral("raw_%1").arg(++s_iCount))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_strName);
        db.setDatabaseName(path);
        m_bOpen = db.open();
    }
    ~CRawDb()
    {
        // Close comes first, and through a temporary that is gone by the next line: Qt warns and
        // leaves queries unusable if a connection is removed while a QSqlDatabase copy of it is
        // still around. The false keeps Qt from opening the connection just to close it.
        QSqlDatabase::database(m_strName, false).close();
        QSqlDatabase::removeDatabase(m_strName);
    }
    // Runs one statement and returns whether it worked, printing the statement and SQLite's
    // message when it did not. With a connection that failed to open, nothing is run and the
    // result is false.
    bool exec(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_strName, false));
        const bool ok = m_bOpen && query.exec(sql);
        if (!ok)
            qWarning() << sql << query.lastError().text();
        return ok;
    }

private:
    static int s_iCount;
    QString m_strName;
    bool m_bOpen;
};
int CRawDb::s_iCount = 0;

// The library must not name anything, refuse every write and keep running.
void check_without_names(CSongLibrary& library)
{
    QVERIFY(!library.is_available());
    QCOMPARE(library.lookup_slot(kPedalA, 0, fingerprint(1)), SLOT_UNKNOWN);
    QVERIFY(!library.record_slot(kPedalA, 0, fingerprint(1), song(1, "x")));
    QVERIFY(!library.rename_song(song(1).sha256, "y"));
    QVERIFY(library.search(QString()).isEmpty());
    QVERIFY(library.journal_pending(kPedalA).isEmpty());
    // Journal ids of real rows are above 0, so 0 is how a caller learns that nothing was written
    // down.
    QCOMPARE(library.journal_begin({}), qint64(0));
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like a test with
// _data at the end fills that test's table, and the test then runs once per row, with init()
// before each row.
class tst_song_library : public QObject
{
    Q_OBJECT

private:
    // Built from the folder's path alone, so it is also usable in the _data functions, which run
    // before init() has prepared the folder for their test.
    QString db_path() const { return m_dir.filePath("data/library.sqlite"); }
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Removes the temporary folder itself along with its content; the mkpath below brings it
        // back together with "data". The path stays the same for the whole run, but modes set by
        // an earlier test, such as a read-only file, are gone.
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.filePath("data")));
    }

    void names_survive_a_restart()
    {
        {
            // The inner block is the first run of the program: its end closes the library, so what
            // the second object finds can only have come from disk.
            CSongLibrary library(db_path());
            QVERIFY2(library.is_available(), qPrintable(library.error()));
            SSongRecord first = song(1, "Intro");
            first.tempo_bpm = 120;
            first.bars = 8;
            first.source_file = "/home/me/intro.wav";
            QVERIFY2(library.record_slot(kPedalA, 3, fingerprint(1), first),
                     qPrintable(library.error()));
            // Names are stored trimmed: the lookup after the restart expects "Intro, take 2"
            // without the spaces around it.
            QVERIFY(library.rename_song(first.sha256, "  Intro, take 2 "));
            QVERIFY(library.set_notes(first.sha256, "capo 2"));
            // Recorded again (read back by a back-up): given nothing, it keeps everything.
            QVERIFY(library.record_slot(kPedalA, 3, fingerprint(1), song(1)));
        }
        CSongLibrary library(db_path());
        QVERIFY2(library.is_available(), qPrintable(library.error()));
        QCOMPARE(library.file_schema_version(), CSongLibrary::kSchemaVersion);
        SSongRecord found;
        QCOMPARE(library.lookup_slot(kPedalA, 3, fingerprint(1), &found), SLOT_KNOWN);
        QCOMPARE(found.sha256, song(1).sha256);
        QCOMPARE(found.name, QString("Intro, take 2"));
        QCOMPARE(found.tempo_bpm, 120.0);
        QCOMPARE(found.bars, 8u);
        QCOMPARE(found.notes, QString("capo 2"));
        QCOMPARE(found.source_file, QString("/home/me/intro.wav"));
        QCOMPARE(found.bytes, song(1).bytes);
        // Zero tempo and zero bars clear the values. Zero is accepted as "not set" although a
        // tempo otherwise has to lie between 20 and 400.
        QVERIFY(library.set_tempo(found.sha256, 0, 0));
        QVERIFY(library.find_song(found.sha256, found));
        QCOMPARE(found.tempo_bpm, 0.0);
        QCOMPARE(found.bars, 0u);
    }

    // Each row pairs the fingerprint stored for the slot with the one read now. The start is
    // fingerprint(2), and most rows change a single field, so a row that fails names the field
    // whose comparison went wrong.
    void slot_recognised_only_by_fingerprint_data()
    {
        QTest::addColumn<SSlotFingerprint>("recorded");
        QTest::addColumn<SSlotFingerprint>("now");
        QTest::addColumn<int>("expected");

        const SSlotFingerprint same = fingerprint(2);
        SSlotFingerprint moved = same; // the slot was written again: its page moved on
        // One 4096 step further, with length, chain and sums unchanged: the address alone has to
        // be enough to tell that the slot was rewritten.
        moved.info_address += 4096;
        SSlotFingerprint longer = same;
        longer.bytes += 192;
        SSlotFingerprint otherChain = same;
        const unsigned short chain[] = {9, 10};
        otherChain.chain_sha256 = SongFingerprint::chain_hash(chain, 2);
        SSlotFingerprint noPage = same;
        // -1 stands for "no page". It counts as a mismatch against a recorded address, but two
        // fingerprints that both lack a page agree, as the last row shows.
        noPage.info_address = -1;
        SSlotFingerprint otherSums = same;
        // Flips the lowest bit of the second sum, 34 to 35, so a comparison that looked only at
        // the first sum or at the number of sums would be caught.
        otherSums.flash_sums[1] ^= 1;
        SSlotFingerprint noSums = same;
        noSums.flash_sums.clear();

        QTest::newRow("unchanged") << same << same << int(SLOT_KNOWN);
        QTest::newRow("written behind our back") << same << moved << int(SLOT_UNKNOWN);
        QTest::newRow("other length") << same << longer << int(SLOT_UNKNOWN);
        QTest::newRow("other chain") << same << otherChain << int(SLOT_UNKNOWN);
        QTest::newRow("page missing now") << same << noPage << int(SLOT_UNKNOWN);
        QTest::newRow("other flash sums") << same << otherSums << int(SLOT_UNKNOWN);
        // Missing sums are weaker than wrong sums. Where either side has none, the rest of the
        // fingerprint still matches and the answer is "unconfirmed"; where both sides have them
        // and they differ, it is "unknown".
        QTest::newRow("sums not taken now") << same << noSums << int(SLOT_UNCONFIRMED);
        QTest::newRow("sums not recorded") << noSums << same << int(SLOT_UNCONFIRMED);
        QTest::newRow("layout without page") << noPage << noPage << int(SLOT_KNOWN);
    }

    void slot_recognised_only_by_fingerprint()
    {
        QFETCH(SSlotFingerprint, recorded);
        QFETCH(SSlotFingerprint, now);
        QFETCH(int, expected);
        CSongLibrary library(db_path());
        QVERIFY(library.record_slot(kPedalA, 5, recorded, song(2, "Verse")));
        SSongRecord found;
        QCOMPARE(int(library.lookup_slot(kPedalA, 5, now, &found)), expected);
        // An unconfirmed match still hands over the song's name, while an unknown one leaves the
        // caller's record untouched, so its name stays empty.
        QCOMPARE(found.name, expected == SLOT_UNKNOWN ? QString() : QString("Verse"));
        // Never by the slot number, nor on another pedal.
        QCOMPARE(library.lookup_slot(kPedalA, 6, recorded), SLOT_UNKNOWN);
        QCOMPARE(library.lookup_slot(kPedalB, 5, recorded), SLOT_UNKNOWN);
        // Forgetting the slot has to win over a fingerprint that still matches exactly, which is
        // why the lookup after it uses the recorded one.
        QVERIFY(library.forget_slot(kPedalA, 5));
        QCOMPARE(library.lookup_slot(kPedalA, 5, recorded), SLOT_UNKNOWN);
    }

    void pedal_key_drops_plug_order_numbers()
    {
        // The model and the second number are written as eight hex digits each, 10002 being
        // 00002712 and 0x12 being 00000012, followed by the port name. The trailing " 20:0" is cut
        // because it changes with the order of plugging in; with it, the same pedal would get a
        // new key on port 24:0.
        QCOMPARE(CSongLibrary::pedal_key(10002, 0x12, "ORBIT DUO:ORBIT DUO MIDI 1 20:0"),
                 QString("00002712/00000012/ORBIT DUO:ORBIT DUO MIDI 1"));
        QCOMPARE(CSongLibrary::pedal_key(10002, 0x12, "ORBIT DUO:ORBIT DUO MIDI 1 24:0"),
                 CSongLibrary::pedal_key(10002, 0x12, "ORBIT DUO:ORBIT DUO MIDI 1 20:0"));
        QVERIFY(CSongLibrary::pedal_key(10002, 0x12, "ORBIT DUO") !=
                CSongLibrary::pedal_key(10002, 0x13, "ORBIT DUO"));
        QVERIFY(kPedalA.key != kPedalB.key);
    }

    void two_pedals_of_one_model_keep_their_names()
    {
        {
            CSongLibrary library(db_path());
            // Both pedals use slot 0 on purpose: rows kept by slot number without the pedal's key
            // would overwrite each other here.
            QVERIFY(library.record_slot(kPedalA, 0, fingerprint(3), song(3, "Pedal A song")));
            QVERIFY(library.record_slot(kPedalB, 0, fingerprint(4), song(4, "Pedal B song")));
            QVERIFY(library.set_pedal_label(kPedalA, "Stage left"));
            QVERIFY(library.set_pedal_label(kPedalB, "Stage right"));
        }
        CSongLibrary library(db_path());
        SSongRecord a, b;
        QCOMPARE(library.lookup_slot(kPedalA, 0, fingerprint(3), &a), SLOT_KNOWN);
        QCOMPARE(library.lookup_slot(kPedalB, 0, fingerprint(4), &b), SLOT_KNOWN);
        QCOMPARE(a.name, QString("Pedal A song"));
        QCOMPARE(b.name, QString("Pedal B song"));
        // Pedal B's slot 0 fingerprint means nothing on pedal A.
        QCOMPARE(library.lookup_slot(kPedalA, 0, fingerprint(4)), SLOT_UNKNOWN);

        const QVector<SPedalRecord> pedals = library.pedals();
        QCOMPARE(pedals.size(), 2);
        QStringList labels;
        for (const SPedalRecord& p : pedals)
        {
            QCOMPARE(p.model_id, 10002u);
            labels << p.key + "=" + p.label;
        }
        labels.sort();
        // Sorting makes the check independent of the order in which pedals() returns them. Pedal B
        // comes first because its port name starts with "2", which sorts before the "O" of pedal
        // A.
        QCOMPARE(labels, QStringList({kPedalB.key + "=Stage right", kPedalA.key + "=Stage left"}));
    }

    void pedals_on_ports_of_one_name_told_apart_by_their_songs()
    {
        const QString key = CSongLibrary::pedal_key(10002, 0, "ORBIT DUO:ORBIT DUO MIDI 1 20:0");
        const auto pedal = [](QVector<int> seeds)
        {
            QVector<SSlotFingerprint> list;
            // Seed 0 stands for an empty slot and becomes a default fingerprint, whose length of 0
            // is what the recording loop below tests for.
            for (int seed : seeds)
                list << (seed == 0 ? SSlotFingerprint() : fingerprint(seed));
            return list;
        };
        const QVector<SSlotFingerprint> a = pedal({1, 0, 2}), b = pedal({0, 3, 4});
        // Gives the part of each returned key that follows the port's key: nothing for the first
        // pedal, "#2" for the second. The order is that of the connected list, so the results can
        // be compared position by position.
        const auto keys = [&](CSongLibrary& library, QVector<QVector<SSlotFingerprint>> connected)
        {
            QStringList list;
            for (const SPedalIdentity& p : library.identify_pedals(10002, key, connected))
                list << (p.model_id == 10002 ? p.key.mid(key.size()) : QString("wrong model"));
            return list;
        };
        {
            CSongLibrary library(db_path());
            // Nothing is recorded yet, so there is nothing to tell the two apart by and the keys
            // are handed out in the order of connection.
            QCOMPARE(keys(library, {a, b}), QStringList({"", "#2"}));
            for (int i = 0; i < 3; ++i)
            {
                // The song's seed need not be the fingerprint's: a[2] stores fingerprint(2) for
                // song(3), b[1] stores fingerprint(3) for song(6). Pedals are matched below by the
                // fingerprints, and the four songs only have to differ.
                if (a[i].bytes != 0)
                    QVERIFY(library.record_slot({key, 10002}, quint32(i), a[i], song(i + 1)));
                if (b[i].bytes != 0)
                    QVERIFY(
                        library.record_slot({key + "#2", 10002}, quint32(i), b[i], song(i + 5)));
            }
        }
        CSongLibrary library(db_path());
        // The same two pedals plugged in the other way round. Each has to take its old key with
        // it, so the list comes back as "#2" and then the plain key; going by position would swap
        // their songs.
        QCOMPARE(keys(library, {b, a}), QStringList({"#2", ""}));
        QCOMPARE(keys(library, {b}), QStringList({"#2"}));
        QCOMPARE(keys(library, {a}), QStringList({""}));
        // A pedal none of whose songs are known, beside one that is.
        QCOMPARE(keys(library, {pedal({9}), a}), QStringList({"#2", ""}));
        QCOMPARE(keys(library, {pedal({0, 0}), b}), QStringList({"", "#2"}));
        // Alone and unknown, the pedal gets the port's first key. match_pedal, tested next, is
        // stricter: there a pedal with strange songs gets a key nobody has used yet.
        QCOMPARE(keys(library, {pedal({9})}), QStringList({""}));
    }

    // Pedals of one model on one port name: told apart by what their slots
    // hold, whatever key order; one nobody knows is a new pedal (never
    // another's key); a tie, or a pedal with nothing to tell by, is the
    // user's to pick, with a new pedal's key until then.
    void pedal_matched_by_its_songs_data()
    {
        QTest::addColumn<QVector<int>>("held"); // seed per slot, 0 empty
        QTest::addColumn<QString>("key");       // after the port's key
        QTest::addColumn<bool>("decided");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<bool>("keepForB"); // a song kept for the second pedal
        QTest::newRow("first pedal")
            << QVector<int>{1, 0, 2} << "" << true << QStringList() << false;
        QTest::newRow("second pedal")
            << QVector<int>{0, 3, 4} << "#2" << true << QStringList() << false;
        // Slot 1 still holds fingerprint(3), slot 2 has something new. One match for the second
        // pedal against none for the first is enough to decide.
        QTest::newRow("one song changed")
            << QVector<int>{0, 3, 9} << "#2" << true << QStringList() << false;
        QTest::newRow("nobody's songs")
            << QVector<int>{9, 8} << "#3" << true << QStringList() << false;
        // An empty pedal is settled as a new one as long as nothing could be lost. In the next row
        // a song is kept for "#2", so treating the pedal as new might leave that song behind, and
        // the user is asked.
        QTest::newRow("empty pedal, nothing at stake")
            << QVector<int>{0, 0, 0} << "#3" << true << QStringList() << false;
        QTest::newRow("empty pedal, a song kept for one")
            << QVector<int>{0, 0, 0} << "#3" << false << QStringList({"#2"}) << true;
        // Slot 0 matches the first pedal and slot 1 the second, one each. The tie is left open,
        // both are offered, and "#3" is used in the meantime so that neither pedal's rows are
        // overwritten.
        QTest::newRow("one song of each")
            << QVector<int>{1, 3, 0} << "#3" << false << QStringList({"", "#2"}) << false;
    }

    void pedal_matched_by_its_songs()
    {
        QFETCH(QVector<int>, held);
        QFETCH(QString, key);
        QFETCH(bool, decided);
        QFETCH(QStringList, candidates);
        QFETCH(bool, keepForB);
        const QString port = CSongLibrary::pedal_key(10002, 0, "ORBIT DUO:ORBIT DUO MIDI 1 20:0");
        CSongLibrary library(db_path());
        const QVector<int> a = {1, 0, 2}, b = {0, 3, 4};
        for (int i = 0; i < 3; ++i)
        {
            // Only the first pedal's songs get names, taken from the slot number: A0 and A2. The
            // candidates' song lists are compared with these at the end.
            if (a[i] != 0)
                QVERIFY(library.record_slot({port, 10002}, quint32(i), fingerprint(a[i]),
                                            song(a[i], QString("A%1").arg(i))));
            if (b[i] != 0)
                QVERIFY(library.record_slot({port + "#2", 10002}, quint32(i), fingerprint(b[i]),
                                            song(b[i])));
        }
        if (keepForB)
        {
            // The song is recorded before it is kept, and it lies on no slot. It is kept for slot
            // 1 of the second pedal, which is what makes "#2" a candidate for an empty pedal.
            QVERIFY(library.record_song(song(7)));
            QVERIFY(library.keep_song(song(7).sha256, PIN_ONLY_COPY, port + "#2", 1));
        }
        // Another model's pedal is never a candidate.
        QVERIFY(library.record_slot({port, 10003}, 0, fingerprint(1), song(1)));
        QVector<SSlotFingerprint> connected;
        for (int seed : held)
            connected << (seed == 0 ? SSlotFingerprint() : fingerprint(seed));
        const SPedalMatch match = library.match_pedal(10002, port, connected);
        QCOMPARE(match.key, port + key);
        QCOMPARE(match.decided, decided);
        QStringList found;
        for (const SPedalCandidate& c : match.candidates)
            found << c.pedal.key.mid(port.size());
        // The order of the candidates is not part of what is tested, so both sides are compared
        // sorted; the empty suffix comes before "#2".
        found.sort();
        QCOMPARE(found, candidates);
        // Each candidate shows its songs' names, for the user to tell by.
        for (const SPedalCandidate& c : match.candidates)
            if (c.pedal.key == port)
                QCOMPARE(c.songs, QStringList({"A0", "A2"}));
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("everything, latest first")
            << "" << QStringList({"Outro", "intro (live)", "Verse riff", "Intro"});
        QTest::newRow("any case") << "INTRO" << QStringList({"intro (live)", "Intro"});
        QTest::newRow("notes too") << "capo" << QStringList({"Outro"});
        // In an SQL LIKE pattern a bare % would match every song. The empty result shows that the
        // text is escaped or compared literally.
        QTest::newRow("wildcards are text") << "%" << QStringList();
        QTest::newRow("nothing") << "chorus" << QStringList();
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        CSongLibrary library(db_path());
        qint64 tick = 0;
        // Each question for the time gets an answer one second later than the last. With the real
        // clock, songs recorded within the same millisecond would tie and "latest first" would
        // have no fixed order.
        library.set_clock([&tick]
                          { return QDateTime::fromMSecsSinceEpoch(++tick * 1000, Qt::UTC); });
        QVERIFY(library.record_slot(kPedalA, 0, fingerprint(1), song(1, "Intro")));
        QVERIFY(library.record_slot(kPedalA, 1, fingerprint(2), song(2, "Verse riff")));
        QVERIFY(library.record_slot(kPedalB, 4, fingerprint(3), song(3, "intro (live)")));
        QVERIFY(library.record_song(song(4, "Outro")));
        // The note is written "Capo" and searched as "capo", so the row finds Outro only if notes
        // are searched and case is ignored there as well.
        QVERIFY(library.set_notes(song(4).sha256, "Capo 3"));

        QStringList got;
        for (const SSongEntry& entry : library.search(text))
            got << entry.song.name;
        QCOMPARE(got, names);

        // Where each song is.
        const QVector<SSongEntry> all = library.search(QString());
        QCOMPARE(all[0].places.size(), 0);
        QCOMPARE(all[1].places.size(), 1);
        QCOMPARE(all[1].places[0].pedal_key, kPedalB.key);
        QCOMPARE(all[1].places[0].slot, 4u);
    }

    void journal_survives_a_restart()
    {
        SJournalEntry swap;
        swap.pedal_key = kPedalA.key;
        swap.pedal_model = kPedalA.model_id;
        swap.kind = JOURNAL_SWAP;
        swap.source = 2;
        swap.target = 7;
        swap.free_slot = 29;
        swap.sha256 = song(1).sha256;
        swap.target_sha256 = song(2).sha256;
        // The length is given because the bytes contain a zero: without it the array would end
        // after the first byte. The 0xff at the end is not valid UTF-8, so a plan stored as text
        // would come back changed.
        swap.plan = QByteArray("\x01\x00plan\xff", 7);
        // Three touched slots, the most that decode_slots accepts. They cover the edges: the
        // largest 16-bit sum, a slot with no page (-1) and no sums, and an ordinary one.
        swap.before = {{2, 0x1234500, {7, 0xFFFF}}, {7, -1, {}}, {29, 4096, {1}}};
        qint64 id = 0;
        {
            CSongLibrary library(db_path());
            id = library.journal_begin(swap);
            QVERIFY(id > 0);
            // The step is saved apart from the row itself, so after a crash the journal tells how
            // far the swap had come. The reopened library has to return 2.
            QVERIFY(library.journal_step(id, 2));
        }
        CSongLibrary library(db_path());
        // An unfinished entry belongs to one pedal and must not be offered while another is
        // connected.
        QVERIFY(library.journal_pending(kPedalB).isEmpty());
        const QVector<SJournalEntry> pending = library.journal_pending(kPedalA);
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].id, id);
        QCOMPARE(pending[0].kind, JOURNAL_SWAP);
        QCOMPARE(pending[0].source, 2u);
        QCOMPARE(pending[0].target, 7u);
        QCOMPARE(pending[0].free_slot, 29);
        QCOMPARE(pending[0].sha256, song(1).sha256);
        QCOMPARE(pending[0].target_sha256, song(2).sha256);
        QCOMPARE(pending[0].step, 2);
        QCOMPARE(pending[0].plan, swap.plan);
        QCOMPARE(pending[0].before.size(), 3);
        for (int i = 0; i < 3; ++i)
        {
            QCOMPARE(pending[0].before[i].slot, swap.before[i].slot);
            QCOMPARE(pending[0].before[i].info_address, swap.before[i].info_address);
            QCOMPARE(pending[0].before[i].sums, swap.before[i].sums);
        }
        // Both songs the row names stay in the cache until it is struck out.
        QCOMPARE(library.pinned_songs(), (QSet<QByteArray>{song(1).sha256, song(2).sha256}));
        QVERIFY(library.journal_finish(id));
        QVERIFY(library.pinned_songs().isEmpty());
        // A move of a song the library does not know keeps only its plan.
        SJournalEntry move = swap;
        move.kind = JOURNAL_MOVE;
        move.sha256.clear();
        move.target_sha256.clear();
        id = library.journal_begin(move);
        QVERIFY2(id > 0, qPrintable(library.error()));
        QCOMPARE(library.journal_pending(kPedalA).size(), 1);
        QVERIFY(library.journal_pending(kPedalA)[0].sha256.isEmpty());
        QVERIFY(library.journal_finish(id));
        QVERIFY(library.journal_pending(kPedalA).isEmpty());
    }

    // A song left on no slot is kept across restarts, pinned, until let go;
    // a journal's touched slots out of bounds read as no row.
    void kept_songs_stay_until_let_go()
    {
        {
            CSongLibrary library(db_path());
            QVERIFY(library.record_song(song(3, "Only copy")));
            QVERIFY(library.keep_song(song(3).sha256, PIN_ONLY_COPY, kPedalA.key, 4));
            // A malformed hash and a slot number out of range (300) are both refused, and the list
            // after the restart still has just the one good entry.
            QVERIFY(!library.keep_song("not a hash", PIN_ONLY_COPY, kPedalA.key, 4));
            QVERIFY(!library.keep_song(song(3).sha256, PIN_ONLY_COPY, kPedalA.key, 300));
        }
        CSongLibrary library(db_path());
        const QVector<SKeptSong> kept = library.kept_songs();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].song.name, QString("Only copy"));
        QCOMPARE(kept[0].pedal_key, kPedalA.key);
        QCOMPARE(kept[0].slot, 4u);
        QCOMPARE(library.pinned_songs(), QSet<QByteArray>{song(3).sha256});
        // Letting go has to clear both views: the song leaves the kept list, and its pin goes too,
        // which frees the cache to drop it.
        QVERIFY(library.let_go(song(3).sha256));
        QVERIFY(library.kept_songs().isEmpty());
        QVERIFY(library.pinned_songs().isEmpty());

        QVector<SJournalSlot> back;
        const QByteArray good = CSongLibrary::encode_slots({{3, 77, {1, 2}}});
        QVERIFY(CSongLibrary::decode_slots(good, back));
        // encode_slots writes what it is given without checking, which is how the tests produce
        // bad rows. decode_slots does the refusing: one byte missing, slot 300, or four entries
        // instead of at most three.
        QVERIFY(!CSongLibrary::decode_slots(good.left(good.size() - 1), back));
        QVERIFY(!CSongLibrary::decode_slots(CSongLibrary::encode_slots({{300, 77, {}}}), back));
        QVERIFY(!CSongLibrary::decode_slots(
            CSongLibrary::encode_slots({{1, 1, {}}, {2, 2, {}}, {3, 3, {}}, {4, 4, {}}}), back));
    }

    void bad_input_is_refused_and_the_library_stays()
    {
        CSongLibrary library(db_path());
        QVERIFY(library.record_song(song(1, "Intro")));
        // One character over the limit of 200. Each refusal sets its own message, which is
        // compared before the next call replaces it.
        QVERIFY(!library.rename_song(song(1).sha256, QString(201, 'x')));
        QCOMPARE(library.error(), QString("A song name has at most 200 characters."));
        QVERIFY(!library.set_tempo(song(1).sha256, 1000, 4));
        QCOMPARE(library.error(), QString("A tempo is from 20 to 400 BPM."));
        QVERIFY(!library.rename_song(song(9).sha256, "Nobody"));
        QCOMPARE(library.error(), QString("The library holds no such song."));
        // Refused for not being a hash. The checks after it show that the songs table is still
        // there and that the name is unchanged after all the refused calls.
        QVERIFY(!library.rename_song("'; DROP TABLE songs; --", "x"));
        QVERIFY(library.is_available());
        SSongRecord found;
        QVERIFY(library.find_song(song(1).sha256, found));
        QCOMPARE(found.name, QString("Intro"));
    }

    // Outlines are kept by the song's SHA-256 and survive a restart; a
    // library of the first version gains them and keeps its songs.
    void peaks_are_kept_and_older_libraries_migrated()
    {
        // 4000 samples are 2000 frames of 2 channels. The sawtooth runs from -1.0 to 0.99 and
        // repeats every 200 samples, so the outline has real lows and highs to compare after the
        // restart.
        std::vector<float> x(4000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = float(int(i % 200) - 100) / 100.0f;
        const SPeakSummary peaks = PeakSummary::from_floats(x.data(), 2000, 2);
        {
            CSongLibrary library(db_path());
            QVERIFY(library.record_slot(kPedalA, 0, fingerprint(1), song(1, "Intro")));
        }
        {
            // As the first version left it.
            CRawDb raw(db_path());
            // Takes away what later versions added and sets the version number back last. The
            // library is closed at this point, so the next one to open the file sees version 1 and
            // has to migrate.
            QVERIFY(raw.exec("DROP TABLE peaks") && raw.exec("DROP TABLE pins") &&
                    raw.exec("ALTER TABLE journal DROP COLUMN before") &&
                    raw.exec("ALTER TABLE journal DROP COLUMN plan") &&
                    raw.exec("UPDATE schema_version SET version = 1"));
        }
        {
            CSongLibrary library(db_path());
            QVERIFY2(library.is_available(), qPrintable(library.error()));
            QCOMPARE(library.file_schema_version(), CSongLibrary::kSchemaVersion);
            SSongRecord found;
            QVERIFY(library.find_song(song(1).sha256, found));
            QCOMPARE(found.name, QString("Intro"));
            SPeakSummary none;
            // The migrated table starts empty: the song is known but has no outline until one is
            // stored.
            QVERIFY(!library.find_peaks(song(1).sha256, none));
            QVERIFY(!library.has_peaks(song(1).sha256));
            QVERIFY(library.store_peaks(song(1).sha256, peaks));
            QVERIFY(!library.store_peaks("not a sha", peaks));
            // Refused because the outline is empty, not because song(2) is unknown: the test of
            // damaged outlines below stores one for a song that was never recorded.
            QVERIFY(!library.store_peaks(song(2).sha256, SPeakSummary()));
        }
        CSongLibrary library(db_path());
        SPeakSummary back;
        QVERIFY(library.has_peaks(song(1).sha256));
        QVERIFY(library.find_peaks(song(1).sha256, back));
        QCOMPARE(back, peaks);
    }

    // Each value is a piece of SQL, quotes included, that goes into an INSERT as it stands. SQLite
    // stores values of other types in a column unless the schema forbids it, so text and numbers
    // can really turn up where a blob belongs.
    void damaged_peaks_read_as_absent_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("text") << "'peaks'";
        QTest::newRow("integer") << "42";
        QTest::newRow("empty blob") << "X''";
        QTest::newRow("another version") << "X'02010200040000000000000000010002'";
        QTest::newRow("low above high") << "X'0101020004000000000000000100"
                                           "0002'";
        QTest::newRow("cut short") << "X'01010200040000000000000000'";
        // Ten million zero bytes, to show that a blob far larger than an outline is turned down
        // like the other bad values.
        QTest::newRow("huge") << "zeroblob(10000000)";
    }

    void damaged_peaks_read_as_absent()
    {
        QFETCH(QString, value);
        const QByteArray sha = song(1).sha256;
        {
            CRawDb raw(db_path());
            CSongLibrary library(db_path());
            QVERIFY(library.is_available());
            // Needs the peaks table, which the library has created by now, and needs the library
            // to hold no lock while it is open.
            QVERIFY(raw.exec(QString("INSERT INTO peaks VALUES ('%1', %2)")
                                 .arg(QString::fromLatin1(sha), value)));
        }
        CSongLibrary library(db_path());
        SPeakSummary peaks;
        QVERIFY(!library.find_peaks(sha, peaks));
        // A failed read must not leave half an outline behind in the caller's object.
        QVERIFY(peaks.is_empty());
        // The library goes on working, and a good outline replaces the bad one.
        QVERIFY(library.is_available());
        const float x[] = {0.5f, -0.5f};
        QVERIFY(library.store_peaks(sha, PeakSummary::from_floats(x, 2, 1)));
        QVERIFY(library.find_peaks(sha, peaks));
        QCOMPARE(peaks.frames, quint64(2));
    }

    void fresh_and_empty_files_are_migrated_data()
    {
        QTest::addColumn<bool>("emptyFile");
        QTest::newRow("no file") << false;
        QTest::newRow("empty file") << true;
    }

    void fresh_and_empty_files_are_migrated()
    {
        QFETCH(bool, emptyFile);
        if (emptyFile)
            QVERIFY(put_file(db_path(), QByteArray()));
        CSongLibrary library(db_path());
        QVERIFY2(library.is_available(), qPrintable(library.error()));
        QCOMPARE(library.file_schema_version(), CSongLibrary::kSchemaVersion);
        QVERIFY(library.record_slot(kPedalA, 0, fingerprint(1), song(1, "Intro")));
    }

    // The messages are beginnings. Those that end with an opening bracket go on with the reason
    // for the damage, which is not fixed here; the test checks the end of those separately.
    void unfit_files_leave_the_library_without_names_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QString>("message");
        const QString shown = QDir::toNativeSeparators(db_path());
        QTest::newRow("garbage") << QByteArray("garbage")
                                 << QString("The song library %1 is damaged (").arg(shown);
        // Version 7 has to stay above kSchemaVersion. Once the library reaches 7, this row no
        // longer describes a newer file, and the number has to be raised here and in the INSERT
        // below.
        QTest::newRow("newer schema")
            << QByteArray("newer")
            << QString("The song library %1 was written by a newer Kestrova (library version 7; "
                       "this Kestrova reads up to %3). %2 The file is left as it is.")
                   .arg(shown, kCarryOn)
                   .arg(CSongLibrary::kSchemaVersion);
        QTest::newRow("another program's database")
            << QByteArray("foreign")
            << QString("%1 is not a Kestrova song library. %2 The file is left as it is.")
                   .arg(shown, kCarryOn);
        QTest::newRow("version unreadable")
            << QByteArray("badversion")
            << QString("The song library %1 is damaged (its version is unreadable). %2 Move the "
                       "file away to start a new library.")
                   .arg(shown, kCarryOn);
        QTest::newRow("torn pages")
            << QByteArray("torn") << QString("The song library %1 is damaged (").arg(shown);
    }

    void unfit_files_leave_the_library_without_names()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QString, message);
        if (setup == "garbage")
        {
            QByteArray junk;
            // A fixed pattern, so each run sees the same junk. It starts with a zero byte and
            // therefore lacks the header text every SQLite file begins with.
            for (int i = 0; i < 8192; ++i)
                junk.append(char((i * 7919) >> 3));
            QVERIFY(put_file(db_path(), junk));
        }
        else if (setup == "torn")
        {
            {
                CSongLibrary library(db_path());
                for (int i = 1; i <= 12; ++i)
                {
                    SSongRecord s = song(i, "Song");
                    // Twelve notes of 3000 characters come to 36000, which pushes the file past
                    // the 8 pages of 4096 bytes checked below, so that there is plenty beyond the
                    // first page to damage.
                    s.notes = QString(3000, QChar('a' + i));
                    QVERIFY(library.record_slot(kPedalA, quint32(i), fingerprint(i), s));
                }
            }
            QByteArray bytes = file_bytes(db_path());
            QVERIFY(bytes.size() > 8 * 4096);
            // Pages past the first overwritten, as a half-written sector leaves them.
            for (int i = 4096 + 100; i < bytes.size(); i += 3)
                bytes[i] = char(i * 13);
            QVERIFY(put_file(db_path(), bytes));
        }
        else
        {
            CRawDb raw(db_path());
            if (setup == "newer")
                QVERIFY(raw.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)") &&
                        raw.exec("INSERT INTO schema_version VALUES (7)"));
            else if (setup == "foreign")
                QVERIFY(raw.exec("CREATE TABLE invoices (id INTEGER)"));
            else
                QVERIFY(raw.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)") &&
                        raw.exec("INSERT INTO schema_version VALUES ('one')"));
        }
        // Taken once the raw connection is closed, so it is the finished file. The comparison at
        // the end comes after the library has been closed too, so neither opening, the refused
        // calls nor closing may write to an unfit file.
        const QByteArray before = file_bytes(db_path());
        {
            CSongLibrary library(db_path());
            // Only the beginning is compared, with the real error shown on failure. Garbage has no
            // earlier clean close behind it, so its message ends with the advice to move the file
            // away, while the torn file's offers a copy.
            QVERIFY2(library.error().startsWith(message), qPrintable(library.error()));
            // The torn library was closed cleanly before: its copy is offered.
            if (message.endsWith('(') && setup == "torn")
                QVERIFY2(library.error().contains(
                             QString("). %1 Kestrova can go back to the copy of the library "
                                     "saved on ")
                                 .arg(kCarryOn)),
                         qPrintable(library.error()));
            else if (message.endsWith('('))
                QVERIFY(library.error().endsWith(
                    QString("). %1 Move the file away to start a new library.").arg(kCarryOn)));
            check_without_names(library);
        }
        QCOMPARE(file_bytes(db_path()), before);
    }

    // What the library and the cache keep is private to their user, however
    // permissive the umask, and a folder or file left wider is tightened.
    void data_is_private_to_its_user_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("existing");
        QTest::newRow("fresh folder, umask 022") << 0022 << false;
        QTest::newRow("fresh folder, umask 002") << 0002 << false;
        QTest::newRow("wider folder and files left by an older run") << 0022 << true;
    }

    void data_is_private_to_its_user()
    {
        QFETCH(int, mask);
        QFETCH(bool, existing);
        // Has to be a named object that lives to the end of the test: the library and the cache
        // create their files under this mask.
        const CUmask umaskScope(mode_t(mask & 0777));
        // Neither "fresh" nor "Kestrova" exists yet, so the library has to create two levels. Only
        // the inner one is its own and becomes private.
        const QString folder = m_dir.filePath("fresh/Kestrova");
        const QString path = folder + "/library.sqlite";
        const QString songs = folder + "/songs";
        const QByteArray bytes = "a song's bytes";
        // The cache names a file by the SHA-256 of its content. Knowing the name beforehand lets
        // the test leave a wide-open file there and find it again afterwards.
        const QString songFile = songs + "/" + QString::fromLatin1(sha_of(bytes));
        if (existing)
        {
            QVERIFY(QDir().mkpath(songs));
            QVERIFY(put_file(path, QByteArray()));
            QVERIFY(put_file(songFile, bytes));
            // Set outright, because the modes that mkpath and put_file produce depend on the umask
            // in force.
            for (const QString& p : {folder, songs})
                QVERIFY(chmod(QFile::encodeName(p).constData(), 0755) == 0);
            for (const QString& p : {path, songFile})
                QVERIFY(chmod(QFile::encodeName(p).constData(), 0644) == 0);
        }
        {
            CSongLibrary library(path);
            QVERIFY2(library.is_available(), qPrintable(library.error()));
            QVERIFY(library.record_slot(kPedalA, 0, fingerprint(1), song(1, "Intro")));
            CSongCache cache(songs, 1 << 20);
            QVERIFY2(cache.put(bytes), qPrintable(cache.error()));
        }
        QCOMPARE(mode_of(folder), mode_t(0700));
        QCOMPARE(mode_of(songs), mode_t(0700));
        QCOMPARE(mode_of(path), mode_t(0600));
        QCOMPARE(mode_of(songFile), mode_t(0600));
        // The parents keep the system's defaults.
        if (!existing)
            QCOMPARE(mode_of(m_dir.filePath("fresh")), mode_t(0777 & ~mode_t(mask)));
    }

    // Each clean close keeps a copy, three at most; a damaged file is then
    // not the end of the names: the newest copy that checks out comes back,
    // and the damaged file is kept aside.
    void damaged_library_goes_back_to_a_good_copy()
    {
        // Each run adds one take and closes, which shifts the copies by one. After four runs .1
        // holds takes 1 to 4, .2 takes 1 to 3 and .3 takes 1 and 2; the copy with take 1 alone has
        // dropped out.
        for (int run = 1; run <= 4; ++run)
        {
            CSongLibrary library(db_path());
            QVERIFY2(library.is_available(), qPrintable(library.error()));
            QVERIFY(library.record_slot(kPedalA, quint32(run), fingerprint(run),
                                        song(run, QString("Take %1").arg(run))));
        }
        for (int n = 1; n <= 3; ++n)
            QVERIFY(QFileInfo::exists(db_path() + "." + QString::number(n)));
        QVERIFY(!QFileInfo::exists(db_path() + ".4"));
        QVERIFY(!QFileInfo::exists(db_path() + ".new"));

        // The header overwritten, as a stray write leaves it.
        QByteArray bytes = file_bytes(db_path());
        // The first 100 bytes are the SQLite file header, so the file is no longer recognised as a
        // database at all. The changed content is kept in bytes for the comparison at the end.
        bytes.replace(0, 100, QByteArray(100, 'x'));
        QVERIFY(put_file(db_path(), bytes));
        // The newest copy damaged too: the next older one is offered.
        QByteArray newest = file_bytes(db_path() + ".1");
        // The copy keeps its header and is damaged further in, so it can only be ruled out by
        // checking its content, not by whether it opens.
        for (int i = 4096 + 100; i < newest.size(); i += 3)
            newest[i] = char(i * 13);
        QVERIFY(put_file(db_path() + ".1", newest));

        CSongLibrary library(db_path());
        QVERIFY(!library.is_available());
        QVERIFY2(library.error().startsWith(QString("The song library %1 is damaged (")
                                                .arg(QDir::toNativeSeparators(db_path()))),
                 qPrintable(library.error()));
        QVERIFY2(library.error().contains("go back to the copy of the library saved on"),
                 qPrintable(library.error()));
        QCOMPARE(library.newest_good_copy(), db_path() + ".2");
        // Set before restoring because the time goes into the name of the file put aside: noon UTC
        // on that day becomes 20260501T120000Z.
        library.set_clock([] { return QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC); });
        QVERIFY2(library.restore_copy(library.newest_good_copy()), qPrintable(library.error()));
        QVERIFY(library.is_available());
        SSongRecord found;
        // The copy of the third close holds the first three takes.
        QCOMPARE(library.lookup_slot(kPedalA, 3, fingerprint(3), &found), SLOT_KNOWN);
        QCOMPARE(found.name, QString("Take 3"));
        // Take 4 was only in the damaged file and in the damaged copy .1, so it is lost. Finding
        // it would mean that the wrong copy had been used.
        QCOMPARE(library.lookup_slot(kPedalA, 4, fingerprint(4)), SLOT_UNKNOWN);
        QCOMPARE(file_bytes(db_path() + ".damaged-20260501T120000Z"), bytes);
    }

    void locked_file_leaves_the_library_without_names()
    {
        const QString message = QString("The song library %1 is in use by another program. %2")
                                    .arg(QDir::toNativeSeparators(db_path()), kCarryOn);
        {
            CSongLibrary library(db_path());
            QVERIFY(library.record_slot(kPedalA, 0, fingerprint(1), song(1, "Intro")));
        }
        // Opened before the lock is taken and left open throughout, to cover the case where the
        // trouble starts while the program is running.
        CSongLibrary running(db_path());
        QVERIFY(running.is_available());
        {
            CRawDb other(db_path());
            QVERIFY(other.exec("PRAGMA locking_mode = EXCLUSIVE"));
            // Never committed: the lock lasts until other is closed at the end of the block, and
            // SQLite then rolls the update back.
            QVERIFY(other.exec("BEGIN EXCLUSIVE"));
            QVERIFY(other.exec("UPDATE songs SET notes = 'other program'"));

            CSongLibrary starting(db_path());
            QCOMPARE(starting.error(), message);
            check_without_names(starting);

            // Already running when the lock came: the next use finds it.
            QCOMPARE(running.lookup_slot(kPedalA, 0, fingerprint(1)), SLOT_UNKNOWN);
            QCOMPARE(running.error(), message);
            check_without_names(running);
        }
        // A library opened after the lock is gone works again and still has the name.
        CSongLibrary later(db_path());
        SSongRecord found;
        QCOMPARE(later.lookup_slot(kPedalA, 0, fingerprint(1), &found), SLOT_KNOWN);
        QCOMPARE(found.name, QString("Intro"));
    }

    void reads_leave_no_lock_behind()
    {
        // The library keeps its statements prepared: none of them may keep
        // the file locked once the call that used it is over, or the command
        // line could not write while the window is open.
        CSongLibrary running(db_path());
        QVERIFY(running.record_slot(kPedalA, 0, fingerprint(1), song(1, "Intro")));
        const float x[] = {0.5f, -0.5f};
        QVERIFY(running.store_peaks(song(1).sha256, PeakSummary::from_floats(x, 2, 1)));
        // Two rounds because the second one uses statements that have already been run once. A
        // statement left unfinished by the first round would show up as a lock then at the latest.
        for (int round = 0; round < 2; ++round)
        {
            SSongRecord found;
            QCOMPARE(running.lookup_slot(kPedalA, 0, fingerprint(1), &found), SLOT_KNOWN);
            SPeakSummary peaks;
            QVERIFY(running.find_peaks(song(1).sha256, peaks));
            QCOMPARE(running.search(QString()).size(), 1);
            QCOMPARE(running.pedals().size(), 1);
            QVERIFY(running.journal_pending(kPedalA).isEmpty());
            // One connected pedal with no slots at all still gets one answer, and the query behind
            // it is covered by the lock check too.
            QCOMPARE(running.identify_pedals(kPedalA.model_id, kPedalA.key, {{}}).size(), 1);

            CRawDb other(db_path());
            // The actual check: SQLite grants an exclusive transaction only when no other
            // connection has a read or write under way. If this fails, one of the calls above left
            // its statement open.
            QVERIFY(other.exec("BEGIN EXCLUSIVE"));
            QVERIFY(other.exec(QString("UPDATE songs SET name = 'Take %1'").arg(round)));
            QVERIFY(other.exec("COMMIT"));
            // The kept statements read what the other program wrote.
            QCOMPARE(running.lookup_slot(kPedalA, 0, fingerprint(1), &found), SLOT_KNOWN);
            // The names are "Take 0" and then "Take 1", so an answer remembered from before the
            // write would be noticed in either round.
            QCOMPARE(found.name, QString("Take %1").arg(round));
        }
        QVERIFY(running.is_available());
    }

    void read_only_file_leaves_the_library_without_names()
    {
        {
            CSongLibrary library(db_path());
            QVERIFY(library.record_song(song(1, "Intro")));
        }
        // The unprivileged user has to get as far as the file, or the test would meet a closed
        // folder instead of a read-only file. The library has just made its own folder private, so
        // that one in particular must be opened up again.
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir.filePath("data")).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(db_path()).constData(), 0444) == 0);
        {
            // Declared before the library, so it is destroyed after it: the library is opened,
            // used and closed without root's rights.
            CUnprivileged nobody;
            CSongLibrary library(db_path());
            QCOMPARE(library.error(), QString("The song library %1 cannot be written. %2")
                                          .arg(QDir::toNativeSeparators(db_path()), kCarryOn));
            check_without_names(library);
        }
        QVERIFY(::chmod(QFile::encodeName(db_path()).constData(), 0644) == 0);
    }

    // Each row breaks one column that the library reads back. The values are ones SQLite will
    // store without complaint, so the check has to be made when the row is read.
    void rows_out_of_range_are_absent_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("negative length") << "UPDATE songs SET bytes = -5";
        QTest::newRow("length as text") << "UPDATE songs SET bytes = 'long'";
        QTest::newRow("frames beyond bytes") << "UPDATE songs SET frames = bytes + 1";
        QTest::newRow("absurd channels") << "UPDATE songs SET channels = 300";
        QTest::newRow("tempo as text") << "UPDATE songs SET tempo_bpm = 'fast'";
        QTest::newRow("tempo out of range") << "UPDATE songs SET tempo_bpm = 1e300";
        // Gives a name of 300 characters, above the 200 that rename_song accepts.
        QTest::newRow("name too long") << "UPDATE songs SET name = printf('%.300c', 'x')";
        QTest::newRow("name as blob") << "UPDATE songs SET name = X'00FF'";
        QTest::newRow("date before 1970") << "UPDATE songs SET first_seen = -1";
        // The hash is changed in both tables, so the slot still points at its song. The row then
        // has to be turned down for the malformed hash and not merely because the song was not
        // found.
        QTest::newRow("short sha")
            << "UPDATE songs SET sha256 = 'abc'; UPDATE slots SET sha256 = 'abc'";
        QTest::newRow("upper-case sha")
            << "UPDATE songs SET sha256 = upper(sha256); UPDATE slots SET sha256 = upper(sha256)";
        QTest::newRow("slot chain hash short") << "UPDATE slots SET chain_sha256 = 'xyz'";
        // Three bytes cannot hold whole 16-bit sums. The text in the next row has a fitting length
        // of four, so only its type gives it away.
        QTest::newRow("odd flash sums") << "UPDATE slots SET flash_sums = X'010203'";
        QTest::newRow("flash sums as text") << "UPDATE slots SET flash_sums = 'abcd'";
        // Any negative address other than -1, which is the valid value for "no page".
        QTest::newRow("negative page address") << "UPDATE slots SET info_address = -7";
        // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. Cut down to 32 bits
        // it would become 0 and pass for a length.
        QTest::newRow("length beyond 32 bits") << "UPDATE slots SET dir_bytes = 4294967296";
    }

    void rows_out_of_range_are_absent()
    {
        QFETCH(QString, damage);
        {
            CSongLibrary library(db_path());
            SSongRecord s = song(1, "Intro");
            s.tempo_bpm = 90;
            QVERIFY(library.record_slot(kPedalA, 0, fingerprint(1), s));
            QVERIFY(library.record_slot(kPedalA, 1, fingerprint(2), song(2, "Verse")));
        }
        {
            CRawDb raw(db_path());
            // Only the first song and slot are damaged.
            for (QString statement : damage.split("; "))
            {
                statement += statement.startsWith("UPDATE songs") ? QString(" WHERE name = 'Intro'")
                                                                  : QString(" WHERE slot = 0");
                QVERIFY(raw.exec(statement));
            }
        }
        CSongLibrary library(db_path());
        QVERIFY2(library.is_available(), qPrintable(library.error()));
        // The fingerprint asked for is the one that was recorded, so any damaged field, in the
        // song or in the slot, has to lead to "unknown". The neighbouring slot shows that the loss
        // stays with the one row.
        QCOMPARE(library.lookup_slot(kPedalA, 0, fingerprint(1)), SLOT_UNKNOWN);
        QCOMPARE(library.lookup_slot(kPedalA, 1, fingerprint(2)), SLOT_KNOWN);
        bool sawVerse = false;
        for (const SSongEntry& entry : library.search(QString()))
        {
            if (entry.song.name == "Verse")
                sawVerse = entry.places.size() == 1;
            else // Intro's song row is damaged (and it is absent) or its slot row is
                QVERIFY(entry.places.isEmpty());
        }
        // Makes sure that Verse was listed with its one slot; the loop alone would also pass on an
        // empty result.
        QVERIFY(sawVerse);
    }
};

QTEST_GUILESS_MAIN(tst_song_library)
#include "tst_song_library.moc"
