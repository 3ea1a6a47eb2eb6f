// The values the song library keeps and hands out: a song, where it is, the
// fingerprint of a slot's directory entry, and a step of an interrupted slot
// operation. Plain data; the limits every value read back is held to sit
// beside them so tests and the fuzz harness name the same bounds.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace SongLibrary
{
// Songs the pedals can hold are far below these; a row beyond them is damage.
constexpr qint64 kMaxSongBytes = qint64(1) << 31;
constexpr unsigned int kMaxChannels = 8;
constexpr unsigned int kMaxSlot = 255;
constexpr int kMaxNameLength = 200;
constexpr int kMaxNotesLength = 4000;
constexpr int kMaxPathLength = 4096;
constexpr int kMaxPedalKeyLength = 512;
constexpr double kMinTempo = 20.0;
constexpr double kMaxTempo = 400.0;
constexpr unsigned int kMaxBars = 9999;
// One flash sum per chain block; the longest chain of any layout is 1300.
constexpr int kMaxFlashSums = 1300;
// Rows read by one listing; a library that big is not one Kestrova wrote.
constexpr int kMaxRows = 200000;
// A slot operation's plan: two chains of at most kMaxFlashSums blocks each.
constexpr int kMaxPlanBytes = 64 + 4 * kMaxFlashSums * 2;
// The slots one operation touches (a swap through a free slot: three).
constexpr int kMaxJournalSlots = 3;
constexpr int kMaxJournalSlotBytes = kMaxJournalSlots * (12 + 2 * kMaxFlashSums);

// 64 lower-case hexadecimal digits.
bool is_sha256_hex(const QByteArray& text);
} // namespace SongLibrary

// One song as the library knows it, keyed by the SHA-256 of the pedal's bytes.
struct SSongRecord
{
    QByteArray sha256; // lower-case hex
    qint64 bytes = 0;
    qint64 frames = 0;
    unsigned int channels = 0;
    QString name;          // empty: never named
    double tempo_bpm = 0;  // 0: not given
    unsigned int bars = 0; // 0: not given
    QString notes;
    QString source_file; // the file an import came from
    QDateTime first_seen;
    QDateTime last_used;
};

// What the song list load reads of a slot, plus the pedal's own sums over
// the song's blocks. Two fingerprints agree only when every field does; an
// info_address or flash sums missing on one side cannot confirm a match.
struct SSlotFingerprint
{
    quint32 bytes = 0;        // the directory's song length in bytes
    QByteArray chain_sha256;  // SongFingerprint::chain_hash of the used chain entries
    qint64 info_address = -1; // NAND address of the valid directory page; -1: none
    QVector<quint16>
        flash_sums; // per run of consecutive chain blocks, in chain order; empty: not taken

    bool directory_equals(const SSlotFingerprint& other) const
    {
        return bytes == other.bytes && chain_sha256 == other.chain_sha256 &&
               info_address == other.info_address;
    }
};

// A pedal as the caller identifies it; see CSongLibrary::pedal_key.
struct SPedalIdentity
{
    QString key;
    unsigned int model_id = 0;
};

struct SPedalRecord
{
    QString key;
    unsigned int model_id = 0;
    QString label; // the user's name for the pedal, empty when none
    QDateTime last_seen;
};

// A known pedal a connected one may be, and how many of its slots agree.
struct SPedalCandidate
{
    SPedalRecord pedal;
    int agreeing = 0;  // slots whose directory is as recorded for this pedal
    QStringList songs; // names of the songs recorded on it, slot order
};

// Which known pedal a connected one is. decided: key is the answer (a known
// pedal, or a new one when nothing agrees). Otherwise several agree as
// much, or the connected pedal holds nothing to tell by: key is a new
// pedal's, and candidates lists those the user may pick instead.
struct SPedalMatch
{
    QString key;
    bool decided = false;
    bool known = false; // key is a pedal the library has seen
    QVector<SPedalCandidate> candidates;
};

struct SSongPlace
{
    QString pedal_key;
    QString pedal_label;
    unsigned int model_id = 0;
    unsigned int slot = 0; // from 0
};

struct SSongEntry
{
    SSongRecord song;
    QVector<SSongPlace> places;
};

enum ESlotMatch
{
    SLOT_UNKNOWN = 0,     // nothing recorded, or the slot changed since
    SLOT_UNCONFIRMED = 1, // the directory agrees; flash sums missing on one side
    SLOT_KNOWN = 2        // directory and flash sums agree
};

enum EJournalKind
{
    JOURNAL_MOVE = 1,
    JOURNAL_SWAP = 2,
    JOURNAL_COPY = 3
};

// A slot an operation touches, as it was before the first command: where
// its directory page was and the sums the list load took of its song.
struct SJournalSlot
{
    unsigned int slot = 0;
    qint64 info_address = -1; // -1: the slot was empty
    QVector<quint16> sums;    // empty when not taken
};

// An operation on slots that touches several directory entries, recorded
// before its first command so an interrupted one can be finished.
struct SJournalEntry
{
    qint64 id = 0;
    QString pedal_key;
    unsigned int pedal_model = 0;
    EJournalKind kind = JOURNAL_MOVE;
    unsigned int source = 0;
    unsigned int target = 0;
    int free_slot = -1;           // the swap's free slot, -1 when none
    QByteArray sha256;            // the source slot's song, empty when the library does not know it
    QByteArray target_sha256;     // the target's song before (swap), empty when none
    int step = 0;                 // the last step the caller finished
    QByteArray plan;              // the caller's plan as bytes, at most kMaxPlanBytes
    QVector<SJournalSlot> before; // at most kMaxJournalSlots
    QDateTime began;
};

// Why the library keeps a song's cached bytes whatever the cache's limit.
enum EPinReason
{
    PIN_ONLY_COPY = 1 // no slot holds the song after an operation broke off
};

// A song the library keeps because it may exist nowhere else.
struct SKeptSong
{
    SSongRecord song;
    EPinReason reason = PIN_ONLY_COPY;
    QString pedal_key;     // the pedal it was taken from, empty when not known
    unsigned int slot = 0; // the slot it was last on, from 0
    QDateTime since;
};
