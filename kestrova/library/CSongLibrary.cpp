/*
 * Keeps songs, the pedal slots they were seen in and their peak outlines in an SQLite file,
 * through one named Qt connection per object. Construction runs open(), which checks the file and
 * ends in migrate(); from then on m_bAvailable decides whether a statement may run. Statements
 * come from the cache behind statement(), and one that fails goes through exec() and fail_query()
 * to fail(), which closes the connection. refuse(), in contrast, turns down a single call and
 * leaves the library usable. Values are checked against the SongLibrary bounds before writing and
 * again when read, since the file may be damaged. The destructor saves a rolling copy that
 * restore_copy() can put back.
 */
#include "library/CSongLibrary.h"

#include "library/LibraryRows.h"

#include "audio/PeakSummary.h"
#include "util/DataFolder.h"

#include <QCoreApplication>
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <QHash>
#include <QLocale>

#include <cmath>
#include <limits>

namespace
{
// Numbers the connection names. Qt keeps connections in one table by name, and adding a name twice
// would replace the first object's connection; the atomic keeps numbers distinct across threads.
QAtomicInt s_iConnections;

// SQLite's primary result codes that say what went wrong with the file.
constexpr int SQLITE_BUSY_CODE = 5;
constexpr int SQLITE_LOCKED_CODE = 6;
constexpr int SQLITE_READONLY_CODE = 8;
constexpr int SQLITE_CORRUPT_CODE = 11;
constexpr int SQLITE_NOTADB_CODE = 26;

// The macro only marks the text for translation; each use still has to pass it through
// translate().
const char* const kCarryOn =
    QT_TRANSLATE_NOOP("CSongLibrary", "Kestrova carries on without song names.");

// Each migration takes the schema from the version before it to its own.
const char* const kMigration1[] = {
    "CREATE TABLE songs ("
    " sha256 TEXT PRIMARY KEY NOT NULL,"
    " bytes INTEGER NOT NULL,"
    " frames INTEGER NOT NULL,"
    " channels INTEGER NOT NULL,"
    " name TEXT NOT NULL DEFAULT '',"
    " tempo_bpm REAL,"
    " bars INTEGER,"
    " notes TEXT NOT NULL DEFAULT '',"
    " source_file TEXT NOT NULL DEFAULT '',"
    " first_seen INTEGER NOT NULL,"
    " last_used INTEGER NOT NULL)",
    "CREATE TABLE pedals ("
    " id INTEGER PRIMARY KEY,"
    " pedal_key TEXT NOT NULL,"
    " model_id INTEGER NOT NULL,"
    " label TEXT NOT NULL DEFAULT '',"
    " first_seen INTEGER NOT NULL,"
    " last_seen INTEGER NOT NULL,"
    " UNIQUE (pedal_key, model_id))",
    "CREATE TABLE slots ("
    " pedal_id INTEGER NOT NULL REFERENCES pedals(id) ON DELETE CASCADE,"
    " slot INTEGER NOT NULL,"
    " sha256 TEXT NOT NULL REFERENCES songs(sha256),"
    " dir_bytes INTEGER NOT NULL,"
    " chain_sha256 TEXT NOT NULL,"
    " info_address INTEGER,"
    " flash_sums BLOB,"
    " recorded INTEGER NOT NULL,"
    " PRIMARY KEY (pedal_id, slot))",
    "CREATE TABLE journal ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " pedal_id INTEGER NOT NULL REFERENCES pedals(id) ON DELETE CASCADE,"
    " kind INTEGER NOT NULL,"
    " source INTEGER NOT NULL,"
    " target INTEGER NOT NULL,"
    " free_slot INTEGER,"
    " sha256 TEXT NOT NULL,"
    " target_sha256 TEXT,"
    " step INTEGER NOT NULL,"
    " began INTEGER NOT NULL)",
    "CREATE INDEX slots_by_song ON slots (sha256)",
    nullptr};

// The plan of a move or swap (which blocks each slot named), so an
// interrupted one can be finished from it.
const char* const kMigration2[] = {"ALTER TABLE journal ADD COLUMN plan BLOB", nullptr};

// Peak outlines for the slot list, kept apart from the songs so a song row
// never waits for one.
const char* const kMigration3[] = {"CREATE TABLE peaks ("
                                   " sha256 TEXT PRIMARY KEY NOT NULL,"
                                   " summary BLOB NOT NULL)",
                                   nullptr};

// Songs kept whatever the cache's limit, and the slots an operation
// touches as they were before it began.
const char* const kMigration4[] = {"CREATE TABLE pins ("
                                   " sha256 TEXT PRIMARY KEY NOT NULL,"
                                   " reason INTEGER NOT NULL,"
                                   " pedal_key TEXT NOT NULL DEFAULT '',"
                                   " slot INTEGER NOT NULL DEFAULT 0,"
                                   " since INTEGER NOT NULL)",
                                   "ALTER TABLE journal ADD COLUMN before BLOB", nullptr};

// The statement list ends with a nullptr, which is where the loop in migrate() stops.
struct SMigration
{
    int version;
    const char* const* statements;
};
// Must be in ascending order, as migrate() runs every entry above the file's version in turn: a
// file at version 2 gets 3 and 4. A file already at version 4 runs none of them again, so a schema
// change needs a new entry and a raised kSchemaVersion, not an edit to an old one.
const SMigration kMigrations[] = {
    {1, kMigration1}, {2, kMigration2}, {3, kMigration3}, {4, kMigration4}};
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == CSongLibrary::kSchemaVersion,
              "one migration per schema version");

// read_song() takes these by position, so a change of order here needs the same change there. The
// query must name the songs table g.
const char* const kSongColumns = "g.sha256, g.bytes, g.frames, g.channels, g.name, g.tempo_bpm, "
                                 "g.bars, g.notes, g.source_file, g.first_seen, g.last_used";

// The song's own columns, in the order of the songs table: sha256 to source_file.
void bind_song(QSqlQuery& query, const SSongRecord& song)
{
    // Hashes are bound as strings so that SQLite stores text; a QByteArray would be stored as a
    // blob and would not compare equal to the text keys. The caller binds first_seen and last_used
    // after these nine values.
    query.addBindValue(QString::fromLatin1(song.sha256));
    query.addBindValue(song.bytes);
    query.addBindValue(song.frames);
    query.addBindValue(qint64(song.channels));
    query.addBindValue(LibraryRows::bound(song.name));
    // A tempo or bar count of 0 means unknown and is stored as NULL, which lets coalesce() in
    // upsert_song() keep the value already there.
    query.addBindValue(song.tempo_bpm > 0 ? QVariant(song.tempo_bpm)
                                          : LibraryRows::null_of<double>());
    query.addBindValue(song.bars > 0 ? QVariant(qint64(song.bars))
                                     : LibraryRows::null_of<qint64>());
    query.addBindValue(LibraryRows::bound(song.notes));
    query.addBindValue(LibraryRows::bound(song.source_file));
}

