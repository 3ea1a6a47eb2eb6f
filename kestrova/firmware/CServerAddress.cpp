/*
 * Judges update server addresses by scheme and host, returning an empty string for an accepted one
 * and a full user message otherwise. refusal holds the basic rule; redirect_refusal adds a ban on
 * leaving https and then applies refusal to the target.
 */
#include "firmware/CServerAddress.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUrl>

namespace
{
QString shown(const QUrl& url)
{
    // A password in the address is not repeated on screen or in the log.
    return url.toDisplayString(QUrl::RemovePassword);
}

QString rule_text(const QString& what)
{
    return QCoreApplication::translate("CServerAddress",
                                       "%1 Set UpdateServer in Config.ini to an https:// address "
                                       "(http:// is accepted only for localhost).")
        .arg(what);
}
} // namespace

bool CServerAddress::is_loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QString CServerAddress::refusal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty())
    {
        if (scheme == QLatin1String("https"))
            return QString();
        if (scheme == QLatin1String("http") && is_loopback_host(url.host()))
            return QString();
    }
    return rule_text(
        QStringLiteral("The update server address \"%1\" is refused.").arg(shown(url)));
}

QString CServerAddress::redirect_refusal(const QUrl& from, const QUrl& to)
{
    if (from.scheme().toLower() == QLatin1String("https") &&
        to.scheme().toLower() != QLatin1String("https"))
        return rule_text(QStringLiteral("The update server redirected from https to \"%1\"; "
                                        "that is refused.")
                             .arg(shown(to)));
    if (!refusal(to).isEmpty())
        return rule_text(QStringLiteral("The update server redirected to \"%1\"; that is refused.")
                             .arg(shown(to)));
    return QString();
}
