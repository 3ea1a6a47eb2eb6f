// The library archive: one file that carries a song library to another
// computer. Its own format, little-endian throughout:
//
//   header   16 bytes "KESTROVA-LIBRARY", u16 format version, u16 the
//            library schema it was written from, u32 0
//   records  u32 tag, u64 payload length, payload:
//     SONG   a song's row: SHA-256 (32 raw bytes), bytes, frames (u64),
//            channels (u16), tempo (f64, 0: none), bars (u32), first seen
//            and last used (i64 ms since 1970, UTC), then name, notes and
//            source file, each u32 length and UTF-8
//     PEAK   SHA-256 and the song's outline (PeakSummary::to_bytes)
//     DATA   SHA-256 and the song's bytes as the pedal holds them
//     END!   u32 songs, u32 outlines, u32 song files, and the SHA-256 of
//            every byte of the file before this record
//   nothing after END!.
//
// Version 1 has these records only; a later version adds a record for the
// library's sets. A reader refuses a version or schema newer than its own,
// an unknown tag, a record beyond its bound, a PEAK or DATA of a song with
// no SONG record, a song twice, and any file whose END! does not match.
//
// read() takes the bytes from a QIODevice (a QBuffer serves, so it can be
// fuzzed) and holds only the rows and outlines: a song's bytes are hashed
// as they pass, checked against their SHA-256, and their place noted so
// they can be copied out afterwards without being held.
//
// Thread: any. Failure: read() returns false with the reason in error.
#pragma once

#include "audio/PeakSummary.h"
#include "library/SongLibraryTypes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QVector>

class QIODevice;

namespace LibraryArchive
{
constexpr char kMagic[] = "KESTROVA-LIBRARY";
constexpr int kMagicBytes = 16;
constexpr int kHeaderBytes = 24;
constexpr int kRecordHeadBytes = 12;
constexpr quint16 kFormatVersion = 1;
// Songs (and so outlines and song files) one archive may hold.
constexpr int kMaxSongs = SongLibrary::kMaxRows;
// A SONG record: the fixed fields and three texts at their longest in UTF-8.
constexpr qint64 kMaxSongRecord =
    32 + 8 + 8 + 2 + 8 + 4 + 8 + 8 + 3 * 4 +
    3 * (SongLibrary::kMaxNameLength + SongLibrary::kMaxNotesLength + SongLibrary::kMaxPathLength);
constexpr qint64 kMaxPeakRecord =
    32 + PeakSummary::kHeaderBytes + 2LL * PeakSummary::kMaxChannels * PeakSummary::kMaxBuckets;
constexpr qint64 kMaxDataRecord = 32 + SongLibrary::kMaxSongBytes;
constexpr qint64 kEndRecord = 12 + 32;
// The rows and outlines read are held in memory: all of them together stay
// within this, far above any library Kestrova writes.
constexpr qint64 kMaxRowBytes = qint64(256) << 20;

struct SPeakEntry
{
    QByteArray sha256; // lower-case hex
    SPeakSummary summary;
};

// Where a song's bytes lie in the archive.
struct SDataEntry
{
    QByteArray sha256; // lower-case hex
    qint64 offset = 0; // from the device's start
    qint64 bytes = 0;
};

struct SContents
{
    quint16 format_version = 0;
    quint16 schema_version = 0;
    QVector<SSongRecord> songs;
    QVector<SPeakEntry> peaks;
    QVector<SDataEntry> data;
};

// Writes an archive to a device in order, hashing as it goes.
class CWriter
{
public:
    CWriter(QIODevice& device, quint16 schemaVersion);
    bool header();
    bool song(const SSongRecord& song);
    bool peaks(const QByteArray& sha256, const SPeakSummary& summary);
    // A song's bytes from source (size of them, read in pieces); false
    // when they cannot be read whole or their SHA-256 is not sha256's.
    bool data(const QByteArray& sha256, QIODevice& source, qint64 size);
    bool end();
    // Why the last call failed.
    const QString& error() const { return m_strError; }

private:
    bool put(const char* bytes, qint64 size);
    bool put(const QByteArray& bytes) { return put(bytes.constData(), bytes.size()); }
    bool record(const char* tag, qint64 length);

    QIODevice& m_device;
    quint16 m_nSchema;
    QCryptographicHash m_hash;
    quint32 m_nSongs = 0;
    quint32 m_nPeaks = 0;
    quint32 m_nData = 0;
    QString m_strError;
};

// The whole archive from the device's start, checked; see above.
bool read(QIODevice& device, quint16 newestSchema, SContents& contents, QString& error);

// A SONG record's payload, and back (bounds as the library holds them).
QByteArray song_payload(const SSongRecord& song);
bool parse_song(const QByteArray& payload, SSongRecord& song);
} // namespace LibraryArchive