// SQLite may report an extended code whose low byte is the primary one: 1032 & 0xFF is 8,
// read-only. Text that is no number gives -1, which fail_query() treats as a general failure.
int sqlite_code(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : -1;
}
} // namespace

using namespace LibraryRows;

// Upper case is refused as well, so a song has exactly one spelling as a database key and as a
// file name.
bool SongLibrary::is_sha256_hex(const QByteArray& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
    {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QString CSongLibrary::default_path()
{
    // The generic folder, not the program's own: the window and the command
    // line have different program names and must share one library.
    return DataFolder::path() + QStringLiteral("/library.sqlite");
}

// Model 0x12, aux word 0x3 and port "Looper 20:0" give "00000012/00000003/Looper". The same pedal
// therefore gets the same key whichever order the devices were plugged in.
QString CSongLibrary::pedal_key(unsigned int model_id, unsigned int aux_word, const QString& port)
{
    // ALSA appends "client:port" numbers that follow the order of plugging.
    static const QRegularExpression s_numbers(QStringLiteral("\\s+\\d+:\\d+$"));
    QString name = port.trimmed();
    name.remove(s_numbers);
    // The two eight-digit numbers and two slashes take 18 characters, so reserving 20 keeps the
    // whole key within the limit that pedal_id() enforces.
    name.truncate(SongLibrary::kMaxPedalKeyLength - 20);
    // The name is filled in last: text such as "%2" inside a port name would otherwise be taken
    // for a placeholder by a later arg().
    return QStringLiteral("%1/%2/%3")
        .arg(model_id, 8, 16, QLatin1Char('0'))
        .arg(aux_word, 8, 16, QLatin1Char('0'))
        .arg(name);
}

// Does not report failure by itself: when open() fails the object still exists, with m_bAvailable
// false and the reason in m_strError.
CSongLibrary::CSongLibrary(const QString& path)
    : m_strPath(path.isEmpty() ? default_path() : path),
      m_strConnection(
          QStringLiteral("kestrova_library_%1").arg(s_iConnections.fetchAndAddOrdered(1))),
      m_fnClock([] { return QDateTime::currentDateTimeUtc(); })
{
    open();
}

CSongLibrary::~CSongLibrary()
{
    m_statements.clear();
    // Only a library still in working order is copied, so a damaged one does not push good copies
    // out of the rotation.
    if (m_bAvailable)
        keep_copy();
    close_connection();
}

void CSongLibrary::close_connection()
{
    // Cached queries hold on to the connection, and Qt wants none alive when the connection is
    // removed.
    m_statements.clear();
    {
        // The braces end this handle before removeDatabase(), which must not run while a
        // QSqlDatabase for the name is still in scope. The false keeps the lookup from opening the
        // connection.
        QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_strConnection))
        QSqlDatabase::removeDatabase(m_strConnection);
}

void CSongLibrary::keep_copy()
{
    // Written whole under a temporary name first: a copy cut short never
    // takes the place of a good one.
    const QString fresh = m_strPath + QStringLiteral(".new");
    // VACUUM INTO accepts only a missing or empty target, so what an interrupted run left behind
    // goes first. The file is then made anew with private permissions before any song name is
    // written to it.
    QFile::remove(fresh);
    if (!DataFolder::make_private_file(fresh))
        return;
    bool ok = false;
    {
        // Scoped so that the query is finished with the new file before it is renamed or removed.
        QSqlQuery query(QSqlDatabase::database(m_strConnection, false));
        ok = query.prepare(QStringLiteral("VACUUM INTO ?"));
        query.addBindValue(fresh);
        ok = ok && query.exec();
    }
    if (!ok)
    {
        QFile::remove(fresh);
        return;
    }
    // QFile::rename() does not overwrite, so the oldest copy is deleted and the others move up
    // from the highest number down. With three copies kept: 3 is removed, 2 becomes 3, 1 becomes
    // 2, and the fresh copy becomes 1.
    QFile::remove(copy_path(kKeptCopies));
    for (int n = kKeptCopies - 1; n >= 1; --n)
        QFile::rename(copy_path(n), copy_path(n + 1));
    if (!QFile::rename(fresh, copy_path(1)))
        QFile::remove(fresh);
}

// Copy 1 is the newest by the rotation in keep_copy(), so the first one that passes is the answer;
// an empty string means that none did. Every copy is opened on a connection of its own, leaving
// the library's connection alone.
QString CSongLibrary::newest_good_copy() const
{
    static QAtomicInt s_iChecks;
    for (int n = 1; n <= kKeptCopies; ++n)
    {
        const QString copy = copy_path(n);
        if (!QFileInfo(copy).isFile())
            continue;
        const QString name =
            QStringLiteral("kestrova_library_check_%1").arg(s_iChecks.fetchAndAddOrdered(1));
        bool good = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(copy);
            // Read-only, so checking a copy can neither change it nor create a file.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open())
            {
                QSqlQuery check(db);
                // The full integrity_check is used here, where open() settles for quick_check:
                // this copy is about to be offered as the replacement.
                good = check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next() &&
                       check.value(0).toString() == QLatin1String("ok");
            }
            db.close();
        }
        // Runs after the braces above have ended the handle and the query on this connection.
        QSqlDatabase::removeDatabase(name);
        if (good)
            return copy;
    }
    return QString();
}

