/*
 * Turns a printf-style message into one timestamped line and appends it to a log file of limited
 * size. log() formats into a fixed buffer, escape() replaces control characters, format_line()
 * adds the time and braces, and append() opens the file, rotates it if needed, writes and closes.
 * The only state kept between calls is the path, so set_path() takes effect with the next line.
 */
#include "util/CLogFile.h"

#include "util/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const char* const kFileName = "log.txt";
const char* const kOldFileName = "log.1.txt";

QString rotated_path(const QString& path)
{
    return QFileInfo(path).dir().filePath(QLatin1String(kOldFileName));
}

#ifdef Q_OS_UNIX
// O_NOFOLLOW: a planted link is refused, never written through;
// O_NONBLOCK: a planted FIFO cannot hold the program. Anything but a
// regular file is closed again.
int open_regular(const QByteArray& name)
{
    const int fd =
        ::open(name.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    // Tests the open descriptor, not the name, so the file checked is the one later written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    // write() may take only part of the bytes, so each pass goes on from where the last one
    // stopped. A return of 0 counts as failure, or the loop might never end.
    while (left > 0)
    {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}
#endif
} // namespace

CLogFile::CLogFile() : m_strPath(default_path()) {}

CLogFile* CLogFile::get_instance()
{
    // Allocated and never deleted, so it can still log while other static objects are being
    // destroyed.
    static CLogFile* s_pInstance = new CLogFile();
    return s_pInstance;
}

QString CLogFile::default_path()
{
    return QDir(DataFolder::path()).filePath(QLatin1String(kFileName));
}

void CLogFile::set_path(const QString& path)
{
    m_strPath = path.isEmpty() ? default_path() : path;
}

QByteArray CLogFile::format_line(const QDateTime& when, const char* message)
{
    QByteArray line = when.toString(QStringLiteral("[yyyy-dd-MM hh:mm:ss.zzz]")).toLatin1();
    line += '{';
    line += message;
    line += '}';
    return line;
}

QByteArray CLogFile::escape(const QByteArray& message)
{
    QByteArray out;
    out.reserve(qMin(message.size(), kMaxMessage));
    for (int i = 0; i < message.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(message[i]);
        // Past the end these read as 0, which matches none of the ranges below, so a sequence cut
        // off there is copied byte by byte.
        const auto next = i + 1 < message.size() ? static_cast<unsigned char>(message[i + 1]) : 0;
        const auto third = i + 2 < message.size() ? static_cast<unsigned char>(message[i + 2]) : 0;
        QByteArray piece;
        if (c == '\\')
            piece = "\\\\";
        else if (c == '\n')
            piece = "\\n";
        else if (c == '\r')
            piece = "\\r";
        else if (c == '\t')
            piece = "\\t";
        else if (c < 0x20 || c == 0x7F)
            piece = QByteArray("\\x") + QByteArray::number(c, 16).rightJustified(2, '0');
        // The UTF-8 forms of NEL and the other C1 controls, and of the line
        // and paragraph separators: some viewers break lines at them too.
        else if (c == 0xC2 && next >= 0x80 && next <= 0x9F)
        {
            piece = QByteArray("\\u00") + QByteArray::number(next, 16).rightJustified(2, '0');
            ++i;
        }
        else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9))
        {
            piece = third == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        }
        else
            piece = QByteArray(1, char(c));
        // Stops before a piece that would not fit whole: with 198 characters out, the two of \n
        // would make 200, so it and all that follows are dropped.
        if (out.size() + piece.size() > kMaxMessage)
            break;
        out += piece;
    }
    return out;
}

void CLogFile::log(const char* format, ...)
{
    // vsnprintf always terminates within the buffer, so outside text of any
    // length (the port layer's error) is cut, never overruns.
    char message[kMaxMessage + 1];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(message, sizeof(message), format, ap);
    va_end(ap);
    if (n < 0)
        message[0] = '\0';

    // Escaping can lengthen the text, so the limit applies a second time: 199 line feeds come out
    // as 99 escapes, 198 characters.
    const QByteArray text = escape(QByteArray(message));
    append(format_line(QDateTime::currentDateTime(), text.constData()));
}

bool CLogFile::append(const QByteArray& line)
{
    DataFolder::make_private(QFileInfo(m_strPath).absolutePath());
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(m_strPath);
    int fd = open_regular(name);
    if (fd < 0)
        return false;
    struct stat st;
    // The 1 is the line feed. A 100-byte line rotates a file larger than 1048475 bytes; an empty
    // file is never rotated.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size + line.size() + 1 > kMaxBytes)
    {
        // rename() moves the name itself: a link planted as log.1.txt is
        // replaced, not followed.
        ::close(fd);
        if (::rename(name.constData(), QFile::encodeName(rotated_path(m_strPath)).constData()) != 0)
            return false;
        fd = open_regular(name);
        if (fd < 0)
            return false;
    }
    const bool ok = write_all(fd, line + '\n');
    ::close(fd);
    return ok;
#else
    const QFileInfo info(m_strPath);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return false;
    // Counts 2 for the line end, since text mode writes CR LF on Windows.
    if (info.exists() && info.size() > 0 && info.size() + line.size() + 2 > kMaxBytes)
    {
        const QString old = rotated_path(m_strPath);
        // QFile::rename() does not overwrite an existing file, so the older one has to go first.
        QFile::remove(old);
        if (!QFile::rename(m_strPath, old))
            return false;
    }
    QFile file(m_strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    file.write(line);
    file.write("\n");
    file.flush();
    file.close();
    return true;
#endif
}
