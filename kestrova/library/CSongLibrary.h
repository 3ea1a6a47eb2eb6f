// The song library: an SQLite database of every song Kestrova has read from
// or written to a pedal (named by the SHA-256 of the pedal's bytes), which
// song each slot of each pedal held when Kestrova last saw it, and a journal
// of slot operations in progress. The pedal keeps no names; this does.
//
// A slot is never recognised by its number: lookup_slot compares the slot's
// directory fingerprint now with the one recorded, and a slot recorded on
// the pedal since then is SLOT_UNKNOWN.
//
// Ownership: one object holds one connection for its life.
// Thread: the thread that created it (a Qt SQL connection is per thread).
// Failure: a database that cannot be opened, is damaged, locked, read-only
// or from a newer Kestrova leaves the library unavailable: error() says why
// (the caller shows it once), every lookup answers SLOT_UNKNOWN or nothing,
// every write returns false and changes nothing. A failure later in the run
// does the same. Nothing throws, nothing waits longer than a short lock
// timeout. Every value read back is bounded; a row out of bounds is absent.
#pragma once

#include "library/SongLibraryTypes.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QSqlQuery;
struct SPeakSummary;

class CSongLibrary
{
public:
    // The newest schema this code writes; migrations lead up to it.
    static constexpr int kSchemaVersion = 4;
    // How long a statement waits for another program's lock.
    static constexpr int kBusyTimeoutMs = 500;

    // "<generic data folder>/Kestrova/library.sqlite": the window and the
    // command line share it.
    static QString default_path();

    // The key of a connected pedal: its model, its device word and the name
    // of its port with the numbers the system gives by plug order removed.
    static QString pedal_key(unsigned int model_id, unsigned int aux_word, const QString& port);

    // Opens (and creates or migrates) the database at path, default_path()
    // when empty. is_available() tells whether that worked.
    explicit CSongLibrary(const QString& path = QString());
    ~CSongLibrary();
    CSongLibrary(const CSongLibrary&) = delete;
    CSongLibrary& operator=(const CSongLibrary&) = delete;

    bool is_available() const { return m_bAvailable; }
    // Why the library is unavailable, or why the last call was refused
    // (a value out of range, no such song) while it stays available.
    const QString& error() const { return m_strError; }
    const QString& path() const { return m_strPath; }
    // The schema version found in the file (0 when none could be read).
    int file_schema_version() const { return m_iFileVersion; }

    // The last good copies of the file kept on clean closes: path().1
    // (newest) to path().3 (oldest). A library that was available when
    // destroyed writes a new copy first (SQLite's VACUUM INTO, a consistent
    // copy of the open file) to a temporary name and only then rotates.
    static constexpr int kKeptCopies = 3;
    QString copy_path(int n) const { return m_strPath + QLatin1Char('.') + QString::number(n); }
    // The newest kept copy that opens and passes SQLite's integrity check;
    // empty when none does.
    QString newest_good_copy() const;
    // Moves the damaged file aside as path().damaged-<UTC time> (never
    // deleted), puts copy in its place and opens it. False with the reason
    // in error() when the file cannot be moved or copied.
    bool restore_copy(const QString& copy);

    // Tests: the time dates are taken from (UTC).
    void set_clock(std::function<QDateTime()> clock) { m_fnClock = std::move(clock); }

    // A song read from or written to a slot: the song row is created or
    // its last use updated (name, tempo, bars, notes and source only when
    // given, never cleared), and the slot now holds it with this fingerprint.
    bool record_slot(const SPedalIdentity& pedal, unsigned int slot,
                     const SSlotFingerprint& fingerprint, const SSongRecord& song);
    // A song with no slot (an import kept in the library, a copy's source).
    bool record_song(const SSongRecord& song);
    // The slot was deleted or its song moved away.
    bool forget_slot(const SPedalIdentity& pedal, unsigned int slot);

    // What the slot holds if its fingerprint still matches the recorded one;
    // song receives the song for SLOT_KNOWN and SLOT_UNCONFIRMED.
    ESlotMatch lookup_slot(const SPedalIdentity& pedal, unsigned int slot,
                           const SSlotFingerprint& fingerprint, SSongRecord* song = nullptr);
    // The fingerprint recorded for a slot; false when none (or unavailable).
    bool recorded_slot(const SPedalIdentity& pedal, unsigned int slot,
                       SSlotFingerprint& fingerprint, QByteArray* sha256 = nullptr);

    bool find_song(const QByteArray& sha256, SSongRecord& song);
    // Songs written exactly as given (every field, the dates included),
    // and outlines for songs that have none, all or nothing: a value out of
    // range refuses the whole call before anything is written. A library
    // brought from another computer arrives this way.
    bool put_songs(const QVector<SSongRecord>& songs,
                   const QVector<QPair<QByteArray, SPeakSummary>>& peaks);
    bool rename_song(const QByteArray& sha256, const QString& name);
    // tempo 0 and bars 0 clear them.
    bool set_tempo(const QByteArray& sha256, double tempoBpm, unsigned int bars);
    bool set_notes(const QByteArray& sha256, const QString& notes);
    // Songs whose name or notes contain text (any case), most recently used
    // first, each with the slots that hold it; all songs for empty text.
    QVector<SSongEntry> search(const QString& text);