// Moves the damaged file aside, copies the chosen one into its place and opens it as at
// construction. The result is whether the library works afterwards; the copy itself stays where it
// was.
bool CSongLibrary::restore_copy(const QString& copy)
{
    // The file must be closed before it can be renamed on Windows, and the connection name must be
    // free for open() to add it again.
    close_connection();
    m_bAvailable = false;
    // The stamp has no colons, which Windows does not allow in file names.
    const QString aside = m_strPath + QStringLiteral(".damaged-") +
                          m_fnClock().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // The damaged file's journals go with it: one left behind would be
    // played into the copy.
    if (QFileInfo::exists(m_strPath) && !QFile::rename(m_strPath, aside))
        return refuse(QCoreApplication::translate("CSongLibrary",
                                                  "The song library %1 cannot be moved aside.")
                          .arg(QDir::toNativeSeparators(m_strPath)));
    for (const char* suffix : {"-journal", "-wal", "-shm"})
    {
        const QString side = m_strPath + QLatin1String(suffix);
        // The side files get the same new stem as the database, so the set that was moved aside
        // still belongs together.
        if (QFileInfo::exists(side))
            QFile::rename(side, aside + QLatin1String(suffix));
    }
    // QFile::copy() refuses an existing target, which is one more reason the old file had to move
    // first.
    if (!QFile::copy(copy, m_strPath))
        return refuse(QCoreApplication::translate("CSongLibrary",
                                                  "The copy %1 cannot be put in place of the "
                                                  "song library.")
                          .arg(QDir::toNativeSeparators(copy)));
    // The copied file's permissions are set explicitly to owner read and write, whatever those of
    // the saved copy were.
    QFile::setPermissions(m_strPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Cleared first, so that any text present afterwards comes from this attempt to open.
    m_strError.clear();
    open();
    return m_bAvailable;
}

// Renaming a copy during rotation leaves its modification time alone, so the date shown is when
// that copy was written.
QString CSongLibrary::damaged_advice() const
{
    const QString copy = newest_good_copy();
    if (copy.isEmpty())
        return QCoreApplication::translate("CSongLibrary",
                                           "Move the file away to start a new library.");
    return QCoreApplication::translate("CSongLibrary",
                                       "Kestrova can go back to the copy of the library saved "
                                       "on %1.")
        .arg(QLocale().toString(QFileInfo(copy).lastModified(), QLocale::ShortFormat));
}

// Goes from the cheapest check to the dearest: folder, file type, write access, driver,
// connection, contents, schema. Every failure goes through fail() or fail_query(), so an early
// return leaves the library unavailable with a reason set.
void CSongLibrary::open()
{
    const QString shown = QDir::toNativeSeparators(m_strPath);
    const QFileInfo info(m_strPath);
    if (!DataFolder::make_private(info.absolutePath()))
    {
        fail(QCoreApplication::translate("CSongLibrary",
                                         "The folder of the song library %1 cannot be created. %2")
                 .arg(shown, QCoreApplication::translate("CSongLibrary", kCarryOn)));
        return;
    }
    if (info.exists() && !info.isFile())
    {
        fail(QCoreApplication::translate("CSongLibrary", "The song library %1 is not a file. %2")
                 .arg(shown, QCoreApplication::translate("CSongLibrary", kCarryOn)));
        return;
    }
    // Opening for writing asks the system itself; a permission check by
    // name does not see every reason a write would be refused.
    QFile probe(m_strPath);
    // Probed only when the file exists, because opening for ReadWrite would create it.
    if (info.exists() && !probe.open(QIODevice::ReadWrite))
    {
        fail(
            QCoreApplication::translate("CSongLibrary", "The song library %1 cannot be written. %2")
                .arg(shown, QCoreApplication::translate("CSongLibrary", kCarryOn)));
        return;
    }
    // Created owner-only before SQLite opens it: its journals take the
    // file's mode. An older, wider file is tightened.
    DataFolder::make_private_file(m_strPath);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_strConnection);
    if (!db.isValid())
    {
        fail(QCoreApplication::translate(
                 "CSongLibrary", "Qt's SQLite driver is missing, so the song library cannot be "
                                 "opened. %1")
                 .arg(QCoreApplication::translate("CSongLibrary", kCarryOn)));
        return;
    }
    db.setDatabaseName(m_strPath);
    // Must be set before db.open(), which is when the options take effect. With the timeout SQLite
    // waits for another process to release its lock instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
    {
        fail(QCoreApplication::translate("CSongLibrary",
                                         "The song library %1 cannot be opened (%2). %3")
                 .arg(shown, db.lastError().text(),
                      QCoreApplication::translate("CSongLibrary", kCarryOn)));
        return;
    }
    // m_bAvailable gates exec(); open() works with it raised and lowers it
    // again through fail().
    m_bAvailable = true;
    {
        // A damaged file's views and triggers must not reach functions with
        // side effects; older SQLite without the setting ignores it.
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA trusted_schema = OFF"));
    }
    if (!exec_plain(QStringLiteral("PRAGMA foreign_keys = ON"),
                    QT_TRANSLATE_NOOP("CSongLibrary", "set up")))
        return;
    {
        QSqlQuery check(db);
        // quick_check leaves out the comparison of indexes with their tables, which makes it
        // quicker than integrity_check at each start. It comes before migrate(), so a file found
        // damaged is not written to.
        if (!check.exec(QStringLiteral("PRAGMA quick_check")))
        {
            fail_query(check, "check");
            return;
        }
        // A sound file gives the single row "ok"; no row at all leaves the verdict empty and
        // counts as damage.
        const QString verdict = check.next() ? check.value(0).toString() : QString();
        if (verdict != QLatin1String("ok"))
        {
            fail(QCoreApplication::translate("CSongLibrary",
                                             "The song library %1 is damaged (%2). %3 %4")
                     .arg(shown, verdict.left(200),
                          QCoreApplication::translate("CSongLibrary", kCarryOn), damaged_advice()));
            return;
        }
    }
    migrate();
}

