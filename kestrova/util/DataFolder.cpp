#include "util/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString DataFolder::path()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base.isEmpty() ? QDir::homePath() : base).filePath(QStringLiteral("Kestrova"));
}

bool DataFolder::make_private(const QString& folder)
{
    const QString dir = QFileInfo(folder).absoluteFilePath();
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(dir);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
    {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        // Made private at once: never a moment with the umask's mode.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(name.constData(), &st) != 0)
            return false;
    }
    // A link is left as the user made it, and not followed.
    if (!S_ISDIR(st.st_mode))
        return S_ISLNK(st.st_mode) && QFileInfo(dir).isDir();
    // Tightening is as far as the owner may go: another user's folder is
    // still a folder to work in.
    if ((st.st_mode & 077) != 0)
        ::chmod(name.constData(), st.st_mode & 0700);
    return true;
#else
    return QDir().mkpath(dir);
#endif
}

bool DataFolder::tighten_file(const QString& file)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(file);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(name.constData(), st.st_mode & 0600) == 0;
#else
    return QFileInfo(file).isFile();
#endif
}

bool DataFolder::make_private_file(const QString& file)
{
#ifdef Q_OS_UNIX
    // O_EXCL: a file that appeared meanwhile is not ours to create.
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        ::close(fd);
        return true;
    }
    return errno == EEXIST && tighten_file(file);
#else
    if (QFileInfo::exists(file))
        return QFileInfo(file).isFile();
    QFile created(file);
    return created.open(QIODevice::WriteOnly);
#endif
}
