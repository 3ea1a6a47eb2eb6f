// Debian's nginx serving a folder over https on a free loopback port, with
// a certificate authority and a server certificate made by openssl for the
// test: what an update server or a mirror is, with no code of ours on the
// serving side. Started and stopped by the test; stopped on destruction.
#pragma once

#include "firmware/tests/FirmwareFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace fixtures
{

class CNginxServer
{
public:
    ~CNginxServer() { stop(); }

    static QString program()
    {
        const QString found = QStandardPaths::findExecutable("nginx");
        return found.isEmpty() ? QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/sbin"})
                               : found;
    }

    // Makes the authority and the certificate for 127.0.0.1, then serves root.
    bool start(const QString& root)
    {
        if (!m_dir.isValid() || program().isEmpty() || !make_certificates())
            return false;
        m_port = CLoopbackServer::free_port();
        const QString d = m_dir.path();
        // Every path nginx would write lies in the test's folder; as root the
        // worker keeps root's rights, so it can read the test's private folders.
        QString conf = QString("%1"
                               "daemon off;\nmaster_process on;\nworker_processes 1;\n"
                               "pid %2/nginx.pid;\nerror_log %2/error.log warn;\n"
                               "events { worker_connections 64; }\n"
                               "http {\n"
                               "  access_log off;\n"
                               "  client_body_temp_path %2/body;\n  proxy_temp_path %2/proxy;\n"
                               "  fastcgi_temp_path %2/fastcgi;\n  scgi_temp_path %2/scgi;\n"
                               "  uwsgi_temp_path %2/uwsgi;\n"
                               "  types { application/octet-stream dat minisig zip exe; "
                               "text/plain txt; application/xml xml; }\n"
                               "  server {\n"
                               "    listen 127.0.0.1:%3 ssl;\n"
                               "    ssl_certificate %2/server.pem;\n"
                               "    ssl_certificate_key %2/server.key;\n"
                               "    root %4;\n"
                               "  }\n"
                               "}\n")
                           .arg(geteuid() == 0 ? "user root root;\n" : "")
                           .arg(d)
                           .arg(m_port)
                           .arg(root);
        QFile file(d + "/nginx.conf");
        if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) != conf.toUtf8().size())
            return false;
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(d + "/stdout.log");
        m_process.start(program(), {"-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
        return m_process.waitForStarted(5000) && CLoopbackServer::wait_for_port(m_process, m_port);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // SIGTERM: nginx stops its worker and removes its pid file
        if (!m_process.waitForFinished(5000))
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // What went wrong when start failed.
    QString log() const
    {
        QFile out(m_dir.filePath("stdout.log")), err(m_dir.filePath("error.log"));
        QString text;
        if (out.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(out.readAll());
        if (err.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(err.readAll());
        return text;
    }

    QString base() const { return QString("https://127.0.0.1:%1").arg(m_port); }
    // The authority the client trusts, never the server certificate itself.
    QList<QSslCertificate> authority() const
    {
        return QSslCertificate::fromPath(m_dir.filePath("ca.pem"), QSsl::Pem);
    }

private:
    bool openssl(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setWorkingDirectory(m_dir.path());
        p.start("openssl", args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    bool make_certificates()
    {
        QFile ext(m_dir.filePath("server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        return openssl(QStringList{"req", "-x509"} + ec +
                       QStringList{"-days", "2", "-subj", "/CN=Kestrova test authority", "-addext",
                                   "basicConstraints=critical,CA:TRUE", "-addext",
                                   "keyUsage=critical,keyCertSign,cRLSign", "-keyout", "ca.key",
                                   "-out", "ca.pem"}) &&
               openssl(QStringList{"req"} + ec +
                       QStringList{"-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
                                   "server.csr"}) &&
               openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                        "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out",
                        "server.pem"});
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace fixtures
