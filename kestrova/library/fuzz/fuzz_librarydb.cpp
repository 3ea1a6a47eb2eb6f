// The song library over a damaged database. The first byte picks how the
// rest is used:
//   0 mod 8: the whole database file, as a crash or a stray write leaves
//         it, opened afresh (the open's own checks);
//   other even: bytes laid over a library that is open already, from its
//         second page on (the next two bytes say where), as a file damaged
//         under a running program: the open's check has passed, so the rows
//         are read back from whatever the damaged pages hold;
//   odd:  the values of one row of each table, bound into a kept library
//         (type tag, then the value), so rows that SQLite accepts but the
//         library never wrote reach the code that reads them back.
// Bits 3 to 5 of the first byte pick what the library is then asked, one
// group per input so an input costs a handful of statements: 0 to 3 that
// slot looked up (its recorded fingerprint, its song and the song's
// outline), 4 the searches, 5 the pedals (and two of one model told apart),
// 6 the journal, 7 a write (a slot recorded, a song renamed). It must never
// crash, and whatever it hands out must be in bounds.
//
// Speed: the files live in memory (/dev/shm where there is one), the
// last two modes keep their library open across inputs, as a reopen per
// input would mostly measure SQLite's open and the schema check again, and
// run without SQLite's file locks (open_with_locks); under the address
// sanitizer SQLite's own allocations bypass it (plain_heap_for_sqlite), and
// a fuzzing run keeps no allocation stacks (__asan_default_options).
#include "FuzzHarness.h"

#include "library/CSlotOperations.h"
#include "audio/PeakSummary.h"
#include "library/CSongLibrary.h"
#include "library/LibraryRows.h"
#include "library/SongFingerprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
const SPedalIdentity kPedal{QStringLiteral("fuzz"), 1};

QTemporaryDir& work_dir()
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/fuzz_librarydb-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_librarydb-XXXXXX"));
    return dir;
}

// SQLite as Qt's driver plugin brought it in (the probe loads the plugin).
void* sqlite_symbol(const char* name)
{
    static void* s_lib = []
    {
        {
            QSqlDatabase probe =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz_probe"));
            (void)probe;
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fuzz_probe"));
        return dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    }();
    return s_lib != nullptr ? dlsym(s_lib, name) : nullptr;
}

// The file layer the next connection opens with. The kept libraries and the
// row writer run without SQLite's POSIX locks: one process and one thread,
// and the two connections on the rows file take turns, so the locks guard
// nothing there, and they were four system calls of every statement.
// "unix-none" is SQLite's own layer for that: the reads, the writes, the
// journal and the check of the change counter before each statement are
// the same. A whole file opened afresh keeps the locks, as a header that
// asks for the write-ahead log needs them.
void open_with_locks(bool locks)
{
    using Find = void* (*)(const char*);
    using MakeDefault = int (*)(void*, int);
    static const auto s_find = reinterpret_cast<Find>(sqlite_symbol("sqlite3_vfs_find"));
    static const auto s_make_default =
        reinterpret_cast<MakeDefault>(sqlite_symbol("sqlite3_vfs_register"));
    static void* const s_plain = s_find != nullptr ? s_find("unix") : nullptr;
    static void* const s_none = s_find != nullptr ? s_find("unix-none") : nullptr;
    void* vfs = locks ? s_plain : s_none;
    if (vfs != nullptr && s_make_default != nullptr)
        s_make_default(vfs, 1);
}

QString db_path()
{
    return work_dir().filePath(QStringLiteral("library.sqlite"));
}

// Straight from the caller's bytes: an input's file is up to 45 kB, and a
// copy of it per input was a large block through the sanitizer.
void write_file(const QString& path, const char* bytes, size_t size)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink((name + "-journal").constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, bytes, size);
    ::close(fd);
}

