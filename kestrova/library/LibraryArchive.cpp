/*
 * Turns a song library into one checksummed byte stream and back. CWriter sends its output through
 * put(), which feeds the running hash, so the calls must come in file order: header(), then each
 * song() ahead of its peaks() and data(), and end() last. read() walks the device once from front
 * to back, keeps its own hash in step through CReader, and has parse_song() check every row. Both
 * sides share the little-endian helpers and the field layout, so a change to one needs the same
 * change to the other.
 */
#include "library/LibraryArchive.h"

#include "library/LibraryRows.h"

#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QSet>

#include <cmath>
#include <cstring>

namespace
{
// Bytes of a song copied at a time.
const qint64 kPiece = 1 << 20;

// Appends the low bytes of v, least significant first, whatever the host's byte order: put_le(b,
// 0x0102, 2) adds 02 01. Bits above the given width are dropped.
void put_le(QByteArray& b, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// The caller must have made sure that many bytes are there.
quint64 get_le(const char* p, int bytes)
{
    quint64 v = 0;
    // Starts from the last byte so that the first ends up lowest: 02 01 gives 0x01, then 0x0102.
    // The quint8 cast keeps a byte of 0x80 or more from being sign-extended.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// Expects 64 hex digits; the 32 bytes they give are what the fixed offsets of the reading side
// count on.
QByteArray raw_sha(const QByteArray& hex)
{
    return QByteArray::fromHex(hex);
}

void add(QCryptographicHash& hash, const char* bytes, qint64 size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
    hash.addData(QByteArrayView(bytes, size));
#else
    hash.addData(bytes, int(size));
#endif
}

// Reads payloads from the device with the running hash of the file.
class CReader
{
public:
    CReader(QIODevice& device, QCryptographicHash& hash) : m_device(device), m_hash(hash) {}

    // A short read fails without being hashed although the device has moved on, so after a false
    // the reading cannot be resumed.
    bool take(char* dst, qint64 size)
    {
        if (m_device.read(dst, size) != size)
            return false;
        add(m_hash, dst, size);
        return true;
    }
    // Allocates the full size before reading, so a length from the file must be held to its bound
    // first, as read() does.
    bool take(QByteArray& dst, qint64 size)
    {
        dst.resize(int(size));
        return take(dst.data(), size);
    }

private:
    QIODevice& m_device;
    QCryptographicHash& m_hash;
};

// A damaged archive: the reason says where.
bool damaged(QString& error, const QString& why)
{
    error = QCoreApplication::translate(
                "LibraryArchive", "The archive is damaged or cut short (%1); nothing was changed.")
                .arg(why);
    // Constant, so that a caller can set the reason and fail in one return statement.
    return false;
}
} // namespace

using namespace LibraryArchive;

// Writes 78 bytes of fixed fields, then three texts, in exactly the order and widths parse_song()
// reads.
QByteArray LibraryArchive::song_payload(const SSongRecord& song)
{
    QByteArray b = raw_sha(song.sha256);
    put_le(b, quint64(song.bytes), 8);
    put_le(b, quint64(song.frames), 8);
    put_le(b, song.channels, 2);
    quint64 tempoBits = 0;
    // Copies the bit pattern, so the tempo comes back exactly as it was, with no rounding through
    // text.
    std::memcpy(&tempoBits, &song.tempo_bpm, 8);
    put_le(b, tempoBits, 8);
    put_le(b, song.bars, 4);
    put_le(b, quint64(song.first_seen.toMSecsSinceEpoch()), 8);
    put_le(b, quint64(song.last_used.toMSecsSinceEpoch()), 8);
    for (const QString* text : {&song.name, &song.notes, &song.source_file})
    {
        const QByteArray utf8 = text->toUtf8();
        // The length counts UTF-8 bytes, not QString's units: "é" has size 1 but is written as
        // length 2.
        put_le(b, quint64(utf8.size()), 4);
        b.append(utf8);
    }
    return b;
}

// Fills a local record and assigns it at the very end, so a refused payload leaves song untouched.
bool LibraryArchive::parse_song(const QByteArray& payload, SSongRecord& song)
{
    const int fixed = 32 + 8 + 8 + 2 + 8 + 4 + 8 + 8;
    // Once this holds, the fixed offsets below, which end at 78, can be read without further
    // checks.
    if (payload.size() < fixed || payload.size() > kMaxSongRecord)
        return false;
    const char* p = payload.constData();
    SSongRecord s;
    s.sha256 = QByteArray(p, 32).toHex();
    const quint64 bytes = get_le(p + 32, 8);
    const quint64 frames = get_le(p + 40, 8);
    const quint64 channels = get_le(p + 48, 2);
    const quint64 tempoBits = get_le(p + 50, 8);
    std::memcpy(&s.tempo_bpm, &tempoBits, 8);
    const quint64 bars = get_le(p + 58, 4);
    // A stored value with its top bit set turns negative here and is refused below as less than 0.
    const qint64 first = qint64(get_le(p + 62, 8));
    const qint64 last = qint64(get_le(p + 70, 8));
    // The counts are compared while still 64 bits wide and unsigned; narrowing them first could
    // wrap a huge value into the allowed range.
    if (bytes < 1 || bytes > quint64(SongLibrary::kMaxSongBytes) || frames > bytes ||
        channels < 1 || channels > SongLibrary::kMaxChannels || bars > SongLibrary::kMaxBars ||
        !std::isfinite(s.tempo_bpm) || !LibraryRows::tempo_valid(s.tempo_bpm) || first < 0 ||
        first > LibraryRows::kMaxDateMs || last < 0 || last > LibraryRows::kMaxDateMs)
        return false;
    int at = fixed;
    const int limits[3] = {SongLibrary::kMaxNameLength, SongLibrary::kMaxNotesLength,
                           SongLibrary::kMaxPathLength};
    QString* texts[3] = {&s.name, &s.notes, &s.source_file};
    for (int i = 0; i < 3; ++i)
    {
        // First the four length bytes must be there, then the length is compared with what
        // remains. Comparing it this way, rather than adding it to at, leaves nothing to overflow.
        if (payload.size() - at < 4)
            return false;
        const quint64 length = get_le(p + at, 4);
        at += 4;
        if (length > quint64(payload.size() - at))
            return false;
        // fromUtf8 puts U+FFFD in place of invalid bytes, so a lone FF would encode back as EF BF
        // BD and fail the comparison below.
        const QByteArray utf8(p + at, int(length));
        *texts[i] = QString::fromUtf8(utf8);
        // Text that is not UTF-8, or longer than the library holds, is damage.
        if (texts[i]->size() > limits[i] || texts[i]->toUtf8() != utf8)
            return false;
        at += int(length);
    }
    // The texts must fill the payload to its last byte: with three empty texts it is 78 + 12 = 90
    // bytes, and a 91st is refused.
    if (at != payload.size())
        return false;
    s.bytes = qint64(bytes);
    s.frames = qint64(frames);
    s.channels = unsigned(channels);
    s.bars = unsigned(bars);
    s.first_seen = QDateTime::fromMSecsSinceEpoch(first, Qt::UTC);
    s.last_used = QDateTime::fromMSecsSinceEpoch(last, Qt::UTC);
    song = s;
    return true;
}

// The device is kept by reference and must outlive the writer. Nothing is written until header().
LibraryArchive::CWriter::CWriter(QIODevice& device, quint16 schemaVersion)
    : m_device(device), m_nSchema(schemaVersion), m_hash(QCryptographicHash::Sha256)
{
}

// The one way to the device, so the hash covers what was written and nothing else. After a short
// write the two no longer agree and the archive has to be abandoned.
bool LibraryArchive::CWriter::put(const char* bytes, qint64 size)
{
    if (m_device.write(bytes, size) != size)
    {
        m_strError = QCoreApplication::translate(
            "LibraryArchive", "The archive could not be written completely; the disk may be full.");
        return false;
    }
    add(m_hash, bytes, size);
    return true;
}

// The length is promised before the payload is written, so the caller must follow with exactly
// that many bytes. The tag needs at least four characters.
bool LibraryArchive::CWriter::record(const char* tag, qint64 length)
{
    QByteArray head(tag, 4);
    put_le(head, quint64(length), 8);
    return put(head);
}

// 16 + 2 + 2 + 4 bytes make kHeaderBytes. They pass through put() as well, so the final sum covers
// the header.
bool LibraryArchive::CWriter::header()
{
    QByteArray b(kMagic, kMagicBytes);
    put_le(b, kFormatVersion, 2);
    put_le(b, m_nSchema, 2);
    put_le(b, 0, 4);
    return put(b);
}

bool LibraryArchive::CWriter::song(const SSongRecord& song)
{
    const QByteArray payload = song_payload(song);
    // Counted before the write, so after a failure the count can be ahead of the records and the
    // archive cannot be continued.
    ++m_nSongs;
    return record("SONG", payload.size()) && put(payload);
}

bool LibraryArchive::CWriter::peaks(const QByteArray& sha256, const SPeakSummary& summary)
{
    // The digest in front ties the outline to its song; read() refuses it unless that song's SONG
    // record came earlier.
    const QByteArray payload = raw_sha(sha256) + PeakSummary::to_bytes(summary);
    ++m_nPeaks;
    return record("PEAK", payload.size()) && put(payload);
}

// The head and digest go out before the source is read, and a wrong SHA-256 shows only after the
// last piece. A false therefore leaves a partial or wrong record in the device.
bool LibraryArchive::CWriter::data(const QByteArray& sha256, QIODevice& source, qint64 size)
{
    if (!record("DATA", 32 + size) || !put(raw_sha(sha256)))
        return false;
    QCryptographicHash song(QCryptographicHash::Sha256);
    QByteArray piece;
    // Advances by what was really read, since a read may give less than asked. With full reads a
    // song of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB.
    for (qint64 done = 0; done < size; done += piece.size())
    {
        piece = source.read(qMin(kPiece, size - done));
        // Covers both a read error and a source shorter than size; without it an empty piece would
        // keep the loop from ever advancing.
        if (piece.isEmpty())
        {
            m_strError = QCoreApplication::translate("LibraryArchive",
                                                     "The cached song %1 could not be read whole.")
                             .arg(QString::fromLatin1(sha256));
            return false;
        }
        song.addData(piece);
        if (!put(piece))
            return false;
    }
    // toHex() gives lower-case digits, so sha256 must be lower case to match.
    if (song.result().toHex() != sha256)
    {
        m_strError = QCoreApplication::translate("LibraryArchive", "The cached song %1 is damaged.")
                         .arg(QString::fromLatin1(sha256));
        return false;
    }
    ++m_nData;
    return true;
}

bool LibraryArchive::CWriter::end()
{
    QByteArray b;
    put_le(b, m_nSongs, 4);
    put_le(b, m_nPeaks, 4);
    put_le(b, m_nData, 4);
    // Must be taken before record() below, because put() would hash the END! head too and read()
    // leaves that head out of its sum.
    const QByteArray whole = m_hash.result();
    return record("END!", kEndRecord) && put(b) && put(whole);
}

// Contents are cleared first and filled as records pass, so after a false they may hold part of an
// archive and must not be used.
bool LibraryArchive::read(QIODevice& device, quint16 newestSchema, SContents& contents,
                          QString& error)
{
    contents = SContents();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    CReader in(device, hash);
    char head[kHeaderBytes];
    // Starting from 0 makes the positions noted later count from the device's start.
    if (!device.seek(0) || !in.take(head, kHeaderBytes) ||
        std::memcmp(head, kMagic, kMagicBytes) != 0)
    {
        error = QCoreApplication::translate("LibraryArchive",
                                            "This is not a Kestrova library archive.");
        return false;
    }
    contents.format_version = quint16(get_le(head + 16, 2));
    contents.schema_version = quint16(get_le(head + 18, 2));
    // Tested before the rest of the header and before any record, so that a newer archive is
    // reported as newer and not as damaged. An older schema is accepted and left to the caller in
    // schema_version.
    if (contents.format_version > kFormatVersion || contents.schema_version > newestSchema)
    {
        error = QCoreApplication::translate(
                    "LibraryArchive",
                    "The archive was written by a newer Kestrova (archive format %1, library "
                    "version %2; this Kestrova reads up to format %3, library version %4). "
                    "Nothing was changed.")
                    .arg(contents.format_version)
                    .arg(contents.schema_version)
                    .arg(kFormatVersion)
                    .arg(newestSchema);
        return false;
    }
    if (contents.format_version == 0 || get_le(head + 20, 4) != 0)
        return damaged(error, QCoreApplication::translate("LibraryArchive", "its header"));

    const QString cut =
        QCoreApplication::translate("LibraryArchive", "it ends before its last record");
    // The keys decide which PEAK and DATA records may follow, and the value is the size a DATA
    // record must have. The two sets below catch repeats, and their sizes are checked against the
    // counts in END!.
    QHash<QByteArray, qint64> songs; // bytes by SHA-256
    qint64 held = 0;                 // bytes of the rows and outlines kept
    QSet<QByteArray> peaks;
    QSet<QByteArray> data;
    for (;;)
    {
        // The sum covers every byte before the end record's head.
        char rec[kRecordHeadBytes];
        // Read past CReader, because whether the head belongs in the sum is known only once its
        // tag is seen.
        if (device.read(rec, kRecordHeadBytes) != kRecordHeadBytes)
            return damaged(error, cut);
        const QByteArray tag(rec, 4);
        if (tag != "END!")
            add(hash, rec, kRecordHeadBytes);
        const quint64 length = get_le(rec + 4, 8);
        if (tag == "END!")
        {
            if (length != quint64(kEndRecord))
                return damaged(error,
                               QCoreApplication::translate("LibraryArchive", "its last record"));
            // Complete at this point; the end payload is read straight from the device so that it
            // stays out of the sum.
            const QByteArray expected = hash.result();
            char end[kEndRecord];
            if (device.read(end, kEndRecord) != kEndRecord)
                return damaged(error, cut);
            if (get_le(end, 4) != quint64(songs.size()) ||
                get_le(end + 4, 4) != quint64(peaks.size()) ||
                get_le(end + 8, 4) != quint64(data.size()) || QByteArray(end + 12, 32) != expected)
                return damaged(error, QCoreApplication::translate("LibraryArchive",
                                                                  "its check sum does not match"));
            // Only 0 means the device has ended. One more byte or a read error both refuse the
            // file.
            char extra;
            if (device.read(&extra, 1) != 0)
                return damaged(error, QCoreApplication::translate("LibraryArchive",
                                                                  "bytes follow its last record"));
            break;
        }
        const bool isSong = tag == "SONG";
        const bool isPeak = tag == "PEAK";
        const bool isData = tag == "DATA";
        // Stays 0 for an unknown tag, which the next test uses as its mark.
        const quint64 most = isSong   ? kMaxSongRecord
                             : isPeak ? kMaxPeakRecord
                             : isData ? kMaxDataRecord
                                      : 0;
        if (most == 0)
            return damaged(error, QCoreApplication::translate("LibraryArchive",
                                                              "a record of an unknown kind"));
        // Every kind still possible here starts with a 32-byte digest; the lower bound also keeps
        // length - 32 from going negative further down.
        if (length < 32 || length > most)
            return damaged(error, QCoreApplication::translate(
                                      "LibraryArchive", "a record of a length out of bounds"));
        // Added up before the payload is allocated, so many records that are each within bounds
        // still cannot exceed kMaxRowBytes together. DATA adds nothing, as its bytes are not kept.
        held += isData ? 0 : qint64(length);
        if ((isSong && songs.size() >= kMaxSongs) || held > kMaxRowBytes)
            return damaged(error, QCoreApplication::translate("LibraryArchive",
                                                              "more songs than a library holds"));
        if (isSong)
        {
            QByteArray payload;
            SSongRecord song;
            if (!in.take(payload, qint64(length)))
                return damaged(error, cut);
            if (!parse_song(payload, song))
                return damaged(error,
                               QCoreApplication::translate("LibraryArchive", "a song's record"));
            if (songs.contains(song.sha256))
                return damaged(error,
                               QCoreApplication::translate("LibraryArchive", "a song given twice"));
            songs.insert(song.sha256, song.bytes);
            contents.songs.append(song);
            continue;
        }
        QByteArray sha;
        if (!in.take(sha, 32))
            return damaged(error, cut);
        // Back to lower-case hex, the form parse_song() gives the keys of songs.
        sha = sha.toHex();
        if (!songs.contains(sha))
            return damaged(error, QCoreApplication::translate(
                                      "LibraryArchive", "a record of a song not listed before it"));
        if (isPeak)
        {
            QByteArray payload;
            SPeakEntry entry{sha, SPeakSummary()};
            if (!in.take(payload, qint64(length) - 32))
                return damaged(error, cut);
            if (peaks.contains(sha) ||
                !PeakSummary::from_bytes(payload.constData(), size_t(payload.size()),
                                         entry.summary))
                return damaged(error,
                               QCoreApplication::translate("LibraryArchive", "a song's outline"));
            peaks.insert(sha);
            contents.peaks.append(entry);
            continue;
        }
        // A song's bytes pass through in pieces; they must be the song's.
        const qint64 size = qint64(length) - 32;
        // The head and digest have been read, so the position is that of the first audio byte. It
        // must be taken before the loop below moves the device.
        SDataEntry entry{sha, device.pos(), size};
        if (data.contains(sha) || size != songs.value(sha))
            return damaged(error,
                           QCoreApplication::translate("LibraryArchive", "a song given twice"));
        QCryptographicHash song(QCryptographicHash::Sha256);
        QByteArray piece;
        for (qint64 done = 0; done < size; done += piece.size())
        {
            // A take() that succeeds fills the whole piece, so done reaches size exactly.
            if (!in.take(piece, qMin(kPiece, size - done)))
                return damaged(error, cut);
            song.addData(piece);
        }
        // This digest covers the audio alone, so a wrong song is caught here, before the sum of
        // the whole file is compared.
        if (song.result().toHex() != sha)
            return damaged(
                error, QCoreApplication::translate("LibraryArchive",
                                                   "a song's audio does not match its SHA-256"));
        data.insert(sha);
        contents.data.append(entry);
    }
    return true;
}
