// A library archive as import reads it before anything is changed: the
// whole input is the archive file.
//
// Whatever the bytes, an accepted archive holds songs within the library's
// bounds, once each, outlines and song files only of listed songs, every
// song file inside the input and of its song's length; written again it
// reads back the same. A refused one says why.
#include "FuzzHarness.h"

#include "library/CSongLibrary.h"
#include "library/LibraryArchive.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QSet>

namespace
{
// The key is the hash of the bytes themselves, so two songs of equal bytes would get the same key,
// which an accepted archive may hold just once.
SSongRecord song(const QByteArray& bytes, const QString& name, const QString& notes)
{
    SSongRecord s;
    s.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    s.bytes = bytes.size();
    // Three bytes make one frame of a single 24-bit channel: 96 bytes give 32 frames, 33 give 11.
    s.frames = bytes.size() / 3;
    s.channels = 1;
    s.name = name;
    s.notes = notes;
    s.tempo_bpm = 120;
    s.bars = 4;
    // Fixed times keep the seeds the same from run to run.
    s.first_seen = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    s.last_used = QDateTime::fromMSecsSinceEpoch(1710000000000LL, Qt::UTC);
    return s;
}

// contents written again; song files copied from source.
QByteArray write(const LibraryArchive::SContents& contents, QIODevice* source)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    LibraryArchive::CWriter writer(out, contents.schema_version);
    // Each step runs only while ok holds, so the first failure stops all further writing, end()
    // included, and the caller gets an empty array.
    bool ok = writer.header();
    for (const SSongRecord& s : contents.songs)
        ok = ok && writer.song(s);
    for (const LibraryArchive::SPeakEntry& p : contents.peaks)
        ok = ok && writer.peaks(p.sha256, p.summary);
    // The offset counts from the start of source, whichever device that is: the joined songs in
    // archive(), the fuzz input itself in the round trip. A null source fails only when there are
    // song files to copy.
    for (const LibraryArchive::SDataEntry& d : contents.data)
        ok = ok && source != nullptr && source->seek(d.offset) &&
             writer.data(d.sha256, *source, d.bytes);
    ok = ok && writer.end();
    return ok ? out.data() : QByteArray();
}

std::string archive(const QVector<QByteArray>& songs, bool withData)
{
    LibraryArchive::SContents c;
    c.schema_version = quint16(CSongLibrary::kSchemaVersion);
    QByteArray all;
    QBuffer source(&all);
    // Writing through this buffer grows all, and write() later reads the songs back from it.
    source.open(QIODevice::ReadWrite);
    int i = 0;
    for (const QByteArray& bytes : songs)
    {
        c.songs.append(song(bytes, QStringLiteral("Song %1").arg(++i), QStringLiteral("n")));
        c.peaks.append(
            {c.songs.last().sha256,
             PeakSummary::from_pcm24(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     quint64(bytes.size()), 1, 4)});
        if (withData)
        {
            // all.size() is taken before the bytes are written, so it is where this song will
            // start: songs of 96 and 33 bytes get offsets 0 and 96.
            c.data.append({c.songs.last().sha256, all.size(), bytes.size()});
            source.seek(all.size());
            source.write(bytes);
        }
    }
    const QByteArray b = write(c, &source);
    // The size is passed along because an archive may contain zero bytes, which would end a plain
    // C string.
    return std::string(b.constData(), size_t(b.size()));
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    // Both lengths are multiples of three, so each seed song has whole frames.
    const QByteArray a(96, '\x11');
    const QByteArray b(33, '\x7E');
    std::string newer = archive({a}, true);
    newer[16] = 2;
    std::string cut = archive({a, b}, true);
    // Losing the last 20 bytes leaves an archive that starts well and breaks off before its end.
    cut.resize(cut.size() - 20);
    return {
        {"empty_library", archive({}, false)},
        {"one_song", archive({a}, true)},
        {"two_songs", archive({a, b}, true)},
        {"rows_only", archive({a, b}, false)},
        {"newer_format", newer},
        {"cut", cut},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer in(&bytes);
    // This stays open after the read, as the song files are copied out of it again when the
    // contents are rewritten.
    in.open(QIODevice::ReadOnly);
    LibraryArchive::SContents contents;
    QString error;
    const quint16 schema = quint16(CSongLibrary::kSchemaVersion);
    if (!LibraryArchive::read(in, schema, contents, error))
    {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(contents.format_version >= 1 &&
               contents.format_version <= LibraryArchive::kFormatVersion);
    FUZZ_CHECK(contents.schema_version <= schema);
    // Length by hash; it must be filled before the outlines and song files below are checked
    // against it.
    QHash<QByteArray, qint64> songs;
    for (const SSongRecord& s : contents.songs)
    {
        // The lookup comes before the insert, so a hash listed a second time trips the check.
        FUZZ_CHECK(SongLibrary::is_sha256_hex(s.sha256) && !songs.contains(s.sha256));
        FUZZ_CHECK(s.bytes >= 1 && s.bytes <= SongLibrary::kMaxSongBytes);
        FUZZ_CHECK(s.name.size() <= SongLibrary::kMaxNameLength &&
                   s.notes.size() <= SongLibrary::kMaxNotesLength &&
                   s.source_file.size() <= SongLibrary::kMaxPathLength);
        songs.insert(s.sha256, s.bytes);
    }
    for (const LibraryArchive::SPeakEntry& p : contents.peaks)
        FUZZ_CHECK(songs.contains(p.sha256) && !p.summary.is_empty());
    // A hash that is not listed gives -1, which no listed song has as its length. An offset of 0
    // is refused since the header comes first.
    for (const LibraryArchive::SDataEntry& d : contents.data)
        FUZZ_CHECK(songs.value(d.sha256, -1) == d.bytes && d.offset > 0 &&
                   d.offset + d.bytes <= qint64(size));

    // Written again, it reads back the same.
    const QByteArray again = write(contents, &in);
    // Empty means a writer step failed, so whatever the reader accepts the writer must be able to
    // write.
    FUZZ_CHECK(!again.isEmpty());
    QByteArray copy = again;
    QBuffer back(&copy);
    back.open(QIODevice::ReadOnly);
    LibraryArchive::SContents reread;
    FUZZ_CHECK(LibraryArchive::read(back, schema, reread, error));
    // Equal counts must be established first, as the loops below index reread by the sizes of
    // contents.
    FUZZ_CHECK(reread.songs.size() == contents.songs.size() &&
               reread.peaks.size() == contents.peaks.size() &&
               reread.data.size() == contents.data.size());
    // The records have no comparison of their own, so their encoded forms are compared, pair by
    // pair, which also requires the order to survive.
    for (int i = 0; i < contents.songs.size(); ++i)
        FUZZ_CHECK(LibraryArchive::song_payload(reread.songs[i]) ==
                   LibraryArchive::song_payload(contents.songs[i]));
    for (int i = 0; i < contents.peaks.size(); ++i)
        FUZZ_CHECK(reread.peaks[i].summary == contents.peaks[i].summary);
    return 0;
}