void write_file(const QString& path, const QByteArray& bytes)
{
    write_file(path, bytes.constData(), size_t(bytes.size()));
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SSongRecord seed_song(int seed, const QString& name = QString())
{
    SSongRecord song;
    song.sha256 = QByteArray(64, char('a' + seed));
    song.bytes = 192 * 100 * seed;
    song.frames = 100 * seed;
    song.channels = 1;
    song.name = name;
    song.tempo_bpm = 100 + seed;
    song.bars = 4;
    return song;
}

SSlotFingerprint seed_fingerprint(int seed)
{
    const unsigned short chain[] = {static_cast<unsigned short>(seed), 3};
    SSlotFingerprint f;
    f.bytes = quint32(192 * 100 * seed);
    f.chain_sha256 = SongFingerprint::chain_hash(chain, 2);
    f.info_address = 4096 * seed;
    f.flash_sums = {quint16(seed), 7};
    return f;
}

// A library as Kestrova leaves it, with a little of everything in it.
QByteArray fresh_library(bool withRows)
{
    const QString path = db_path();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    {
        CSongLibrary library(path);
        library.set_clock([] { return QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC); });
        if (withRows)
        {
            library.record_slot(kPedal, 0, seed_fingerprint(1), seed_song(1, "Intro"));
            library.record_slot(kPedal, 2, seed_fingerprint(2), seed_song(2, "Verse"));
            const float x[] = {0.25f, -0.5f, 0.75f, -1.0f};
            library.store_peaks(seed_song(1).sha256, PeakSummary::from_floats(x, 2, 2));
            library.set_pedal_label(kPedal, "Left");
            SJournalEntry move;
            move.pedal_key = kPedal.key;
            move.pedal_model = kPedal.model_id;
            move.sha256 = seed_song(1).sha256;
            move.target = 4;
            move.before = {{0, 4096, {1, 2}}, {4, -1, {}}};
            library.journal_begin(move);
            library.keep_song(seed_song(2).sha256, PIN_ONLY_COPY, kPedal.key, 2);
        }
    }
    return read_file(path);
}

// Reads one tagged value: 0 null, 1 integer, 2 real, 3 text, 4 blob.
QVariant take_value(const uint8_t*& data, size_t& size)
{
    if (size == 0)
        return QVariant();
    const uint8_t tag = data[0] % 5;
    ++data;
    --size;
    switch (tag)
    {
    case 1:
    case 2:
    {
        unsigned char raw[8] = {};
        const size_t n = size < 8 ? size : 8;
        std::memcpy(raw, data, n);
        data += n;
        size -= n;
        qint64 v = 0;
        std::memcpy(&v, raw, 8);
        if (tag == 1)
            return QVariant(v);
        double d = 0;
        std::memcpy(&d, raw, 8);
        return QVariant(d);
    }
    case 3:
    case 4:
    {
        size_t n = size > 0 ? data[0] : 0;
        if (size > 0)
        {
            ++data;
            --size;
        }
        if (n > size)
            n = size;
        const QByteArray bytes(reinterpret_cast<const char*>(data), int(n));
        data += n;
        size -= n;
        return tag == 3 ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
    }
    default:
        return LibraryRows::null_of<QString>();
    }
}

QString rows_path()
{
    return work_dir().filePath(QStringLiteral("rows.sqlite"));
}

// The rows mode's library, made once and kept open; opened again only after
// a row made it give up (it closes its connection then).
CSongLibrary& rows_library()
{
    // Never destroyed: at exit Qt's SQL connections are gone before statics.
    static CSongLibrary* s_library = nullptr;
    if (!s_library)
        write_file(rows_path(), fresh_library(false));
    if (!s_library || !s_library->is_available())
    {
        delete s_library;
        open_with_locks(false);
        s_library = new CSongLibrary(rows_path());
    }
    return *s_library;
}

QString pages_path()
{
    return work_dir().filePath(QStringLiteral("pages.sqlite"));
}

// The library the page mode damages, and the file as it was written.
const QByteArray& pristine_pages()
{
    static const QByteArray s_bytes = fresh_library(true);
    return s_bytes;
}

CSongLibrary& pages_library()
{
    static CSongLibrary* s_library = nullptr; // as in rows_library
    if (!s_library || !s_library->is_available())
    {
        delete s_library;
        write_file(pages_path(), pristine_pages());
        open_with_locks(false);
        s_library = new CSongLibrary(pages_path());
    }
    return *s_library;
}