// Brings the schema up to kSchemaVersion within one transaction, or leaves the file as it was. An
// empty file counts as version 0 and passes through every migration.
bool CSongLibrary::migrate()
{
    const QString shown = QDir::toNativeSeparators(m_strPath);
    QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
    // IMMEDIATE takes the write lock before the version is read. When two programs open a new
    // library together, the second waits here and then finds the schema finished, instead of both
    // creating the tables.
    if (!exec_plain(QStringLiteral("BEGIN IMMEDIATE"), "open"))
        return false;
    // For refusals decided here, where no statement failed and the transaction is still open. The
    // fail_query() paths need no ROLLBACK, since closing the connection ends the transaction.
    const auto abandon = [&](const QString& text)
    {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        fail(text);
        return false;
    };

    QSqlQuery query(db);
    // SQLite's own tables are left out of the count; AUTOINCREMENT on the journal, for one,
    // creates sqlite_sequence.
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name NOT LIKE 'sqlite_%'")))
    {
        fail_query(query, "open");
        return false;
    }
    bool hasVersion = false;
    int tables = 0;
    while (query.next() && tables < SongLibrary::kMaxRows)
    {
        ++tables;
        if (query.value(0).toString() == QLatin1String("schema_version"))
            hasVersion = true;
    }
    int version = 0;
    if (hasVersion)
    {
        if (!query.exec(QStringLiteral("SELECT version FROM schema_version")))
        {
            fail_query(query, "open");
            return false;
        }
        qint64 found = 0;
        // Exactly one row is valid. The value is read before the second next(), which moves off
        // the row and must find no other.
        if (!query.next() || !read_int(query.value(0), 1, 1000000, found) || query.next())
            return abandon(QCoreApplication::translate(
                               "CSongLibrary", "The song library %1 is damaged (its version is "
                                               "unreadable). %2 %3")
                               .arg(shown, QCoreApplication::translate("CSongLibrary", kCarryOn),
                                    damaged_advice()));
        version = int(found);
    }
    else if (tables > 0)
    {
        return abandon(QCoreApplication::translate(
                           "CSongLibrary", "%1 is not a Kestrova song library. %2 The file is left "
                                           "as it is.")
                           .arg(shown, QCoreApplication::translate("CSongLibrary", kCarryOn)));
    }
    m_iFileVersion = version;
    if (version > kSchemaVersion)
        return abandon(QCoreApplication::translate(
                           "CSongLibrary", "The song library %1 was written by a newer Kestrova "
                                           "(library version %2; this Kestrova reads up to %3). %4 "
                                           "The file is left as it is.")
                           .arg(shown, QString::number(version), QString::number(kSchemaVersion),
                                QCoreApplication::translate("CSongLibrary", kCarryOn)));
    // Nothing was written on this path; the COMMIT releases the write lock.
    if (version == kSchemaVersion)
        return exec_plain(QStringLiteral("COMMIT"), "open");

    if (version == 0 &&
        !exec_plain(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                    "create"))
        return false;
    // SQLite rolls back CREATE and ALTER like any other change, so a failure in any statement
    // leaves the file at its old version once the connection closes.
    for (const SMigration& migration : kMigrations)
    {
        if (migration.version <= version)
            continue;
        for (const char* const* sql = migration.statements; *sql != nullptr; ++sql)
        {
            if (!exec_plain(QString::fromLatin1(*sql), "create"))
                return false;
        }
    }
    // The version is written in the same transaction as the tables, so the number cannot disagree
    // with the schema. A new file has no row to update yet, hence the INSERT.
    query.prepare(version == 0 ? QStringLiteral("INSERT INTO schema_version (version) VALUES (?)")
                               : QStringLiteral("UPDATE schema_version SET version = ?"));
    query.addBindValue(kSchemaVersion);
    if (!exec(query, "create") || !exec_plain(QStringLiteral("COMMIT"), "create"))
        return false;
    m_iFileVersion = kSchemaVersion;
    return true;
}

// Switches the library off: exec() refuses everything until open() raises m_bAvailable again, as
// restore_copy() can bring about. The connection is closed but stays registered until
// close_connection().
void CSongLibrary::fail(const QString& text)
{
    m_strError = text;
    m_bAvailable = false;
    // Statements still held by a caller stay valid objects; the close below
    // finalises them.
    m_statements.clear();
    // Closing ends any open transaction, so no lock outlives the failure.
    QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
    if (db.isValid())
        db.close();
}

// Sorts a failed statement into a message by its primary SQLite code and switches the library off,
// even when the file was merely busy past the timeout. The damaged case also looks through the
// saved copies, which takes time on a large library.
void CSongLibrary::fail_query(const QSqlQuery& query, const char* what)
{
    const QString shown = QDir::toNativeSeparators(m_strPath);
    const QSqlError error = query.lastError();
    // Copied out before fail() closes the connection, and cut to 200 characters to keep the
    // message readable.
    const QString detail = error.text().left(200);
    switch (sqlite_code(error))
    {
    case SQLITE_BUSY_CODE:
    case SQLITE_LOCKED_CODE:
        fail(QCoreApplication::translate("CSongLibrary",
                                         "The song library %1 is in use by another program. %2")
                 .arg(shown, QCoreApplication::translate("CSongLibrary", kCarryOn)));
        break;
    case SQLITE_READONLY_CODE:
        fail(
            QCoreApplication::translate("CSongLibrary", "The song library %1 cannot be written. %2")
                .arg(shown, QCoreApplication::translate("CSongLibrary", kCarryOn)));
        break;
    case SQLITE_CORRUPT_CODE:
    case SQLITE_NOTADB_CODE:
        fail(QCoreApplication::translate("CSongLibrary",
                                         "The song library %1 is damaged (%2). %3 %4")
                 .arg(shown, detail, QCoreApplication::translate("CSongLibrary", kCarryOn),
                      damaged_advice()));
        break;
    default:
        fail(
            QCoreApplication::translate("CSongLibrary", "The song library %1 failed to %2 (%3). %4")
                .arg(shown, QCoreApplication::translate("CSongLibrary", what), detail,
                     QCoreApplication::translate("CSongLibrary", kCarryOn)));
        break;
    }
}

// Leaves m_bAvailable and the connection alone, so the next call can succeed. It returns false so
// that callers can return its result directly.
bool CSongLibrary::refuse(const QString& text)
{
    m_strError = text;
    return false;
}

// When the library is already off, m_strError is not touched and the first reason for the failure
// stays readable.
bool CSongLibrary::exec(QSqlQuery& query, const char* what)
{
    if (!m_bAvailable)
        return false;
    if (query.exec())
        return true;
    fail_query(query, what);
    return false;
}

// For SQL without placeholders; nothing is bound, so text with a '?' needs statement() and exec()
// instead.
bool CSongLibrary::exec_plain(const QString& sql, const char* what)
{
    if (!m_bAvailable)
        return false;
    const CStatement prepared = statement(sql);
    return exec(*prepared, what);
}

CSongLibrary::CStatement::CStatement(std::shared_ptr<QSqlQuery> query) : m_query(std::move(query))
{
}

// finish() resets the statement, so a SELECT not read to its end does not hold a read lock and the
// cached query can be run again. The test is for a moved-from object, whose pointer is null.
CSongLibrary::CStatement::~CStatement()
{
    if (m_query)
        m_query->finish();
}

// Prepares each SQL text once and hands out the same query afterwards. Two live CStatements with
// the same text would share one cursor and one set of bound values, so a caller must be done with
// one before asking for the same text again. Values are bound anew, in order, before each run.
CSongLibrary::CStatement CSongLibrary::statement(const QString& sql)
{
    const auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return CStatement(it.value());
    auto query = std::make_shared<QSqlQuery>(QSqlDatabase::database(m_strConnection, false));
    // One that does not prepare is not kept: its exec() fails and says why.
    if (query->prepare(sql) && m_bAvailable)
        m_statements.insert(sql, query);
    return CStatement(query);
}

// Clamped to 0 to kMaxDateMs, so a clock set before 1970 stores 0 and not a negative date.
qint64 CSongLibrary::now_ms() const
{
    return qBound<qint64>(0, m_fnClock().toMSecsSinceEpoch(), kMaxDateMs);
}

