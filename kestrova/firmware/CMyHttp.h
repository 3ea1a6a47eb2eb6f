// Blocking HTTP(S) GET for the update server: runs a local event loop until
// the reply finishes, so the window keeps handling events meanwhile.
//
// One instance per process (get_instance), created on first use on the GUI
// thread and never destroyed; it owns its network access manager.
// Failure: get returns false with an empty body and last_error() saying why.
// A body larger than the ceiling is refused, by its declared length as soon
// as the headers arrive and by the bytes actually received otherwise.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

class CMyHttp : public QObject
{
    Q_OBJECT
public:
    static CMyHttp* get_instance();

    bool get(const QString& url, QByteArray& data);

    const QString& last_error() const { return m_strError; }

    // Limits; tests shrink them. A stall is a reply that receives nothing
    // for that long (0 = wait forever).
    void set_max_size(qint64 bytes) { m_nMaxSize = bytes; }
    qint64 max_size() const { return m_nMaxSize; }
    void set_stall_timeout(int ms) { m_nStallMs = ms; }

    static constexpr qint64 kDefaultMaxSize = 64ll << 20;
    static constexpr int kDefaultStallMs = 60000;

private:
    CMyHttp();
    ~CMyHttp() override;

    QNetworkAccessManager* m_pManager;
    QString m_strError;
    qint64 m_nMaxSize = kDefaultMaxSize;
    int m_nStallMs = kDefaultStallMs;
};