// The file restored, then the input laid over it past the first page; the
// change counter in the header moves on, so the open connection drops what
// it has cached and reads the damaged pages. The image and the descriptor
// are kept across inputs: a fresh 50 kB block per input was mostly the
// sanitizer's page faults, and an open and close per input two more calls.
void damage_pages(const uint8_t* data, size_t size)
{
    static quint32 s_counter = 0;
    static std::vector<char> s_file;
    static int s_fd = -1;
    CSongLibrary& library = pages_library();
    (void)library;
    const QByteArray& pristine = pristine_pages();
    const int page = 4096;
    if (pristine.size() <= page || size < 2)
        return;
    if (s_fd < 0)
    {
        s_file.assign(pristine.constBegin(), pristine.constEnd());
        s_fd = ::open(QFile::encodeName(pages_path()).constData(), O_RDWR | O_CLOEXEC);
        if (s_fd < 0)
            return;
    }
    char* file = s_file.data();
    std::memcpy(file, pristine.constData(), size_t(pristine.size()));
    const int room = pristine.size() - page;
    const int at = page + ((data[0] << 8) | data[1]) % room;
    const int n = int(std::min<size_t>(size - 2, size_t(pristine.size() - at)));
    std::memcpy(file + at, data + 2, size_t(n));
    // Far from what the library's own writes since made of it.
    const quint32 counter = 0x10000u + 256u * ++s_counter;
    for (int i = 0; i < 4; ++i)
        file[24 + i] = char((counter >> (8 * (3 - i))) & 0xFF);
    (void)!::pwrite(s_fd, file, size_t(pristine.size()), 0);
}

// The harness's own connection to the rows file and its statements,
// prepared once (parsing them per input cost more than the library's own
// reads). Its journal stays in memory: its writes are not what is tested.
struct SRowWriter
{
    QSqlDatabase db;
    QSqlQuery begin, commit, pedal, song, slot, journal, label, peaks;
    std::vector<QSqlQuery> clear;