// The common gate of the calls that write by song. An unavailable library returns false with its
// earlier error kept; a bad hash sets a new one, cut to 80 characters because the text can be of
// any length.
bool CSongLibrary::check_writable_input(const QByteArray& sha256)
{
    if (!m_bAvailable)
        return false;
    if (!SongLibrary::is_sha256_hex(sha256))
        return refuse(QCoreApplication::translate("CSongLibrary", "Not a song's SHA-256: %1")
                          .arg(QString::fromLatin1(sha256.left(80))));
    return true;
}

// Reads eleven columns from first on, in the order of kSongColumns, and refuses the whole row when
// one is out of range. The song is built in a local and assigned at the end, so the caller's
// record is unchanged on failure.
bool CSongLibrary::read_song(const QSqlQuery& query, int first, SSongRecord& song) const
{
    SSongRecord s;
    qint64 bytes = 0, frames = 0, channels = 0, bars = 0;
    bool firstOk = false, lastOk = false;
    if (!read_sha(query.value(first), s.sha256) ||
        !read_int(query.value(first + 1), 1, SongLibrary::kMaxSongBytes, bytes) ||
        !read_int(query.value(first + 2), 0, bytes, frames) ||
        !read_int(query.value(first + 3), 1, SongLibrary::kMaxChannels, channels) ||
        !read_text(query.value(first + 4), SongLibrary::kMaxNameLength, s.name) ||
        !read_text(query.value(first + 7), SongLibrary::kMaxNotesLength, s.notes) ||
        !read_text(query.value(first + 8), SongLibrary::kMaxPathLength, s.source_file))
        return false;
    const QVariant tempo = query.value(first + 5);
    if (!tempo.isNull())
    {
        const int type = tempo.userType();
        // SQLite columns do not enforce their type, so text or a blob may sit in this one; only a
        // real or an integer is accepted.
        if (type != QMetaType::Double && !is_integer(tempo))
            return false;
        s.tempo_bpm = tempo.toDouble();
        // A stored 0 is refused because bind_song() writes an unknown tempo as NULL, which skips
        // this block and leaves the default.
        if (!std::isfinite(s.tempo_bpm) || s.tempo_bpm == 0 || !tempo_valid(s.tempo_bpm))
            return false;
    }
    // NULL leaves bars at 0, the value for unknown.
    if (!query.value(first + 6).isNull() &&
        !read_int(query.value(first + 6), 1, SongLibrary::kMaxBars, bars))
        return false;
    s.first_seen = read_date(query.value(first + 9), firstOk);
    s.last_used = read_date(query.value(first + 10), lastOk);
    if (!firstOk || !lastOk)
        return false;
    s.bytes = bytes;
    s.frames = frames;
    s.channels = unsigned(channels);
    s.bars = unsigned(bars);
    song = s;
    return true;
}

// Returns the row id of a pedal, or 0 when it is unknown, its key is out of range or a statement
// failed. Ids are read from 1 up, so 0 cannot be a real one.
qint64 CSongLibrary::pedal_id(const SPedalIdentity& pedal, bool create)
{
    if (pedal.key.isEmpty() || pedal.key.size() > SongLibrary::kMaxPedalKeyLength)
    {
        refuse(QCoreApplication::translate("CSongLibrary",
                                           "A pedal needs a key of 1 to %1 characters.")
                   .arg(SongLibrary::kMaxPedalKeyLength));
        return 0;
    }
    if (create)
    {
        // On conflict only last_seen changes, so id, label and first_seen survive. INSERT OR
        // REPLACE would delete the old row first, and the cascade would take the pedal's slots and
        // journal with it.
        const CStatement prepared = statement(QStringLiteral(
            "INSERT INTO pedals (pedal_key, model_id, first_seen, last_seen) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (pedal_key, model_id) DO UPDATE SET last_seen = excluded.last_seen"));
        QSqlQuery& query = *prepared;
        const qint64 now = now_ms();
        query.addBindValue(pedal.key);
        query.addBindValue(qint64(pedal.model_id));
        query.addBindValue(now);
        query.addBindValue(now);
        if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "record a pedal")))
            return 0;
    }
    // Asked for separately, because an upsert that ends in an update does not report the id of the
    // existing row.
    const CStatement prepared =
        statement(QStringLiteral("SELECT id FROM pedals WHERE pedal_key = ? AND model_id = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(pedal.key);
    query.addBindValue(qint64(pedal.model_id));
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "read a pedal")))
        return 0;
    qint64 id = 0;
    if (!query.next() || !read_int(query.value(0), 1, std::numeric_limits<qint64>::max(), id))
        return 0;
    return id;
}

// Applies the limits read_song() applies, so that a song accepted here can be read back.
bool CSongLibrary::check_song(const SSongRecord& song)
{
    if (!check_writable_input(song.sha256))
        return false;
    if (song.bytes < 1 || song.bytes > SongLibrary::kMaxSongBytes || song.frames < 0 ||
        song.frames > song.bytes || song.channels < 1 || song.channels > SongLibrary::kMaxChannels)
        return refuse(QCoreApplication::translate(
            "CSongLibrary", "The song's length or channels are out of range."));
    if (song.name.size() > SongLibrary::kMaxNameLength)
        return refuse(
            QCoreApplication::translate("CSongLibrary", "A song name has at most %1 characters.")
                .arg(SongLibrary::kMaxNameLength));
    if (!std::isfinite(song.tempo_bpm) || !tempo_valid(song.tempo_bpm))
        return refuse(QCoreApplication::translate("CSongLibrary", "A tempo is from %1 to %2 BPM.")
                          .arg(SongLibrary::kMinTempo)
                          .arg(SongLibrary::kMaxTempo));
    if (song.bars > SongLibrary::kMaxBars)
        return refuse(QCoreApplication::translate("CSongLibrary", "A song has at most %1 bars.")
                          .arg(SongLibrary::kMaxBars));
    if (song.notes.size() > SongLibrary::kMaxNotesLength ||
        song.source_file.size() > SongLibrary::kMaxPathLength)
        return refuse(QCoreApplication::translate(
            "CSongLibrary", "The song's notes or source file name are too long."));
    return true;
}

