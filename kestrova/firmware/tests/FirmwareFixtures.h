// Small fixtures shared by the firmware tests: layout texts, image bytes,
// packs written to a temporary folder, a real HTTP(S) server on loopback and
// a certificate of the tests' own for it.
#pragma once

#include "tools/packtool/CPackBuilder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace fixtures
{

// One flash group: [FLASH 1] TYPE/Start/End/Sector Size.
inline QByteArray layout(unsigned type, unsigned start, unsigned end, unsigned sector)
{
    return QString::asprintf("[FLASH 1]\nTYPE=%u\nStart Address=0x%X\nEnd Address=0x%X\n"
                             "Sector Size=0x%X\n",
                             type, start, end, sector)
        .toLatin1();
}

// Bytes that do not repeat within a block, so a misplaced chunk shows.
inline QByteArray image(int size, unsigned seed = 1)
{
    QByteArray bytes(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A self-signed certificate for 127.0.0.1 and localhost, made by openssl
// in a folder of the test's; the client trusts it through
// CMyHttp::set_extra_ca_certificates, never by turning verification off.
struct STestCertificate
{
    QString cert;
    QString key;

    bool make(const QString& dir)
    {
        cert = dir + "/test-cert.pem";
        key = dir + "/test-key.pem";
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert});
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    }
    QList<QSslCertificate> certificates() const
    {
        return QSslCertificate::fromPath(cert, QSsl::Pem);
    }
};

// A python3 process serving HTTP or HTTPS on a free loopback port; killed on
// destruction.
class CLoopbackServer
{
public:
    ~CLoopbackServer() { stop(); }

    // python3 -m http.server serving dir.
    bool serve_folder(const QString& dir)
    {
        return start({"-m", "http.server", "PORT", "--bind", "127.0.0.1", "--directory", dir});
    }
    // The same over HTTPS with the tests' certificate.
    bool serve_folder(const QString& dir, const STestCertificate& tls)
    {
        m_scheme = "https";
        return start({QFINDTESTDATA("serve_https.py"), "PORT", dir, tls.cert, tls.key});
    }
    // A script of the tests' own: python3 script PORT args...
    bool run_script(const QString& script, const QStringList& args)
    {
        return start(QStringList{script, "PORT"} + args);
    }
    // serve_faulty.py with args; over HTTPS when tls is given.
    bool run_faulty(const QStringList& args, const STestCertificate* tls = nullptr)
    {
        QStringList all = QStringList{QFINDTESTDATA("serve_faulty.py"), "PORT"} + args;
        if (tls)
        {
            m_scheme = "https";
            all << "--tls" << tls->cert << tls->key;
        }
        return start(all);
    }

    QString base() const { return QString("%1://127.0.0.1:%2").arg(m_scheme).arg(m_port); }
    quint16 port() const { return m_port; }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    static quint16 free_port()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private:
    bool start(QStringList args)
    {
        m_port = free_port();
        args.replaceInStrings("PORT", QString::number(m_port));
        // The servers log every request (and aborted ones noisily) on stderr.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start("python3", args);
        if (!m_process.waitForStarted(5000))
            return false;
        return wait_for_port(m_process, m_port);
    }

public:
    // Whether the server process took connections on port: a server
    // starts slowly on a loaded machine, so up to 20 s, less if it died.
    static bool wait_for_port(const QProcess& process, quint16 port)
    {
        for (int i = 0; i < 400 && process.state() == QProcess::Running; ++i)
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(100))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_scheme = "http";
};

} // namespace fixtures
