/*
 * Downloads one address at a time for a caller that waits, while the window stays responsive.
 * start() applies the address rule, the redirect rule and the TLS settings, get() waits in its own
 * event loop and collects the body, and reply_ok() judges the finished reply. Handlers that give
 * up on a transfer set a flag and abort, and the code after the loop turns that flag into
 * last_error(). A get can begin while another waits, so running gets are listed in m_vecRunning,
 * and the busy signal follows that list becoming non-empty and empty again.
 */
#include "firmware/CMyHttp.h"

#include "firmware/CServerAddress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace
{
// Where a redirect refused by the address rule leaves its reason.
const char* const kRefusedProperty = "kestrovaRefused";
const int kMaxReasonChars = 80;
} // namespace

CMyHttp* CMyHttp::get_instance()
{
    static CMyHttp* s_instance = new CMyHttp;
    return s_instance;
}

CMyHttp::CMyHttp() : m_pManager(new QNetworkAccessManager) {}

CMyHttp::~CMyHttp()
{
    // The manager was created without a parent, so nothing else deletes it.
    delete m_pManager;
}

void CMyHttp::set_extra_ca_certificates(const QList<QSslCertificate>& certificates)
{
    // Read by start() when it builds a request, so a transfer already running keeps its old
    // settings.
    m_lstExtraCa = certificates;
    // A cached connection would keep the TLS settings it was opened with.
    m_pManager->clearConnectionCache();
}

QNetworkReply* CMyHttp::start(QNetworkAccessManager* manager, const QString& url)
{
    const QUrl address(url);
    const QString why = CServerAddress::refusal(address);
    if (!why.isEmpty())
    {
        // No reply exists on this path, so the reason has to go into last_error() and the caller
        // must test for null.
        m_strError = why;
        return nullptr;
    }

    QNetworkRequest request(address);
    // Each redirect is put to the address rule before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    if (!m_lstExtraCa.isEmpty())
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The extra certificates are added to the default list; replacing the list would make
        // ordinary servers fail verification.
        tls.setCaCertificates(tls.caCertificates() + m_lstExtraCa);
        request.setSslConfiguration(tls);
    }

    QNetworkReply* reply = manager->get(request);
    // Holds the address the reply has reached so far. The handler below outlives this function and
    // must compare each hop with the previous one, not with the first address.
    auto current = std::make_shared<QUrl>(address);
    connect(reply, &QNetworkReply::redirected, reply,
            [reply, current](const QUrl& to)
            {
                // A redirect may be relative: from /packs/list, a target of "a.bin" becomes
                // /packs/a.bin. The rule needs the full address.
                const QUrl target = current->resolved(to);
                const QString refused = CServerAddress::redirect_refusal(*current, target);
                if (!refused.isEmpty())
                {
                    // Stored before abort(), which emits finished at once; a handler calling
                    // reply_ok() from there must already find the reason. Keeping it on the reply
                    // lets the static reply_ok() work without the instance.
                    reply->setProperty(kRefusedProperty, refused);
                    reply->abort();
                    return;
                }
                *current = target;
                // Under the user-verified policy Qt holds the redirect until this signal is
                // emitted.
                emit reply->redirectAllowed();
            });
    return reply;
}

bool CMyHttp::reply_ok(QNetworkReply* reply, QString& error)
{
    // Tested first, because the aborted reply would otherwise be reported as a plain cancelled
    // operation.
    const QString refused = reply->property(kRefusedProperty).toString();
    if (!refused.isEmpty())
    {
        error = refused;
        return false;
    }
    // Checked before the network error, which for 4xx and 5xx says less.
    // An interim 1xx is no answer at all (Qt can leave one when a redirect
    // chain broke off) and falls through to the checks below.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200 && status.toInt() >= 200)
    {
        // The reason phrase is the server's text: kept short, taken literally.
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                   .toString()
                                   .left(kMaxReasonChars)
                                   .trimmed();
        // The three strings go in with one arg call, so a "%3" inside the reason phrase is not
        // replaced in turn.
        error = QCoreApplication::translate("CMyHttp", "The server answered HTTP %1%2 for %3")
                    .arg(QString::number(status.toInt()),
                         reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + ')',
                         reply->url().toDisplayString(QUrl::RemovePassword));
        return false;
    }
    if (reply->error() != QNetworkReply::NoError)
    {
        error = reply->errorString();
        return false;
    }
    if (!status.isValid() || status.toInt() != 200)
    {
        error = QCoreApplication::translate("CMyHttp", "No complete HTTP answer from %1")
                    .arg(reply->url().toDisplayString(QUrl::RemovePassword));
        return false;
    }
    return true;
}