// Adds a song or refreshes one. An empty or unknown field never erases a stored one: a row named
// "Blues" without tempo, given no name and 120 BPM, keeps "Blues" and gains 120. Size, frames,
// channels and first_seen stay as first recorded. It opens no transaction, so record_slot() can
// call it inside its own.
bool CSongLibrary::upsert_song(const SSongRecord& song)
{
    if (!check_song(song))
        return false;
    const CStatement prepared = statement(QStringLiteral(
        "INSERT INTO songs (sha256, bytes, frames, channels, name, tempo_bpm, bars, notes, "
        "source_file, first_seen, last_used) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (sha256) DO UPDATE SET last_used = excluded.last_used, "
        "name = CASE WHEN excluded.name <> '' THEN excluded.name ELSE songs.name END, "
        "tempo_bpm = coalesce(excluded.tempo_bpm, songs.tempo_bpm), "
        "bars = coalesce(excluded.bars, songs.bars), "
        "notes = CASE WHEN excluded.notes <> '' THEN excluded.notes ELSE songs.notes END, "
        "source_file = CASE WHEN excluded.source_file <> '' THEN excluded.source_file "
        "ELSE songs.source_file END"));
    QSqlQuery& query = *prepared;
    const qint64 now = now_ms();
    bind_song(query, song);
    // One time fills both first_seen and last_used of a new row; on conflict just last_used is
    // taken over.
    query.addBindValue(now);
    query.addBindValue(now);
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "record a song"));
}

// Merges many songs in one transaction, all or none. Unlike upsert_song() it replaces every field,
// empty ones included, and takes the dates from the records, so the caller must pass songs already
// merged with what the library holds.
bool CSongLibrary::put_songs(const QVector<SSongRecord>& songs,
                             const QVector<QPair<QByteArray, SPeakSummary>>& peaks)
{
    if (!m_bAvailable)
        return false;
    // All input is checked before BEGIN, so a bad record costs no lock and no rollback.
    for (const SSongRecord& song : songs)
        if (!check_song(song) || !song.first_seen.isValid() || !song.last_used.isValid())
            return false;
    QVector<QByteArray> outlines;
    for (const auto& p : peaks)
    {
        // Serialised once here; outlines[i] belongs to peaks[i] and is used again in the insert
        // loop below.
        outlines.append(PeakSummary::to_bytes(p.second));
        if (!check_writable_input(p.first) || outlines.last().isEmpty())
            return refuse(QStringLiteral("A song's outline is empty or out of range."));
    }
    const char* what = QT_TRANSLATE_NOOP("CSongLibrary", "merge songs");
    if (!exec_plain(QStringLiteral("BEGIN IMMEDIATE"), what))
        return false;
    bool ok = true;
    for (const SSongRecord& song : songs)
    {
        if (!ok)
            break;
        const CStatement prepared = statement(QStringLiteral(
            "INSERT INTO songs (sha256, bytes, frames, channels, name, tempo_bpm, bars, notes, "
            "source_file, first_seen, last_used) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (sha256) DO UPDATE SET bytes = excluded.bytes, "
            "frames = excluded.frames, channels = excluded.channels, name = excluded.name, "
            "tempo_bpm = excluded.tempo_bpm, bars = excluded.bars, notes = excluded.notes, "
            "source_file = excluded.source_file, first_seen = excluded.first_seen, "
            "last_used = excluded.last_used"));
        QSqlQuery& query = *prepared;
        bind_song(query, song);
        // The same clamp as in now_ms(), here for dates that come from the caller.
        query.addBindValue(qBound<qint64>(0, song.first_seen.toMSecsSinceEpoch(), kMaxDateMs));
        query.addBindValue(qBound<qint64>(0, song.last_used.toMSecsSinceEpoch(), kMaxDateMs));
        ok = exec(query, what);
    }
    for (int i = 0; ok && i < peaks.size(); ++i)
    {
        // IGNORE keeps an outline the library already has, where store_peaks() would replace it.
        const CStatement prepared = statement(
            QStringLiteral("INSERT OR IGNORE INTO peaks (sha256, summary) VALUES (?, ?)"));
        QSqlQuery& query = *prepared;
        query.addBindValue(QString::fromLatin1(peaks[i].first));
        query.addBindValue(outlines[i]);
        ok = exec(query, what);
    }
    if (ok)
        return exec_plain(QStringLiteral("COMMIT"), what);
    if (m_bAvailable)
        exec_plain(QStringLiteral("ROLLBACK"), what);
    return false;
}

bool CSongLibrary::record_song(const SSongRecord& song)
{
    if (!m_bAvailable)
        return false;
    return upsert_song(song);
}

// Records song, pedal and slot in one transaction, so a slot never points to a song that failed to
// be stored.
bool CSongLibrary::record_slot(const SPedalIdentity& pedal, unsigned int slot,
                               const SSlotFingerprint& fingerprint, const SSongRecord& song)
{
    if (!check_writable_input(song.sha256))
        return false;
    // An info_address of -1 stands for none; any other value must fit in 32 bits.
    if (slot > SongLibrary::kMaxSlot || !SongLibrary::is_sha256_hex(fingerprint.chain_sha256) ||
        fingerprint.info_address < -1 || fingerprint.info_address > 0xFFFFFFFFLL ||
        fingerprint.flash_sums.size() > SongLibrary::kMaxFlashSums)
        return refuse(QCoreApplication::translate("CSongLibrary",
                                                  "The slot or its fingerprint is out of range."));
    if (!exec_plain(QStringLiteral("BEGIN IMMEDIATE"),
                    QT_TRANSLATE_NOOP("CSongLibrary", "record a slot")))
        return false;
    // The order follows the foreign keys: the slot row refers to both the song and the pedal, so
    // both must exist before it is inserted.
    bool ok = upsert_song(song);
    const qint64 id = ok ? pedal_id(pedal, true) : 0;
    ok = ok && id > 0;
    if (ok)
    {
        // The primary key is pedal and slot, so a new recording replaces the slot's old row. The
        // former song's own row stays in the library.
        const CStatement prepared = statement(QStringLiteral(
            "INSERT OR REPLACE INTO slots (pedal_id, slot, sha256, dir_bytes, chain_sha256, "
            "info_address, flash_sums, recorded) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery& query = *prepared;
        query.addBindValue(id);
        query.addBindValue(qint64(slot));
        query.addBindValue(QString::fromLatin1(song.sha256));
        query.addBindValue(qint64(fingerprint.bytes));
        query.addBindValue(QString::fromLatin1(fingerprint.chain_sha256));
        // An absent address or absent sums are stored as NULL; lookup_slot() then knows there is
        // nothing to compare.
        query.addBindValue(fingerprint.info_address >= 0 ? QVariant(fingerprint.info_address)
                                                         : null_of<qint64>());
        query.addBindValue(fingerprint.flash_sums.isEmpty()
                               ? null_of<QByteArray>()
                               : QVariant(sums_blob(fingerprint.flash_sums)));
        query.addBindValue(now_ms());
        ok = exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "record a slot"));
    }
    if (ok)
        return exec_plain(QStringLiteral("COMMIT"),
                          QT_TRANSLATE_NOOP("CSongLibrary", "record a slot"));
    // Needed when pedal_id() refused the key: no statement failed, so the library is still
    // available and the transaction still open. After a failed statement the connection is already
    // closed and there is nothing to roll back.
    if (m_bAvailable)
        exec_plain(QStringLiteral("ROLLBACK"), QT_TRANSLATE_NOOP("CSongLibrary", "record a slot"));
    return false;
}

