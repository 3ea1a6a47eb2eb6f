/*
 * Stores songs in one folder where the file name is the hash of the contents and the modification
 * time is the last use, so the folder itself is the whole index. put() and put_from() first call
 * make_room_for(), then write through QSaveFile, and end in kept(), which stamps the file and
 * trims around it. get() hashes the bytes again before handing them out, while open() and
 * contains() leave that to the caller. trim() lists the folder afresh at each run, so files stored
 * by another object over the same folder are counted too.
 */
#include "library/CSongCache.h"

#include "library/SongLibraryTypes.h"
#include "util/CSettings.h"
#include "util/DataFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

const char* const CSongCache::kLimitKey = "/Library/CacheLimitMiB";

namespace
{
// Bytes read at a time when a cached file is compared or copied.
const qint64 kPieceBytes = 1 << 20;

// Lower-case hex is the form is_sha256_hex() accepts, so the result serves as a file name as it
// is.
QByteArray sha256_of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct SCachedFile
{
    QString path;
    QByteArray sha256;
    qint64 bytes;
    QDateTime used;
};

// Only files named like a song count: anything else in the folder is left alone.
QVector<SCachedFile> list_files(const QString& folder)
{
    QVector<SCachedFile> files;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries)
    {
        // A character outside Latin-1 becomes '?' here, which is no hex digit, so such a name
        // cannot pass the check below.
        const QByteArray name = info.fileName().toLatin1();
        if (!SongLibrary::is_sha256_hex(name))
            continue;
        files.append({info.filePath(), name, info.size(), info.lastModified().toUTC()});
    }
    return files;
}
} // namespace

QString CSongCache::default_folder()
{
    return DataFolder::path() + QStringLiteral("/songs");
}

quint64 CSongCache::limit_from_settings()
{
    bool ok = false;
    // An empty or non-numeric setting clears ok and gives the default. "512" gives 512 * 1024 *
    // 1024 = 536870912 bytes; "0" is taken literally, and then no song that has bytes fits.
    const quint64 mib = CSettings::read(QLatin1String(kLimitKey)).trimmed().toULongLong(&ok);
    return (ok && mib <= kMaxLimitMiB ? mib : kDefaultLimitMiB) * 1024 * 1024;
}

// A limitBytes of 0 means "take the setting", not "keep nothing".
CSongCache::CSongCache(const QString& folder, quint64 limitBytes)
    : m_strFolder(folder.isEmpty() ? default_folder() : folder),
      m_uLimit(limitBytes == 0 ? limit_from_settings() : limitBytes),
      m_fnClock([] { return QDateTime::currentDateTimeUtc(); })
{
}

QString CSongCache::file_of(const QByteArray& sha256) const
{
    return m_strFolder + QLatin1Char('/') + QString::fromLatin1(sha256);
}

bool CSongCache::holds(const QString& path, const QByteArray& bytes)
{
    // Reading is cheaper than writing the same bytes again, and a damaged
    // copy is replaced while the good bytes are at hand.
    // Compared in pieces: the file is as large as the song.
    QFile file(path);
    // Comparing sizes first turns most differing files away before a byte is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size())
        return false;
    QByteArray piece;
    // The step uses the size of the piece just read, so short reads are fine. A song of 2.5 MiB is
    // compared as 1, 1 and 0.5 MiB. Empty bytes skip the loop and match an empty file.
    for (qint64 at = 0; at < bytes.size(); at += piece.size())
    {
        piece = file.read(kPieceBytes);
        // An empty piece means the file ended or failed early. The length is cut to what is left
        // of bytes, because the file may have grown since its size was checked.
        if (piece.isEmpty() ||
            std::memcmp(piece.constData(), bytes.constData() + at,
                        size_t(qMin(qint64(piece.size()), bytes.size() - at))) != 0)
            return false;
    }
    return true;
}

void CSongCache::touch(const QString& path)
{
    // Written by QSaveFile with the umask's mode, or by an older Kestrova.
    DataFolder::tighten_file(path);
    // ReadWrite gives the write access that setting a time needs without truncating the song, as
    // WriteOnly would. If it cannot be opened, the old time stays and the song is merely evicted
    // sooner.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(m_fnClock(), QFileDevice::FileModificationTime);
}

// Checks only; nothing is deleted here. Older songs go in trim() after the new file is written, so
// the folder can exceed its limit for a moment by the new song.
bool CSongCache::make_room_for(qint64 size)
{
    if (quint64(size) > m_uLimit)
    {
        m_strError = QCoreApplication::translate(
                         "CSongCache", "The song (%1 MiB) is larger than the song cache's limit.")
                         .arg(size / (1024 * 1024));
        return false;
    }
    if (!DataFolder::make_private(m_strFolder))
    {
        m_strError = QCoreApplication::translate("CSongCache",
                                                 "The song cache's folder %1 cannot be created.")
                         .arg(QDir::toNativeSeparators(m_strFolder));
        return false;
    }
    return true;
}

void CSongCache::kept(const QString& path, const QByteArray& sha256)
{
    touch(path);
    // The new song is the most recently used, so trimming takes others first.
    pin(sha256);
    trim();
    unpin(sha256);
}

