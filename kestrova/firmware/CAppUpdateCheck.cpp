#include "firmware/CAppUpdateCheck.h"

#include <cmath>

#include <QCoreApplication>

namespace
{
double read_number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}
} // namespace

bool CAppUpdateCheck::remote_version(const QByteArray& body, double& version)
{
    const QString text = QString::fromLatin1(body);
    const int at = text.indexOf("version=");
    if (at < 0)
        return false;
    version = read_number(text.mid(at + 8));
    return true;
}

double CAppUpdateCheck::title_version(const QString& title)
{
    const int at = title.indexOf('V');
    return at < 0 ? 0.0 : read_number(title.mid(at + 1));
}

bool CAppUpdateCheck::offer(const QByteArray& body, const QString& app_title, QString& text)
{
    double remote = 0;
    if (!remote_version(body, remote) || !(remote > title_version(app_title)))
        return false;
    text = QCoreApplication::translate(
               "CAppUpdateCheck", "A new version(V%1) is available, would you like to download ?")
               .arg(remote, 0, 'f', 2);
    return true;
}

QString CAppUpdateCheck::download_path()
{
#ifdef Q_OS_WIN
    return "/Kestrova/Kestrova.exe";
#else
    return "/Kestrova/Kestrova.zip";
#endif
}