// Removes the slot's record but not its song. For an unknown pedal the inner SELECT gives NULL, no
// row matches, and the call still returns true.
bool CSongLibrary::forget_slot(const SPedalIdentity& pedal, unsigned int slot)
{
    if (!m_bAvailable)
        return false;
    const CStatement prepared =
        statement(QStringLiteral("DELETE FROM slots WHERE slot = ? AND pedal_id = "
                                 "(SELECT id FROM pedals WHERE pedal_key = ? AND model_id = ?)"));
    QSqlQuery& query = *prepared;
    query.addBindValue(qint64(slot));
    query.addBindValue(pedal.key);
    query.addBindValue(qint64(pedal.model_id));
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "forget a slot"));
}

// Returns false alike for a slot never recorded and for one whose row is unreadable. The first
// four columns are in the order read_fingerprint() takes them, and the outputs are written only on
// success.
bool CSongLibrary::recorded_slot(const SPedalIdentity& pedal, unsigned int slot,
                                 SSlotFingerprint& fingerprint, QByteArray* sha256)
{
    if (!m_bAvailable || slot > SongLibrary::kMaxSlot)
        return false;
    const CStatement prepared = statement(
        QStringLiteral("SELECT s.dir_bytes, s.chain_sha256, s.info_address, s.flash_sums, s.sha256 "
                       "FROM slots s JOIN pedals p ON p.id = s.pedal_id "
                       "WHERE p.pedal_key = ? AND p.model_id = ? AND s.slot = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(pedal.key);
    query.addBindValue(qint64(pedal.model_id));
    query.addBindValue(qint64(slot));
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "read a slot")) || !query.next())
        return false;
    SSlotFingerprint f;
    QByteArray sha;
    if (!read_fingerprint(query, 0, f) || !read_sha(query.value(4), sha))
        return false;
    fingerprint = f;
    if (sha256 != nullptr)
        *sha256 = sha;
    return true;
}

// Decides how far the slot's present fingerprint can be trusted to name its song. A different
// directory means unknown. With an equal directory, sums on both sides settle it: equal is known,
// different is unknown. When either side lacks sums the match stays unconfirmed.
ESlotMatch CSongLibrary::lookup_slot(const SPedalIdentity& pedal, unsigned int slot,
                                     const SSlotFingerprint& fingerprint, SSongRecord* song)
{
    SSlotFingerprint recorded;
    QByteArray sha;
    if (!recorded_slot(pedal, slot, recorded, &sha) || !recorded.directory_equals(fingerprint))
        return SLOT_UNKNOWN;
    ESlotMatch match = SLOT_UNCONFIRMED;
    if (!recorded.flash_sums.isEmpty() && !fingerprint.flash_sums.isEmpty())
    {
        // The directory can look the same while the contents under it changed, so differing sums
        // overrule it.
        if (recorded.flash_sums != fingerprint.flash_sums)
            return SLOT_UNKNOWN;
        match = SLOT_KNOWN;
    }
    SSongRecord found;
    // A slot whose song row is unreadable cannot be named.
    if (!find_song(sha, found))
        return SLOT_UNKNOWN;
    if (song != nullptr)
        *song = found;
    return match;
}

bool CSongLibrary::find_song(const QByteArray& sha256, SSongRecord& song)
{
    if (!m_bAvailable || !SongLibrary::is_sha256_hex(sha256))
        return false;
    // Built once; the constant text is also the key under which statement() finds the prepared
    // query.
    static const QString s_sql = QStringLiteral("SELECT %1 FROM songs g WHERE g.sha256 = ?")
                                     .arg(QLatin1String(kSongColumns));
    const CStatement prepared = statement(s_sql);
    QSqlQuery& query = *prepared;
    query.addBindValue(QString::fromLatin1(sha256));
    // The hash is the primary key, so there is at most one row. One that read_song() refuses reads
    // as no such song.
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "read a song")) && query.next() &&
           read_song(query, 0, song);
}

// Unlike upsert_song(), an empty name is written as given, so this is the way to clear one.
bool CSongLibrary::rename_song(const QByteArray& sha256, const QString& name)
{
    if (!check_writable_input(sha256))
        return false;
    const QString trimmed = name.trimmed();
    if (trimmed.size() > SongLibrary::kMaxNameLength)
        return refuse(
            QCoreApplication::translate("CSongLibrary", "A song name has at most %1 characters.")
                .arg(SongLibrary::kMaxNameLength));
    const CStatement prepared =
        statement(QStringLiteral("UPDATE songs SET name = ? WHERE sha256 = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(bound(trimmed));
    query.addBindValue(QString::fromLatin1(sha256));
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "rename a song")))
        return false;
    // An UPDATE that matches no row is no SQL error, so the count tells a missing song apart.
    // SQLite counts matched rows even when the value stays the same, so renaming to the present
    // name succeeds.
    return query.numRowsAffected() == 1 ||
           refuse(QCoreApplication::translate("CSongLibrary", "The library holds no such song."));
}

// Writes both values each time: a 0 for either clears the stored one, where upsert_song() would
// keep it. To change one, the caller passes the other along.
bool CSongLibrary::set_tempo(const QByteArray& sha256, double tempoBpm, unsigned int bars)
{
    if (!check_writable_input(sha256))
        return false;
    if (!std::isfinite(tempoBpm) || !tempo_valid(tempoBpm))
        return refuse(QCoreApplication::translate("CSongLibrary", "A tempo is from %1 to %2 BPM.")
                          .arg(SongLibrary::kMinTempo)
                          .arg(SongLibrary::kMaxTempo));
    if (bars > SongLibrary::kMaxBars)
        return refuse(QCoreApplication::translate("CSongLibrary", "A song has at most %1 bars.")
                          .arg(SongLibrary::kMaxBars));
    const CStatement prepared =
        statement(QStringLiteral("UPDATE songs SET tempo_bpm = ?, bars = ? WHERE sha256 = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(tempoBpm > 0 ? QVariant(tempoBpm) : null_of<double>());
    query.addBindValue(bars > 0 ? QVariant(qint64(bars)) : null_of<qint64>());
    query.addBindValue(QString::fromLatin1(sha256));
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "set a tempo")))
        return false;
    return query.numRowsAffected() == 1 ||
           refuse(QCoreApplication::translate("CSongLibrary", "The library holds no such song."));
}

