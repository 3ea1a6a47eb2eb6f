/*
 * Reads and writes single settings in two INI files, one in the user's folder and one beside the
 * program. Reading asks the user's file first, while writing tries the file beside the program
 * first, so write() must remove an older user value that would hide the new one. The path
 * functions return the test paths while an override is set, and an empty path means that file is
 * skipped.
 */
#include "util/CSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace
{
QString s_strBeside;
QString s_strUser;
bool s_bOverride = false;

const char* const kFileName = "Config.ini";

// A missing file is passed over: a read creates no file and no folder.
bool read_from(const QString& path, const QString& key, QString& value)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    // Tells an absent key from an empty value: an empty value in the user's file still hides the
    // one beside the program.
    if (!settings.contains(key))
        return false;
    value = settings.value(key).toString();
    return true;
}
} // namespace

QString CSettings::file_path()
{
    if (s_bOverride)
        return s_strBeside;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kFileName);
}

QString CSettings::user_file_path()
{
    if (s_bOverride)
        return s_strUser;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + QLatin1String(kFileName);
}

void CSettings::set_file_path(const QString& path)
{
    set_file_paths(path, QString());
}

void CSettings::set_file_paths(const QString& beside, const QString& user)
{
    // Two empty paths end the override; one alone keeps it on, with the other file left out.
    s_bOverride = !beside.isEmpty() || !user.isEmpty();
    s_strBeside = beside;
    s_strUser = user;
}

QString CSettings::read(const QString& key)
{
    QString value;
    if (read_from(user_file_path(), key, value) || read_from(file_path(), key, value))
        return value;
    return QString();
}

void CSettings::write(const QString& key, const QString& value)
{
    const QString user = user_file_path();
    const QString beside = file_path();
    if (!beside.isEmpty())
    {
        QSettings settings(beside, QSettings::IniFormat);
        settings.setValue(key, value);
        // setValue() changes only memory; sync() tries the file, so the status below shows whether
        // the write worked.
        settings.sync();
        if (settings.status() == QSettings::NoError)
        {
            if (!user.isEmpty() && QFileInfo(user).isFile())
            {
                QSettings older(user, QSettings::IniFormat);
                if (older.contains(key))
                    older.remove(key);
            }
            return;
        }
    }
    if (user.isEmpty())
        return;
    QDir().mkpath(QFileInfo(user).absolutePath());
    QSettings settings(user, QSettings::IniFormat);
    // Reaches the disk when settings is destroyed on return.
    settings.setValue(key, value);
}

QString CSettings::update_server()
{
    const QString server = read(QStringLiteral("/Config/UpdateServer"));
    return server.isEmpty() ? QStringLiteral("https://localhost:8998") : server;
}
