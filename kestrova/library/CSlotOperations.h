// Copy, move and swap between slots as the window and the command line run
// them: a move or swap is written to the library's journal before its first
// command and struck out when the slots are consistent again, so after a
// power cut or a lost answer the next song list load finishes it from the
// plan. Slots left sharing blocks with no plan to explain them are settled
// by asking which slot keeps the song.
//
// A swap with no empty slot to pass through goes by the cache: A's song is
// in the cache first (read and checked against its SHA-256 when it is not),
// then B's song moves into A by directories, then A's song is written from
// the cache into B. At every cut each song is whole in some slot or in the
// cache, and the journal says which.
//
// Names follow their songs: after each operation the slots it touched are
// recorded again in the library (the directories moved, so their
// fingerprints changed).
//
// Ownership: borrows the names (and through them the library and the
// cache), the store and the link; all must outlive it.
// Thread: the store's (GUI or main thread).
// Failure: every call returns the store's ELooperActionResult; a swap
// refused for want of a free slot and a usable cache says why in error().
#pragma once

#include "library/SongLibraryTypes.h"
#include "song/CLooperSongData.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

class CPrompt;
class CSlotNames;
class CSongLibrary;
class CUSBConnect;
class QObject;

namespace SlotPlan
{
// The plan as the journal keeps it, and back. decode() takes bytes from the
// database file: every count and slot is bounded, anything else is refused.
QByteArray encode(const SSlotOperation& op);
bool decode(const QByteArray& bytes, SSlotOperation& op);
} // namespace SlotPlan

class CSlotOperations
{
    Q_DECLARE_TR_FUNCTIONS(CSlotOperations)

public:
    CSlotOperations(CSlotNames& names, CLooperSongData& store, CUSBConnect& link);

    // Each call expects a complete load with the names refreshed after it.
    // The target's song is replaced only with overwrite.
    ELooperActionResult copy(unsigned int source, unsigned int target, bool overwrite,
                             QObject* receiver);
    ELooperActionResult move(unsigned int source, unsigned int target, bool overwrite);
    // A swap with one empty slot is a move into it.
    ELooperActionResult swap(unsigned int a, unsigned int b, QObject* receiver);

    // After a load: finishes every operation the journal holds for this
    // pedal, forgets those that never began or that the slots no longer
    // match. finished counts the operations completed now.
    ELooperActionResult finish_journal(QObject* receiver, int* finished = nullptr);
    // The slot pairs still naming common blocks.
    std::vector<SSharedChain> shared() { return m_store.find_shared_chains(); }
    // Settles a pair: kept keeps the song, the other's entry is cleared
    // (its directory only; the blocks stay with kept).
    ELooperActionResult keep(unsigned int kept, unsigned int other);
    // finish_journal, then one question per pair left ("Yes" keeps the
    // song in the first slot). False when a pair is still unsettled.
    bool settle(CPrompt& prompt, QObject* parent, QObject* receiver);
    static QString keep_question(const SSharedChain& pair);

    // Songs finish_journal() found on no slot (an interrupted swap whose
    // slot the pedal recorded over): kept in the library, never evicted.
    const QVector<SKeptSong>& newly_kept() const { return m_vecKept; }
    static QString kept_text(const SKeptSong& kept);
    // The first empty slot, -1 when none.
    int free_slot() const;
    // Writes a kept song from the cache into an empty slot and lets it go.
    ELooperActionResult restore_kept(const QByteArray& sha256, unsigned int slot,
                                     QObject* receiver);

    const QString& error() const { return m_strError; }

    // Lets a test put a broken variant in place of one step, to show that a
    // checker (the soak) catches what it breaks. Unset, the real step runs.
    struct SHooks
    {
        // Strikes out a journal row that cannot be finished; the real one
        // keeps each song it names that no slot holds.
        std::function<void(CSongLibrary& library, const SJournalEntry& entry)> drop;
        // Whether the pedal proves the slot holds the song follow() places
        // there (a SongFingerprint::EProof); the real one asks the pedal.
        std::function<int(unsigned int slot, const QByteArray& sha256)> proof;
    };
    void set_hooks(SHooks hooks) { m_sHooks = std::move(hooks); }

private:
    struct SKnown
    {
        QByteArray sha256; // empty when the library does not know the slot's song
        quint32 length = 0;
        QVector<quint16> sums; // the list load's sums of it, empty when not proven so
    };
    SKnown known(unsigned int slot) const;
    SJournalSlot as_before(unsigned int slot) const;
    // The pedal proves the slot holds song: block sums against the cached
    // bytes, or (not cached) the same sums as before an operation by directory.
    // A SongFingerprint::EProof.
    int holds(unsigned int slot, const SKnown& song);
    // The cached bytes of the slot's song, when the pedal proves them.
    bool cached_source(unsigned int slot, const SKnown& song, QByteArray& bytes);
    qint64 begin(const SSlotOperation& op, EJournalKind kind, unsigned int a, unsigned int b,
                 const SKnown& first, const SKnown& second);
    bool slots_as_recorded(const SJournalEntry& entry, const SSlotOperation& op);
    // Strikes out a journal row that cannot be finished, keeping its songs.
    void drop(const SJournalEntry& entry);
    ELooperActionResult run_journalled(const SSlotOperation& op, const SKnown& first,
                                       const SKnown& second);
    ELooperActionResult swap_by_cache(unsigned int a, unsigned int b, QObject* receiver);
    // The cache swap's last step: A's song from the cache into B.
    ELooperActionResult write_cached(unsigned int slot, const QByteArray& sha256,
                                     QObject* receiver);
    enum ECacheSwap
    {
        CACHE_SWAP_FINISHED,
        CACHE_SWAP_NOT_BEGUN,
        CACHE_SWAP_STALE, // the pedal changed a slot: A's old song is only in the cache
        CACHE_SWAP_FAILED
    };
    ECacheSwap finish_cache_swap(const SSlotOperation& move, const QByteArray& sha256,
                                 QObject* receiver, ELooperActionResult& result);
    // Reloads the list and records each (slot, song) again; an empty song
    // forgets the slot.
    void follow(const std::vector<std::pair<unsigned int, SKnown>>& placed);

    CSlotNames& m_names;
    CLooperSongData& m_store;
    CUSBConnect& m_link;
    QString m_strError;
    QVector<SKeptSong> m_vecKept;
    SHooks m_sHooks;
};