    SRowWriter()
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz_rows"));
        db.setDatabaseName(rows_path());
        db.open();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
        const auto prepared = [this](const char* sql)
        {
            QSqlQuery query(db);
            query.prepare(QString::fromLatin1(sql));
            return query;
        };
        begin = prepared("BEGIN IMMEDIATE");
        commit = prepared("COMMIT");
        for (const char* table : {"DELETE FROM peaks", "DELETE FROM journal", "DELETE FROM slots",
                                  "DELETE FROM songs", "DELETE FROM pedals"})
            clear.push_back(prepared(table));
        pedal = prepared("INSERT INTO pedals (id, pedal_key, model_id, label, first_seen, "
                         "last_seen) VALUES (1, 'fuzz', 1, '', 0, 0)");
        song = prepared("INSERT INTO songs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        slot = prepared("INSERT INTO slots VALUES (1, ?, ?, ?, ?, ?, ?, ?)");
        journal = prepared("INSERT INTO journal VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        label = prepared("UPDATE pedals SET label = ?, last_seen = ?");
        peaks = prepared("INSERT INTO peaks VALUES (?, ?)");
    }
};

void run(QSqlQuery& query)
{
    query.exec();
    query.finish();
}

// The fuzz input's values as one row of each table, through a connection of
// its own (the library never writes such rows), after the last input's rows
// are gone.
void insert_rows(const uint8_t* data, size_t size)
{
    rows_library();
    // Never destroyed, as the libraries above.
    static SRowWriter* s_writer = []
    {
        open_with_locks(false);
        return new SRowWriter;
    }();
    SRowWriter& w = *s_writer;
    if (!w.db.isOpen())
        return;
    run(w.begin);
    for (QSqlQuery& clear : w.clear)
        run(clear);
    run(w.pedal);
    const QVariant sha = take_value(data, size);
    w.song.addBindValue(sha);
    for (int i = 0; i < 10; ++i)
        w.song.addBindValue(take_value(data, size));
    run(w.song);
    w.slot.addBindValue(take_value(data, size));
    w.slot.addBindValue(sha);
    for (int i = 0; i < 5; ++i)
        w.slot.addBindValue(take_value(data, size));
    run(w.slot);
    for (int i = 0; i < 10; ++i)
        w.journal.addBindValue(take_value(data, size));
    run(w.journal);
    w.label.addBindValue(take_value(data, size));
    w.label.addBindValue(take_value(data, size));
    run(w.label);
    w.peaks.addBindValue(sha);
    w.peaks.addBindValue(take_value(data, size));
    run(w.peaks);
    run(w.commit);
}

void check_song(const SSongRecord& song)
{
    FUZZ_CHECK(SongLibrary::is_sha256_hex(song.sha256));
    FUZZ_CHECK(song.bytes >= 1 && song.bytes <= SongLibrary::kMaxSongBytes);
    FUZZ_CHECK(song.frames >= 0 && song.frames <= song.bytes);
    FUZZ_CHECK(song.channels >= 1 && song.channels <= SongLibrary::kMaxChannels);
    FUZZ_CHECK(song.name.size() <= SongLibrary::kMaxNameLength);
    FUZZ_CHECK(song.tempo_bpm == 0 || (song.tempo_bpm >= SongLibrary::kMinTempo &&
                                       song.tempo_bpm <= SongLibrary::kMaxTempo));
    FUZZ_CHECK(song.bars <= SongLibrary::kMaxBars);
    FUZZ_CHECK(song.first_seen.isValid() && song.last_used.isValid());
}

void ask_slot(CSongLibrary& library, unsigned int slot)
{
    SSlotFingerprint recorded;
    QByteArray sha;
    if (library.recorded_slot(kPedal, slot, recorded, &sha))
    {
        FUZZ_CHECK(SongLibrary::is_sha256_hex(sha));
        FUZZ_CHECK(SongLibrary::is_sha256_hex(recorded.chain_sha256));
        FUZZ_CHECK(recorded.info_address >= -1 && recorded.info_address <= 0xFFFFFFFFLL);
        FUZZ_CHECK(recorded.flash_sums.size() <= SongLibrary::kMaxFlashSums);
    }
    SSongRecord song;
    if (library.lookup_slot(kPedal, slot, recorded, &song) != SLOT_UNKNOWN)
    {
        check_song(song);
        SPeakSummary peaks;
        if (library.find_peaks(song.sha256, peaks))
        {
            FUZZ_CHECK(peaks.channels >= 1 && peaks.channels <= PeakSummary::kMaxChannels);
            FUZZ_CHECK(peaks.buckets >= 1 && peaks.buckets <= PeakSummary::kMaxBuckets);
            FUZZ_CHECK(peaks.peaks.size() == int(peaks.channels) * peaks.buckets * 2);
            FUZZ_CHECK(quint64(peaks.buckets) <= peaks.frames);
        }
    }
}

void ask_search(CSongLibrary& library)
{
    for (const QString& text : {QString(), QStringLiteral("in")})
    {
        for (const SSongEntry& entry : library.search(text))
        {
            check_song(entry.song);
            for (const SSongPlace& place : entry.places)
                FUZZ_CHECK(place.slot <= SongLibrary::kMaxSlot);
        }
    }
}

void ask_pedals(CSongLibrary& library)
{
    const QVector<SPedalIdentity> found = library.identify_pedals(
        kPedal.model_id, kPedal.key, {{seed_fingerprint(1), SSlotFingerprint()}, {}});
    FUZZ_CHECK(found.size() == 2 && found[0].key != found[1].key);
    for (const SPedalRecord& pedal : library.pedals())
        FUZZ_CHECK(!pedal.key.isEmpty() && pedal.key.size() <= SongLibrary::kMaxPedalKeyLength);
    // The connected pedal's key is never one of a pedal it does not match.
    const SPedalMatch match =
        library.match_pedal(kPedal.model_id, kPedal.key, {seed_fingerprint(1), SSlotFingerprint()},
                            [](unsigned int slot, QVector<quint16>& sums)
                            {
                                sums = seed_fingerprint(int(slot) + 1).flash_sums;
                                return true;
                            });
    FUZZ_CHECK(!match.key.isEmpty() && (match.decided || !match.candidates.isEmpty()));
    for (const SPedalCandidate& c : match.candidates)
        FUZZ_CHECK(c.pedal.model_id == kPedal.model_id && c.songs.size() <= 8);
}

void ask_journal(CSongLibrary& library)
{
    for (const SJournalEntry& entry : library.journal_pending(kPedal))
    {
        FUZZ_CHECK(entry.kind >= JOURNAL_MOVE && entry.kind <= JOURNAL_COPY);
        FUZZ_CHECK(entry.source <= SongLibrary::kMaxSlot && entry.target <= SongLibrary::kMaxSlot);
        FUZZ_CHECK(entry.free_slot >= -1 && entry.free_slot <= int(SongLibrary::kMaxSlot));
        FUZZ_CHECK(entry.sha256.isEmpty() || SongLibrary::is_sha256_hex(entry.sha256));
        FUZZ_CHECK(entry.plan.size() <= SongLibrary::kMaxPlanBytes);
        FUZZ_CHECK(entry.before.size() <= SongLibrary::kMaxJournalSlots);
        for (const SJournalSlot& t : entry.before)
            FUZZ_CHECK(t.slot <= SongLibrary::kMaxSlot && t.info_address >= -1 &&
                       t.sums.size() <= SongLibrary::kMaxFlashSums);
        SSlotOperation plan;
        if (SlotPlan::decode(entry.plan, plan))
            FUZZ_CHECK(plan.source <= SongLibrary::kMaxSlot &&
                       plan.target <= SongLibrary::kMaxSlot &&
                       plan.source_song.chain.size() <= size_t(SongLibrary::kMaxFlashSums) &&
                       plan.target_song.chain.size() <= size_t(SongLibrary::kMaxFlashSums));
    }
}

void ask_kept(CSongLibrary& library)
{
    for (const SKeptSong& kept : library.kept_songs())
        FUZZ_CHECK(SongLibrary::is_sha256_hex(kept.song.sha256) &&
                   kept.slot <= SongLibrary::kMaxSlot && kept.reason == PIN_ONLY_COPY);
    for (const QByteArray& sha : library.pinned_songs())
        FUZZ_CHECK(SongLibrary::is_sha256_hex(sha));
}

void use_library(CSongLibrary& library, unsigned int group)
{
    FUZZ_CHECK(library.is_available() || !library.error().isEmpty());
    switch (group)
    {
    case 4:
        ask_search(library);
        break;
    case 5:
        ask_pedals(library);
        break;
    case 6:
        ask_journal(library);
        ask_kept(library);
        break;
    case 7:
        library.record_slot(kPedal, 1, seed_fingerprint(3), seed_song(3, "Chorus"));
        library.rename_song(seed_song(1).sha256, "Renamed");
        break;
    default:
        ask_slot(library, group);
        break;
    }
    FUZZ_CHECK(library.is_available() || !library.error().isEmpty());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_FUZZ_ASAN 1
#endif

#ifdef KESTROVA_FUZZ_ASAN
// SQLite's own heap, past the address sanitizer. Debian builds SQLite
// without its small-block allocator, so every row, page and parse is a
// malloc, and through the sanitizer's allocator (its stack traces, its
// quarantine of freed blocks) these took most of a run's time. SQLite is not
// instrumented, so the sanitizer never checked its accesses to these blocks
// anyway; what the library and Qt allocate themselves still goes through it.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

struct SSqliteMemMethods // sqlite3_mem_methods, as sqlite3.h declares it
{
    void* (*xMalloc)(int);
    void (*xFree)(void*);
    void* (*xRealloc)(void*, int);
    int (*xSize)(void*);
    int (*xRoundup)(int);
    int (*xInit)(void*);
    void (*xShutdown)(void*);
    void* pAppData;
};
constexpr int kSqliteConfigMalloc = 4; // SQLITE_CONFIG_MALLOC

// Each block keeps its size in the 16 bytes before it (SQLite asks for it).
void* sqlite_malloc(int n)
{
    if (n <= 0)
        return nullptr;
    auto* p = static_cast<char*>(__libc_malloc(size_t(n) + 16));
    if (p == nullptr)
        return nullptr;
    std::memcpy(p, &n, sizeof n);
    return p + 16;
}
void sqlite_free(void* p)
{
    if (p != nullptr)
        __libc_free(static_cast<char*>(p) - 16);
}
void* sqlite_realloc(void* p, int n)
{
    if (p == nullptr)
        return sqlite_malloc(n);
    auto* q = static_cast<char*>(__libc_realloc(static_cast<char*>(p) - 16, size_t(n) + 16));
    if (q == nullptr)
        return nullptr;
    std::memcpy(q, &n, sizeof n);
    return q + 16;
}
int sqlite_size(void* p)
{
    int n = 0;
    if (p != nullptr)
        std::memcpy(&n, static_cast<char*>(p) - 16, sizeof n);
    return n;
}
int sqlite_roundup(int n)
{
    return (n + 7) & ~7;
}
int sqlite_init(void*)
{
    return 0;
}
void sqlite_shutdown(void*) {}

// Before SQLite's first use (no database is open yet).
void plain_heap_for_sqlite()
{
    auto* config = reinterpret_cast<int (*)(int, ...)>(sqlite_symbol("sqlite3_config"));
    static const SSqliteMemMethods methods = {sqlite_malloc,   sqlite_free,    sqlite_realloc,
                                              sqlite_size,     sqlite_roundup, sqlite_init,
                                              sqlite_shutdown, nullptr};
    if (config != nullptr)
        config(kSqliteConfigMalloc, &methods);
}
#endif

void ensure_application()
{
    // Qt finds its SQL driver plugins through the application object.
    if (QCoreApplication::instance() == nullptr)
    {
        static int argc = 1;
        static char name[] = "fuzz_librarydb";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
#ifdef KESTROVA_FUZZ_ASAN
        plain_heap_for_sqlite();
#endif
    }
}
} // namespace

#if defined(KESTROVA_FUZZ_ASAN) && defined(KESTROVA_LIBFUZZER)
// No allocation stacks in a fuzzing run: taking and storing one for every
// block Qt's SQL layer allocates (each value, row and bound parameter) was a
// fifth of the run. Every heap error is still found and reported where it
// happens; a finding replayed with ASAN_OPTIONS=malloc_context_size=30 shows
// where its block was allocated and freed.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=0";
}
#endif