bool CSongCache::put(const QByteArray& bytes, QByteArray* sha256)
{
    // The hash is handed out before anything can fail, so the caller learns the song's name even
    // when put() returns false.
    const QByteArray sha = sha256_of(bytes);
    if (sha256 != nullptr)
        *sha256 = sha;
    if (!make_room_for(bytes.size()))
        return false;
    const QString path = file_of(sha);
    if (!holds(path, bytes))
    {
        // The bytes go to a temporary file that commit() renames into place; leaving early
        // discards it, and the file at path stays as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        {
            m_strError = QCoreApplication::translate(
                             "CSongCache", "The song cannot be kept in the song cache (%1).")
                             .arg(file.errorString());
            return false;
        }
    }
    kept(path, sha);
    return true;
}

bool CSongCache::put_from(QIODevice& source, qint64 size, const QByteArray& sha256)
{
    // The name becomes part of a path, so anything but 64 hex digits is refused before file_of()
    // sees it.
    if (!SongLibrary::is_sha256_hex(sha256) || size < 0 || size > kMaxFileBytes)
        return false;
    if (!make_room_for(size))
        return false;
    const QString path = file_of(sha256);
    QSaveFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool ok = file.open(QIODevice::WriteOnly);
    QByteArray piece;
    for (qint64 done = 0; ok && done < size; done += piece.size())
    {
        piece = source.read(qMin(kPieceBytes, size - done));
        hash.addData(piece);
        // An empty read before size bytes have arrived counts as failure; without that test a
        // source that ends early would keep the loop running forever.
        ok = !piece.isEmpty() && file.write(piece) == piece.size();
    }
    // Tested before commit(), so bytes that do not match never appear under the song's name.
    if (ok && hash.result().toHex() != sha256)
    {
        file.cancelWriting();
        m_strError = QCoreApplication::translate(
                         "CSongCache", "The song %1 does not match its SHA-256; it was not kept.")
                         .arg(QString::fromLatin1(sha256));
        return false;
    }
    if (!ok || !file.commit())
    {
        m_strError = QCoreApplication::translate("CSongCache",
                                                 "The song cannot be kept in the song cache (%1).")
                         .arg(file.errorString());
        return false;
    }
    kept(path, sha256);
    return true;
}

// Neither verifies the contents nor marks the song used, unlike get().
bool CSongCache::open(const QByteArray& sha256, QFile& file) const
{
    if (!SongLibrary::is_sha256_hex(sha256))
        return false;
    file.setFileName(file_of(sha256));
    return file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes;
}

bool CSongCache::get(const QByteArray& sha256, QByteArray& bytes)
{
    if (!SongLibrary::is_sha256_hex(sha256))
        return false;
    const QString path = file_of(sha256);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray read;
    // An oversized file is not read at all: read stays empty, its size differs from the file's,
    // and the branch below removes the file as damaged.
    if (file.size() <= kMaxFileBytes)
        read = file.readAll();
    // Closed before a possible remove(), because Windows does not delete an open file.
    file.close();
    if (read.size() != QFileInfo(path).size() || sha256_of(read) != sha256)
    {
        QFile::remove(path);
        m_strError = QCoreApplication::translate(
                         "CSongCache", "The cached song %1 was damaged and has been removed.")
                         .arg(QString::fromLatin1(sha256));
        return false;
    }
    touch(path);
    // Assigned last, so the caller's buffer is untouched on every failure.
    bytes = read;
    return true;
}

bool CSongCache::contains(const QByteArray& sha256) const
{
    return SongLibrary::is_sha256_hex(sha256) && QFileInfo(file_of(sha256)).isFile();
}

bool CSongCache::remove(const QByteArray& sha256)
{
    // Pins are not consulted here; they hold back trim() alone.
    return SongLibrary::is_sha256_hex(sha256) && QFile::remove(file_of(sha256));
}

quint64 CSongCache::total_bytes() const
{
    quint64 total = 0;
    for (const SCachedFile& file : list_files(m_strFolder))
        total += quint64(file.bytes);
    return total;
}

void CSongCache::trim()
{
    QVector<SCachedFile> files = list_files(m_strFolder);
    quint64 total = 0;
    for (const SCachedFile& file : files)
        total += quint64(file.bytes);
    if (total <= m_uLimit)
        return;
    // Oldest use first; the name breaks ties so the order never depends on
    // the folder listing.
    std::sort(files.begin(), files.end(),
              [](const SCachedFile& a, const SCachedFile& b)
              { return a.used != b.used ? a.used < b.used : a.sha256 < b.sha256; });
    // Asked only when something must go: the library's kept songs and those
    // an unfinished operation names survive any limit and any restart.
    const QSet<QByteArray> kept = m_fnPinned ? m_fnPinned() : QSet<QByteArray>();
    // With a limit of 100 and files of 60, 30 and 40 from oldest to newest, the total of 130 drops
    // to 70 after the first removal and the loop stops. Pinned files are passed over, so the
    // folder may stay above the limit.
    for (const SCachedFile& file : files)
    {
        if (total <= m_uLimit)
            break;
        if (m_setPinned.contains(file.sha256) || kept.contains(file.sha256))
            continue;
        // A file that cannot be removed still counts, so the next oldest is tried in its place.
        if (QFile::remove(file.path))
            total -= quint64(file.bytes);
    }
}
