#include "firmware/CMyHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

CMyHttp* CMyHttp::get_instance()
{
    static CMyHttp* s_instance = new CMyHttp;
    return s_instance;
}

CMyHttp::CMyHttp() : m_pManager(new QNetworkAccessManager) {}

CMyHttp::~CMyHttp()
{
    delete m_pManager;
}

bool CMyHttp::get(const QString& url, QByteArray& data)
{
    data.clear();
    m_strError.clear();

    QEventLoop loop;
    QNetworkReply* reply = m_pManager->get(QNetworkRequest(QUrl(url)));
    // Tied to this reply, not to the manager: a second GET started by an
    // event during the wait must not end this loop early.
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    QByteArray body;
    bool tooLarge = false;
    bool stalled = false;
    QTimer stall;
    stall.setSingleShot(true);
    auto refuse = [&]()
    {
        tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, &loop,
            [&]()
            {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && length.toLongLong() > m_nMaxSize)
                    refuse();
            });
    connect(reply, &QNetworkReply::readyRead, &loop,
            [&]()
            {
                if (tooLarge)
                    return;
                if (body.size() + reply->bytesAvailable() > m_nMaxSize)
                {
                    refuse();
                    return;
                }
                body += reply->readAll();
                if (m_nStallMs > 0)
                    stall.start(m_nStallMs);
            });
    connect(&stall, &QTimer::timeout, &loop,
            [&]()
            {
                stalled = true;
                reply->abort();
            });
    if (m_nStallMs > 0)
        stall.start(m_nStallMs);

    // A reply that finished before the loop started must not hang it.
    if (!reply->isFinished())
        loop.exec();
    stall.stop();

    bool ok = false;
    if (tooLarge)
        m_strError = QString("Reply larger than %1 bytes").arg(m_nMaxSize);
    else if (stalled)
        m_strError = "No data received in time";
    else if (reply->error() != QNetworkReply::NoError)
        m_strError = reply->errorString();
    else if (body.size() + reply->bytesAvailable() > m_nMaxSize)
        m_strError = QString("Reply larger than %1 bytes").arg(m_nMaxSize);
    else
    {
        body += reply->readAll();
        data = body;
        ok = true;
    }
    reply->deleteLater();
    return ok;
}