    // Which known pedals the connected ones are. Pedals of one model on ports
    // of one name share portKey (pedal_key()), so they are told apart by
    // their songs: connected[i] holds the directory fingerprints of the i-th
    // such pedal (element k for slot k, bytes 0 when empty), and each is
    // given the known key ("KEY", "KEY#2", ...) whose recorded slots agree
    // with most of them. A pedal that agrees with none gets the first key
    // left, in that order. Unavailable: "KEY", "KEY#2", ... in turn.
    QVector<SPedalIdentity> identify_pedals(unsigned int model_id, const QString& portKey,
                                            const QVector<QVector<SSlotFingerprint>>& connected);

    // Which known pedal of the model the connected one is, by what its
    // slots hold (held[k]: slot k's directory fingerprint, bytes 0 when
    // empty), whatever port it is on. The strongest agreement decides;
    // a tie, or a pedal with no song, is left to the user. A new pedal gets
    // portKey, or portKey#2, #3 ... when that is taken.
    // sums, when given, gives the pedal's flash sums of a slot whose
    // directory agrees with a recorded one that has sums; the slot agrees
    // only when they do too (two pedals written alike differ in audio).
    SPedalMatch match_pedal(
        unsigned int model_id, const QString& portKey, const QVector<SSlotFingerprint>& held,
        const std::function<bool(unsigned int slot, QVector<quint16>& sums)>& sums = nullptr);
    // The pedal of the model seen last (its page hints serve the first
    // load, before match_pedal can run); portKey's own when none.
    SPedalIdentity last_seen_pedal(unsigned int model_id, const QString& portKey);

    // A song's peak outline (PeakSummary), drawn in the slot list; kept by
    // the song's SHA-256 whether or not the song row exists yet. A stored
    // outline that does not read back in bounds is absent.
    bool store_peaks(const QByteArray& sha256, const SPeakSummary& summary);
    bool find_peaks(const QByteArray& sha256, SPeakSummary& summary);
    bool has_peaks(const QByteArray& sha256);

    QVector<SPedalRecord> pedals();
    bool set_pedal_label(const SPedalIdentity& pedal, const QString& label);

    // Journal of slot operations: begin before the first command (returns
    // its id, 0 on failure), step after each, finish when the slots are
    // consistent again. pending lists the unfinished ones of a pedal.
    qint64 journal_begin(const SJournalEntry& entry);
    bool journal_step(qint64 id, int step);
    bool journal_finish(qint64 id);
    QVector<SJournalEntry> journal_pending(const SPedalIdentity& pedal);

    // Songs that may exist nowhere but in the cache: kept (their cached
    // bytes never evicted) until let go. keep_song needs the song's row.
    bool keep_song(const QByteArray& sha256, EPinReason reason, const QString& pedalKey,
                   unsigned int slot);
    bool let_go(const QByteArray& sha256);
    QVector<SKeptSong> kept_songs();
    // Every song whose cached bytes must stay: the kept ones and those an
    // unfinished slot operation names. The cache asks before it evicts.
    QSet<QByteArray> pinned_songs();

    // The journal's touched slots as bytes, and back (bounded, from the file).
    static QByteArray encode_slots(const QVector<SJournalSlot>& list);
    static bool decode_slots(const QByteArray& bytes, QVector<SJournalSlot>& list);

private:
    // A statement of the connection, prepared on first use and kept: the
    // song list asks for every slot, and parsing each time cost more than
    // the lookup. The holder resets it when it goes, so a finished read
    // never keeps the file locked against the window or the command line.
    class CStatement
    {
    public:
        explicit CStatement(std::shared_ptr<QSqlQuery> query);
        ~CStatement();
        CStatement(const CStatement&) = delete;
        CStatement& operator=(const CStatement&) = delete;
        QSqlQuery& operator*() const { return *m_query; }

    private:
        std::shared_ptr<QSqlQuery> m_query;
    };
    CStatement statement(const QString& sql);

    void open();
    void keep_copy();
    void close_connection();
    // The advice ending a "damaged" message: going back to the newest good
    // copy when there is one, moving the file away otherwise.
    QString damaged_advice() const;
    bool migrate();
    bool exec(QSqlQuery& query, const char* what);
    bool exec_plain(const QString& sql, const char* what);
    bool check_writable_input(const QByteArray& sha256);
    bool refuse(const QString& text);
    void fail(const QString& text);
    void fail_query(const QSqlQuery& query, const char* what);
    qint64 pedal_id(const SPedalIdentity& pedal, bool create);
    bool upsert_song(const SSongRecord& song);
    bool check_song(const SSongRecord& song);
    bool read_song(const QSqlQuery& query, int first, SSongRecord& song) const;
    qint64 now_ms() const;

    QString m_strPath;
    QString m_strConnection;
    QString m_strError;
    bool m_bAvailable = false;
    int m_iFileVersion = 0;
    std::function<QDateTime()> m_fnClock;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
};
