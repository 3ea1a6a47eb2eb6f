// What the slot list shows of each slot: its song's name, length and tempo
// when the library recognises the slot, "Recorded on the pedal" when it
// does not, and the library hooks of the song commands (a song read from or
// written to a slot is recorded, a deleted one forgotten, a rename kept).
//
// Recognition costs the link only the pedal's flash sums over each song's
// blocks (SongFingerprint::add_flash_sums); the directory part of the
// fingerprint comes from the song list load already done.
//
// Ownership: borrows the library and the cache (which may be null), and the
// store and link handed to each call. Thread: the library's.
// Failure: with the library unavailable every slot is shown by number and
// length alone and the hooks do nothing; unreported_error() hands the
// library's message out once so the caller shows it once.
#pragma once

#include "audio/PeakSummary.h"
#include "library/SongLibraryTypes.h"

#include <QString>
#include <QVector>

class CLooperSongData;
class CSongBackup;
class CSongCache;
class CSongLibrary;
class CUSBConnect;
struct SBackupManifest;
struct SNandFlashConfig;

struct SSlotName
{
    bool used = false;
    quint32 bytes = 0;
    bool fingerprinted = false;
    SSlotFingerprint fingerprint;
    ESlotMatch match = SLOT_UNKNOWN;
    SSongRecord song;   // for SLOT_KNOWN and SLOT_UNCONFIRMED
    SPeakSummary peaks; // the song's outline when the library keeps one
};

class CSlotNames
{
public:
    static const char* const kUnknownText;

    CSlotNames(CSongLibrary& library, CSongCache* cache);

    // The pedal the next calls are about; refresh() forgets the slots of
    // the previous one.
    void set_pedal(const SPedalIdentity& pedal) { m_sPedal = pedal; }
    const SPedalIdentity& pedal() const { return m_sPedal; }

    // After the first song list load of a connection: which known pedal of
    // the model the connected one is (CSongLibrary::match_pedal), by its
    // slots' directories. The caller settles an undecided match (asking the
    // user or taking the new pedal) and then calls set_pedal.
    SPedalMatch identify(CLooperSongData& store, CUSBConnect& link, unsigned int model_id,
                         const QString& portKey);

    // After a song list load: every used slot's fingerprint (with the
    // pedal's flash sums) looked up in the library.
    void refresh(CLooperSongData& store, CUSBConnect& link);
    const QVector<SSlotName>& entries() const { return m_vecSlots; }
    // Before the first song list load of a connection: tells the store where
    // the library last saw each slot's directory page of this pedal, so the
    // load finds it with fewer reads (refresh() keeps the hints current for
    // the loads after it). Without the library the store gets none.
    void hint_pages(CLooperSongData& store);

    // "m:ss" of a song of bytes in the pedal's format.
    static QString length_text(quint32 bytes, const SNandFlashConfig& nand);
    // The name the slot is shown with: the song's name, "Unnamed" for a
    // recognised song without one, kUnknownText for the rest; empty for an
    // empty slot or one out of range.
    QString title(unsigned int slot) const;
    // Tempo in BPM, 0 when not known.
    double tempo(unsigned int slot) const;
    // The list line: "Song 005 -- Name -- 0:12 -- 120 BPM"; an empty slot
    // "Song 007 -- (Empty)".
    QString list_text(unsigned int slot, const SNandFlashConfig& nand) const;

    // A song read whole from a slot (export, back-up): into the cache and
    // the library. nameHint names a song the library has no name for.
    bool record_read(unsigned int slot, const unsigned char* data, quint32 length,
                     const SNandFlashConfig& nand, CLooperSongData& store, CUSBConnect& link,
                     const QString& nameHint = QString());
    // A song written to a slot (import, restore), the store reloaded since;
    // with the tempo and bars it was fitted to (0: none, the library keeps
    // what it knew).
    bool record_written(unsigned int slot, const unsigned char* data, quint32 length,
                        const SNandFlashConfig& nand, CLooperSongData& store, CUSBConnect& link,
                        const QString& name, const QString& sourceFile, double tempoBpm = 0,
                        unsigned int bars = 0);
    // A song whose bytes were checked elsewhere (a back-up's manifest, the
    // pedal's sums). sums, when given, are recorded instead of asking the
    // pedal: the sums the song must give, proven by the next list load.
    bool record_known(unsigned int slot, const QByteArray& sha256, quint32 length,
                      const SNandFlashConfig& nand, CLooperSongData& store, CUSBConnect& link,
                      const QString& name = QString(), const QString& sourceFile = QString(),
                      const QVector<quint16>* sums = nullptr);
    // The slot was deleted.
    bool forget(unsigned int slot);

    // The cached bytes of the song refresh() named in slot, when the cache
    // holds it whole at this length and the pedal's sums over every block of
    // the slot agree with sums taken from those bytes; false otherwise (a
    // damaged file is dropped by the cache).
    bool cached_song(unsigned int slot, quint32 length, QByteArray& bytes, CLooperSongData& store,
                     CUSBConnect& link);
    // What cached_song() did since attach_backup(): songs proven and
    // refused, and the sums the pedal was asked.
    struct SProofCount
    {
        int proven = 0;
        int refused = 0;
        int sums = 0;
    };
    const SProofCount& proofs() const { return m_sProofs; }
    // Makes a back-up take every slot cached_song() can give from the cache
    // and keep every song it reads in the cache and the library, so the next
    // one reads only what changed. Call after refresh(); this object, the
    // store and the link must outlive the run.
    void attach_backup(CSongBackup& run, const SNandFlashConfig& nand, CLooperSongData& store,
                       CUSBConnect& link);
    // Keeps the outline of a song's bytes (24-bit frames of channels) unless
    // the library has it already. record_read and record_written do this
    // themselves; record_known takes the bytes from the cache when it has them.
    bool record_peaks(const QByteArray& sha256, const unsigned char* data, quint32 length,
                      unsigned int channels);
    // The same for a back-up just written to folder: each song the library
    // has no outline of is read back from its file (bounded by the
    // manifest's length, checked against its SHA-256).
    void record_backup_peaks(const QString& folder, const SBackupManifest& manifest);

    // Names the slot's song. A song the library does not know yet is
    // recorded under a provisional key made from the slot's fingerprint
    // with the pedal's flash sums (its audio is not read); its first read replaces the key
    // with the song's SHA-256 and keeps the name. False with the reason in
    // error.
    bool rename(unsigned int slot, const QString& name, const SNandFlashConfig& nand,
                CLooperSongData& store, CUSBConnect& link, QString& error);

    CSongLibrary& library() { return m_library; }
    CSongCache* cache() { return m_pCache; }

    // The library's message, once; empty afterwards or while it works.
    QString unreported_error();

private:
    void confirm(unsigned int slot, CLooperSongData& store, CUSBConnect& link);
    bool record(unsigned int slot, const QByteArray& sha256, quint32 length,
                const SNandFlashConfig& nand, CLooperSongData& store, CUSBConnect& link,
                SSongRecord song, const QVector<quint16>* sums = nullptr);

    CSongLibrary& m_library;
    CSongCache* m_pCache;
    SPedalIdentity m_sPedal;
    QVector<SSlotName> m_vecSlots;
    SProofCount m_sProofs;
    bool m_bErrorReported = false;
};
