#include "app/CAppUpdateOffer.h"

#include "firmware/CAppUpdateCheck.h"
#include "firmware/CMyHttp.h"
#include "firmware/CPackSignature.h"
#include "firmware/CServerAddress.h"
#include "util/CLogFile.h"
#include "util/CPrompt.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

CAppUpdateOffer::CAppUpdateOffer(QWidget* parent, QNetworkAccessManager* manager,
                                 const QString& base, const QString& title, Opener open)
    : QObject(parent), m_pParent(parent), m_pManager(manager), m_strBase(base), m_strTitle(title),
      m_fnOpen(std::move(open))
{
}

QNetworkReply* CAppUpdateOffer::request(const QString& path, qint64 limit)
{
    CMyHttp* http = CMyHttp::get_instance();
    QNetworkReply* reply = http->start(m_pManager, m_strBase + path);
    if (!reply)
    {
        // Asked before any pedal is there: a refused address is only logged
        // here; the firmware list shows it when a pedal connects.
        CLogFile::get_instance()->log("%s", qPrintable(http->last_error()));
        return nullptr;
    }
    // A server that streams far more than a line is cut off rather than
    // buffered whole; the aborted reply then offers nothing.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, limit](qint64 received, qint64)
            {
                if (received > limit)
                    reply->abort();
            });
    ++m_nPending;
    return reply;
}

void CAppUpdateOffer::start()
{
    m_pText = request(CAppUpdateCheck::kVersionPath, CAppUpdateCheck::kMaxVersionText);
    if (!m_pText)
        return;
    m_pSignature = request(QString(CAppUpdateCheck::kVersionPath) + CPackSignature::kSuffix,
                           qint64(MinisignFormat::kMaxSignatureFileBytes));
}

void CAppUpdateOffer::finished(QNetworkReply* reply)
{
    if (!reply || (reply != m_pText && reply != m_pSignature))
        return;
    const bool text = reply == m_pText;
    (text ? m_pText : m_pSignature) = nullptr;
    const qint64 limit =
        text ? CAppUpdateCheck::kMaxVersionText : qint64(MinisignFormat::kMaxSignatureFileBytes);
    QString error;
    // A body past the limit is not read, even when it came in one piece.
    if (CMyHttp::reply_ok(reply, error) && reply->bytesAvailable() <= limit)
        (text ? m_text : m_signature) = reply->read(limit);
    else if (text)
        m_bFailed = true;
    if (--m_nPending == 0 && !m_bFailed)
        evaluate();
}

void CAppUpdateOffer::evaluate()
{
    QString text, version, error;
    if (!CAppUpdateCheck::offer(m_text, m_signature, m_strTitle, CPackSignature::trusted_keys(),
                                text, version, error))
    {
        if (!error.isEmpty())
            CLogFile::get_instance()->log("New version not offered: %s", qPrintable(error));
        return;
    }
    // The installer is fetched only over https: over plain http it could
    // be swapped on the way (the signature would catch it, but a server
    // that cannot keep the connection private is not one to take it from).
    const QUrl download(m_strBase + CAppUpdateCheck::download_path());
    if (download.scheme().toLower() != QLatin1String("https") ||
        !CServerAddress::refusal(download).isEmpty())
    {
        CLogFile::get_instance()->log("New version not offered: %s is not an https address",
                                      qPrintable(download.toDisplayString(QUrl::RemovePassword)));
        return;
    }
    if (CPrompt::instance()->question(tr("New version..."), text, m_pParent, CPrompt::ICON_QUESTION,
                                      true))
        download_and_open(version);
}

void CAppUpdateOffer::download_and_open(const QString& version)
{
    CMyHttp* http = CMyHttp::get_instance();
    const QString url = m_strBase + CAppUpdateCheck::download_path();
    const QString name = CAppUpdateCheck::download_name();
    QByteArray installer, signature;
    const bool got = http->get(url, installer, CAppUpdateCheck::kMaxInstallerBytes) &&
                     http->get(url + CPackSignature::kSuffix, signature,
                               qint64(MinisignFormat::kMaxSignatureFileBytes));
    if (!got)
    {
        if (!http->cancelled())
            CPrompt::instance()->message(
                tr("New version..."),
                tr("The new version could not be downloaded: %1").arg(http->last_error()),
                m_pParent, CPrompt::ICON_WARNING);
        return;
    }
    QString signedVersion, error;
    if (!CAppUpdateCheck::check_signed(installer, signature, name, CPackSignature::trusted_keys(),
                                       signedVersion, error) ||
        signedVersion != version)
    {
        if (error.isEmpty())
            error = tr("it is signed for version %1, not %2").arg(signedVersion, version);
        CPrompt::instance()->message(
            tr("New version..."),
            tr("The downloaded %1 is not signed as version %2 of Kestrova (%3), so it is not "
               "opened.")
                .arg(name, version, error),
            m_pParent, CPrompt::ICON_WARNING);
        return;
    }
    // A folder of its own that outlives the program: the installer runs
    // while Kestrova closes.
    QTemporaryDir dir(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                          .filePath("kestrova-update-XXXXXX"));
    dir.setAutoRemove(false);
    QSaveFile file(dir.isValid() ? dir.filePath(name) : QString());
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(installer) != installer.size() || !file.commit())
    {
        CPrompt::instance()->message(
            tr("New version..."),
            tr("The new version could not be saved: %1")
                .arg(dir.isValid() ? file.errorString() : dir.errorString()),
            m_pParent, CPrompt::ICON_WARNING);
        if (dir.isValid())
            dir.remove();
        return;
    }
    m_fnOpen(QUrl::fromLocalFile(dir.filePath(name)));
}
