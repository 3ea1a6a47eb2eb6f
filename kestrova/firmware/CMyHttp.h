// HTTP(S) GET for the update server.
//
// Every address passes the server address rule (CServerAddress) before a
// connection is made, and so does every redirect (never https to http). A
// reply counts only when it is a whole HTTP 200 answer: an error page, a
// captive portal's login page or a half-sent body is no pack.
//
// get blocks in a local event loop until the reply ends, so the window keeps
// handling events meanwhile (its Cancel among them). A get ends at the
// first of: the reply finishes, the body passes the size ceiling (by its
// declared length as soon as the headers arrive, by the bytes received
// otherwise), nothing arrives for the stall time, the whole download passes
// its deadline, or cancel() is called.
//
// One instance per process (get_instance), created on first use on the GUI
// thread and never destroyed; it owns its network access manager.
// Failure: get returns false with an empty body and last_error() saying why.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QVector>

class QNetworkAccessManager;
class QNetworkReply;

class CMyHttp : public QObject
{
    Q_OBJECT
public:
    static CMyHttp* get_instance();

    bool get(const QString& url, QByteArray& data);
    // get with another size ceiling for this one download (a signature is
    // a few lines, an installer larger than a pack); the ceiling set with
    // set_max_size applies again afterwards.
    bool get(const QString& url, QByteArray& data, qint64 max_size);

    // Starts a GET on manager without waiting for it, with the same address
    // rule, redirect rule and TLS settings as get. Null, with last_error()
    // set, when the address is refused. The caller owns the reply.
    QNetworkReply* start(QNetworkAccessManager* manager, const QString& url);
    // Whether a finished reply of start() is a whole HTTP 200 answer; if
    // not, error says why.
    static bool reply_ok(QNetworkReply* reply, QString& error);

    // Aborts every get that is running; each returns false and cancelled()
    // is true. False when nothing was running.
    bool cancel();
    // The last get ended by cancel().
    bool cancelled() const { return m_bCancelled; }
    bool running() const { return !m_vecRunning.isEmpty(); }

    const QString& last_error() const { return m_strError; }

    // Limits; tests shrink them. A stall is a reply that receives nothing
    // for that long; the deadline bounds the whole get (0 = no limit).
    void set_max_size(qint64 bytes) { m_nMaxSize = bytes; }
    qint64 max_size() const { return m_nMaxSize; }
    void set_stall_timeout(int ms) { m_nStallMs = ms; }
    void set_deadline(int ms) { m_nDeadlineMs = ms; }

    // Tests only: certificates trusted besides the system's, so a loopback
    // server with a certificate of its own can be reached with verification
    // on. Empty restores the system's alone.
    void set_extra_ca_certificates(const QList<QSslCertificate>& certificates);

    static constexpr qint64 kDefaultMaxSize = 64ll << 20;
    static constexpr int kDefaultStallMs = 60000;
    static constexpr int kDefaultDeadlineMs = 10 * 60 * 1000;
    static constexpr int kMaxRedirects = 5;

signals:
    // True when the first get starts, false when the last one has ended.
    void busy_changed(bool busy);

private:
    struct SRunning
    {
        QNetworkReply* reply = nullptr;
        bool cancelled = false;
    };

    CMyHttp();
    ~CMyHttp() override;

    QNetworkAccessManager* m_pManager;
    QString m_strError;
    bool m_bCancelled = false;
    QVector<SRunning*> m_vecRunning;
    QList<QSslCertificate> m_lstExtraCa;
    qint64 m_nMaxSize = kDefaultMaxSize;
    int m_nStallMs = kDefaultStallMs;
    int m_nDeadlineMs = kDefaultDeadlineMs;
};