// Notes are stored untrimmed, and an empty text clears them.
bool CSongLibrary::set_notes(const QByteArray& sha256, const QString& notes)
{
    if (!check_writable_input(sha256))
        return false;
    if (notes.size() > SongLibrary::kMaxNotesLength)
        return refuse(
            QCoreApplication::translate("CSongLibrary", "Notes have at most %1 characters.")
                .arg(SongLibrary::kMaxNotesLength));
    const CStatement prepared =
        statement(QStringLiteral("UPDATE songs SET notes = ? WHERE sha256 = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(bound(notes));
    query.addBindValue(QString::fromLatin1(sha256));
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "set notes")))
        return false;
    return query.numRowsAffected() == 1 ||
           refuse(QCoreApplication::translate("CSongLibrary", "The library holds no such song."));
}

// Finds songs by name or notes, most recently used first, then attaches the slots each one is
// recorded in. An empty or blank text finds every readable song.
QVector<SSongEntry> CSongLibrary::search(const QString& text)
{
    QVector<SSongEntry> found;
    if (!m_bAvailable)
        return found;
    const QString needle = text.trimmed();
    static const QString s_sql =
        QStringLiteral("SELECT %1 FROM songs g ORDER BY g.last_used DESC, g.sha256 LIMIT ?")
            .arg(QLatin1String(kSongColumns));
    const CStatement prepared = statement(s_sql);
    QSqlQuery& query = *prepared;
    query.addBindValue(SongLibrary::kMaxRows);
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "search the songs")))
        return found;
    QHash<QByteArray, int> index;
    while (query.next())
    {
        SSongEntry entry;
        // A damaged row is left out and the search goes on, so one bad song does not hide the
        // rest.
        if (!read_song(query, 0, entry.song))
            continue;
        // Matched here and not with LIKE, which in SQLite ignores case for ASCII letters alone; Qt
        // also folds letters such as accented ones.
        if (!needle.isEmpty() && !entry.song.name.contains(needle, Qt::CaseInsensitive) &&
            !entry.song.notes.contains(needle, Qt::CaseInsensitive))
            continue;
        // Maps the hash to the song's position in found, which is the size before the append.
        // Nothing is added or removed later, so the positions hold for the second query.
        index.insert(entry.song.sha256, found.size());
        found.append(entry);
    }
    if (found.isEmpty())
        return found;

    // One query fetches the places of all songs, sorted by pedal and slot, in place of one query
    // per song; the index then sorts them to their entries.
    const CStatement preparedPlaces =
        statement(QStringLiteral("SELECT s.sha256, p.pedal_key, p.label, p.model_id, s.slot, "
                                 "s.dir_bytes, s.chain_sha256, s.info_address, s.flash_sums "
                                 "FROM slots s JOIN pedals p ON p.id = s.pedal_id "
                                 "ORDER BY p.pedal_key, p.model_id, s.slot LIMIT ?"));
    QSqlQuery& places = *preparedPlaces;
    places.addBindValue(SongLibrary::kMaxRows);
    if (!exec(places, QT_TRANSLATE_NOOP("CSongLibrary", "search the songs")))
        return QVector<SSongEntry>();
    while (places.next())
    {
        QByteArray sha;
        SSongPlace place;
        SSlotFingerprint unused;
        qint64 model = 0, slot = 0;
        // The fingerprint is read only to leave out slots whose record is damaged; its values are
        // not used.
        if (!read_sha(places.value(0), sha) || !read_fingerprint(places, 5, unused) ||
            !read_text(places.value(1), SongLibrary::kMaxPedalKeyLength, place.pedal_key) ||
            !read_text(places.value(2), SongLibrary::kMaxNameLength, place.pedal_label) ||
            !read_int(places.value(3), 0, 0xFFFFFFFFLL, model) ||
            !read_int(places.value(4), 0, SongLibrary::kMaxSlot, slot))
            continue;
        // Slots of songs the text did not match are passed over.
        const auto it = index.constFind(sha);
        if (it == index.constEnd())
            continue;
        place.model_id = unsigned(model);
        place.slot = unsigned(slot);
        found[it.value()].places.append(place);
    }
    return found;
}

// Replaces any earlier outline. The peaks table has no foreign key, so an outline may be stored
// before its song has a row.
bool CSongLibrary::store_peaks(const QByteArray& sha256, const SPeakSummary& summary)
{
    if (!check_writable_input(sha256))
        return false;
    const QByteArray bytes = PeakSummary::to_bytes(summary);
    if (bytes.isEmpty())
        return refuse(QStringLiteral("A song's outline is empty or out of range."));
    const CStatement prepared =
        statement(QStringLiteral("INSERT OR REPLACE INTO peaks (sha256, summary) VALUES (?, ?)"));
    QSqlQuery& query = *prepared;
    query.addBindValue(QString::fromLatin1(sha256));
    query.addBindValue(bytes);
    return exec(query, "record a song's outline");
}

bool CSongLibrary::find_peaks(const QByteArray& sha256, SPeakSummary& summary)
{
    if (!m_bAvailable || !SongLibrary::is_sha256_hex(sha256))
        return false;
    // The length first: a damaged row of any size is never loaded whole.
    const CStatement prepared =
        statement(QStringLiteral("SELECT typeof(summary), length(summary), summary FROM peaks "
                                 "WHERE sha256 = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(QString::fromLatin1(sha256));
    if (!exec(query, "read a song's outline") || !query.next())
        return false;
    qint64 length = 0;
    // The largest valid summary: the header plus two bytes for each channel of each bucket. The
    // 2LL makes the product 64 bits wide.
    const qint64 most =
        PeakSummary::kHeaderBytes + 2LL * PeakSummary::kMaxChannels * PeakSummary::kMaxBuckets;
    // A BLOB column can hold any type in SQLite, and length() counts characters for text, so the
    // type is checked before the length is relied on.
    if (query.value(0).toString() != QLatin1String("blob") ||
        !read_int(query.value(1), PeakSummary::kHeaderBytes, most, length))
        return false;
    const QByteArray bytes = query.value(2).toByteArray();
    // The size must agree with what SQLite reported, and from_bytes() then has the last word on
    // the contents.
    return bytes.size() == length &&
           PeakSummary::from_bytes(bytes.constData(), size_t(bytes.size()), summary);
}

// Tells just that a row exists. find_peaks() can still refuse its contents, so a true here does
// not promise a usable outline.
bool CSongLibrary::has_peaks(const QByteArray& sha256)
{
    if (!m_bAvailable || !SongLibrary::is_sha256_hex(sha256))
        return false;
    const CStatement prepared = statement(QStringLiteral("SELECT 1 FROM peaks WHERE sha256 = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(QString::fromLatin1(sha256));
    return exec(query, "read a song's outline") && query.next();
}
