/*
 * Loads a file into memory under a size limit while refusing what is not a plain file, words such
 * a refusal for the user, and recognises names that Windows takes for devices. On Unix the name is
 * examined, then opened, and the open descriptor is compared with what was examined, so the bytes
 * come from the very file that passed. Elsewhere QFileInfo answers before QFile opens the path. In
 * both forms bytes is emptied first and holds data only with READ_OK.
 */
#include "util/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SafeFile
{

QString fault_text(EReadFault fault)
{
    switch (fault)
    {
    case READ_OK:
        return QString();
    case READ_MISSING:
        return QStringLiteral("is missing");
    case READ_SYMLINK:
        return QStringLiteral("is a symbolic link, not a file");
    case READ_NOT_REGULAR:
        return QStringLiteral("is not a plain file (a FIFO, a device or a folder)");
    case READ_TOO_LARGE:
        return QStringLiteral("is too large");
    case READ_FAILED:
        break;
    }
    return QStringLiteral("cannot be read");
}

#ifdef Q_OS_UNIX
EReadFault read_regular_file(const QString& path, qint64 limit, QByteArray& bytes,
                             bool follow_links)
{
    bytes.clear();
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device can act on it.
    struct stat before;
    if ((follow_links ? ::stat(name.constData(), &before) : ::lstat(name.constData(), &before)) !=
        0)
        return errno == ENOENT || errno == ENOTDIR ? READ_MISSING : READ_FAILED;
    if (S_ISLNK(before.st_mode))
        return READ_SYMLINK;
    if (!S_ISREG(before.st_mode))
        return READ_NOT_REGULAR;
    // O_NOFOLLOW and O_NONBLOCK in case the name was swapped since.
    const int fd = ::open(name.constData(),
                          O_RDONLY | (follow_links ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? READ_SYMLINK : READ_FAILED;
    struct stat st;
    // Device and inode together identify a file, so another plain file put under the name between
    // the look and the open is refused as well.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino ||
        st.st_dev != before.st_dev)
    {
        ::close(fd);
        return READ_NOT_REGULAR;
    }
    // The one byte past the limit tells a full file from an over-long one: with limit 100, a file
    // of 100 bytes passes and one of 101 gives READ_TOO_LARGE.
    const qint64 want = limit + 1;
    // The reported size is only a first guess. Its extra byte leaves room for the read that
    // returns 0 and ends the loop.
    bytes.resize(int(qMin<qint64>(want, qMax<qint64>(st.st_size, 0) + 1)));
    qint64 got = 0;
    EReadFault result = READ_OK;
    while (got < want)
    {
        // A file that grew, or reported too small a size, has filled the buffer; doubling stops at
        // want.
        if (got == bytes.size())
            bytes.resize(int(qMin<qint64>(want, qint64(bytes.size()) * 2)));
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            result = READ_FAILED;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.resize(int(got));
    if (result == READ_OK && got > limit)
        result = READ_TOO_LARGE;
    if (result != READ_OK)
        bytes.clear();
    return result;
}
#else
EReadFault read_regular_file(const QString& path, qint64 limit, QByteArray& bytes,
                             bool follow_links)
{
    bytes.clear();
    const QFileInfo info(path);
    // Asked before exists(), which follows links and would call a dangling one missing.
    if (info.isSymLink() && !follow_links)
        return READ_SYMLINK;
    if (!info.exists())
        return READ_MISSING;
    if (!info.isFile())
        return READ_NOT_REGULAR;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return READ_FAILED;
    bytes = file.read(limit + 1);
    // read() returns an empty array both for an empty file and on failure; only error() tells them
    // apart.
    if (file.error() != QFileDevice::NoError)
    {
        bytes.clear();
        return READ_FAILED;
    }
    if (bytes.size() > limit)
    {
        bytes.clear();
        return READ_TOO_LARGE;
    }
    return READ_OK;
}
#endif

bool is_windows_reserved_name(const QString& name)
{
    // Windows drops trailing spaces and everything from the first dot when
    // it looks for a device: "con.wav", "NUL.tar.gz" and "aux " all name one.
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList kDevices = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                         QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                         QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (kDevices.contains(stem))
        return true;
    // Just one character may follow the prefix: "com1.txt" gives the stem "COM1" and matches,
    // "COM10" does not.
    if (stem.size() != 4 ||
        !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar last = stem.at(3);
    return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0x00B9) ||
           last == QChar(0x00B2) || last == QChar(0x00B3);
}

} // namespace SafeFile
