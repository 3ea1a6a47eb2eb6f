// The application update check of one window. The version text and its
// signature are fetched side by side in the background; only when both are
// there, the signature vouches for the very version the text names, and that
// version is newer than the running one, is the user asked. On Yes the
// installer and its signature are downloaded and checked, and only an
// installer signed for that version is saved and opened.
//
// GUI thread. Owned by the window; the window's network access manager
// delivers the finished replies through finished(). Failure: nothing is
// offered (and the reason logged) before the question; after a Yes, a
// message says why nothing was opened.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

class CAppUpdateOffer : public QObject
{
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;

    // base: the server's base address without a trailing "/"; title: the
    // running program's title with its version ("Kestrova V1.7").
    CAppUpdateOffer(QWidget* parent, QNetworkAccessManager* manager, const QString& base,
                    const QString& title, Opener open);

    // Sends both requests; nothing waits for them.
    void start();
    // A reply of the manager finished; replies this object did not start are ignored.
    void finished(QNetworkReply* reply);

private:
    QNetworkReply* request(const QString& path, qint64 limit);
    void evaluate();
    void download_and_open(const QString& version);

    QWidget* m_pParent;
    QNetworkAccessManager* m_pManager;
    QString m_strBase;
    QString m_strTitle;
    Opener m_fnOpen;
    QNetworkReply* m_pText = nullptr;
    QNetworkReply* m_pSignature = nullptr;
    QByteArray m_text;
    QByteArray m_signature;
    int m_nPending = 0;
    bool m_bFailed = false;
};