std::vector<SFuzzSeed> fuzz_seeds()
{
    ensure_application();
    const QByteArray library = fresh_library(true);
    QByteArray torn = library;
    for (int i = 4096; i < torn.size(); i += 97)
        torn[i] = char(torn[i] ^ 0x5A);
    // Odd mode: a sha as text, integers for sizes, a name, tempo as text.
    std::string rows("\x01", 1);
    rows += std::string("\x03\x40", 2) + std::string(64, 'b');
    const char ints[] = "\x01\x00\x10\x00\x00\x00\x00\x00\x00"
                        "\x01\x10\x00\x00\x00\x00\x00\x00\x00"
                        "\x01\x02\x00\x00\x00\x00\x00\x00\x00";
    rows += std::string(ints, sizeof(ints) - 1);
    rows += std::string("\x03\x05Intro", 7) + std::string("\x03\x04"
                                                          "fast",
                                                          6);
    return {
        {"library", std::string(1, '\0') + library.toStdString()},
        {"library_torn", std::string(1, '\0') + torn.toStdString()},
        {"garbage", std::string("\x02SQLite format 3\0garbage after the header", 41)},
        {"rows_text_tempo", rows},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensure_application();
    if (!work_dir().isValid() || size == 0)
        return 0;
    const unsigned int group = (data[0] >> 3) & 7;
    if (data[0] % 8 == 0)
    {
        write_file(db_path(), reinterpret_cast<const char*>(data + 1), size - 1);
        open_with_locks(true);
        CSongLibrary library(db_path());
        use_library(library, group);
    }
    else if (data[0] % 2 == 0)
    {
        damage_pages(data + 1, size - 1);
        use_library(pages_library(), group);
    }
    else
    {
        insert_rows(data + 1, size - 1);
        use_library(rows_library(), group);
    }
    return 0;
}