bool CMyHttp::cancel()
{
    // A copy is walked, since abort() runs handlers that may change m_vecRunning. The entries live
    // on the stacks of the waiting gets, which remove them once their loops return.
    const QVector<SRunning*> running = m_vecRunning;
    for (SRunning* get : running)
    {
        get->cancelled = true;
        get->reply->abort();
    }
    return !running.isEmpty();
}

bool CMyHttp::get(const QString& url, QByteArray& data, qint64 max_size)
{
    const qint64 saved = m_nMaxSize;
    // The ceiling goes through the member because the handlers in get() read it there during the
    // transfer. It is put back after success and failure alike.
    m_nMaxSize = max_size;
    const bool ok = get(url, data);
    m_nMaxSize = saved;
    return ok;
}

bool CMyHttp::get(const QString& url, QByteArray& data)
{
    data.clear();
    m_strError.clear();
    m_bCancelled = false;

    QNetworkReply* reply = start(m_pManager, url);
    if (!reply)
        return false;

    // Lives on this stack frame, so it must leave m_vecRunning before the function returns.
    SRunning self;
    self.reply = reply;
    m_vecRunning.push_back(&self);
    if (m_vecRunning.size() == 1)
        emit busy_changed(true);

    QEventLoop loop;
    // Tied to this reply, not to the manager: a second GET started by an
    // event during the wait must not end this loop early.
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    QByteArray body;
    // Each of these flags is set before its abort(), so the chain after the loop can tell the
    // causes apart.
    bool tooLarge = false;
    bool stalled = false;
    bool late = false;
    QTimer stall;
    stall.setSingleShot(true);
    QTimer deadline;
    deadline.setSingleShot(true);
    auto refuse = [&]()
    {
        tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, &loop,
            [&]()
            {
                // The header is missing when the server declares no length; then the count in the
                // readyRead handler is what enforces the ceiling.
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && length.toLongLong() > m_nMaxSize)
                    refuse();
            });
    connect(reply, &QNetworkReply::readyRead, &loop,
            [&]()
            {
                if (tooLarge)
                    return;
                // Bytes still waiting in the reply count too. With the default ceiling of
                // 67108864, a body of exactly that size passes and one more byte is refused.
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
                // The handlers capture locals by reference and have the loop as context, so they
                // are disconnected when get() returns, although the reply lives on until
                // deleteLater() takes effect.
                stalled = true;
                reply->abort();
            });
    // A server that trickles just enough to beat the stall timer would
    // otherwise hold the window busy for ever.
    connect(&deadline, &QTimer::timeout, &loop,
            [&]()
            {
                late = true;
                reply->abort();
            });
    // Started before any data, so it also covers connecting and waiting for the headers. Each
    // readyRead restarts it, while the deadline runs on from its single start.
    if (m_nStallMs > 0)
        stall.start(m_nStallMs);
    if (m_nDeadlineMs > 0)
        deadline.start(m_nDeadlineMs);

    // A reply that finished before the loop started must not hang it.
    if (!reply->isFinished())
        loop.exec();
    stall.stop();
    deadline.stop();

    m_vecRunning.removeOne(&self);
    bool ok = false;
    QString error;
    // The local causes come before reply_ok(), which would see just the network error left by
    // abort().
    if (self.cancelled)
        m_strError = QStringLiteral("Cancelled");
    else if (tooLarge)
        m_strError =
            QCoreApplication::translate("CMyHttp", "Reply larger than %1 bytes").arg(m_nMaxSize);
    else if (late)
        m_strError = QCoreApplication::translate("CMyHttp", "Download not finished within %1 s")
                         .arg(double(m_nDeadlineMs) / 1000.0);
    else if (stalled)
        m_strError = QCoreApplication::translate("CMyHttp", "No data received in time");
    else if (!reply_ok(reply, error))
        m_strError = error;
    else if (body.size() + reply->bytesAvailable() > m_nMaxSize)
        m_strError =
            QCoreApplication::translate("CMyHttp", "Reply larger than %1 bytes").arg(m_nMaxSize);
    else
    {
        // Takes what arrived after the last readyRead. The caller's data is filled on this path
        // alone.
        body += reply->readAll();
        data = body;
        ok = true;
    }
    // Written after the wait because a nested get resets the member. It is set before
    // busy_changed(false), so slots of that signal see the final outcome.
    m_bCancelled = self.cancelled;
    reply->deleteLater();
    if (m_vecRunning.isEmpty())
        emit busy_changed(false);
    return ok;
}
