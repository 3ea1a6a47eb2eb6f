#include "util/CSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace
{
QString s_strOverride;

const char* const kFileName = "Config.ini";
} // namespace

QString CSettings::file_path()
{
    if (!s_strOverride.isEmpty())
        return s_strOverride;

    const QString appDir = QCoreApplication::applicationDirPath();
    const QFileInfo beside(appDir + QLatin1Char('/') + QLatin1String(kFileName));
    const bool usable = beside.exists() ? beside.isWritable() : QFileInfo(appDir).isWritable();
    if (usable)
        return beside.filePath();

    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(userDir);
    return userDir + QLatin1Char('/') + QLatin1String(kFileName);
}

void CSettings::set_file_path(const QString& path)
{
    s_strOverride = path;
}

QString CSettings::read(const QString& key)
{
    QSettings settings(file_path(), QSettings::IniFormat);
    return settings.value(key).toString();
}

void CSettings::write(const QString& key, const QString& value)
{
    QSettings settings(file_path(), QSettings::IniFormat);
    settings.setValue(key, value);
}

QString CSettings::update_server()
{
    const QString server = read(QStringLiteral("/Config/UpdateServer"));
    return server.isEmpty() ? QStringLiteral("http://localhost:8998") : server;
}
