// A minisign key pair made by Debian's minisign for one test, and packs
// signed with it by the same program: the signatures the tests check come
// from a writer we did not write. Tests skip (SKIP_MISSING, reported as
// skipped) where minisign is not installed.
#pragma once

#include "firmware/CMinisign.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace fixtures
{

class CMinisignKeys
{
public:
    static bool available() { return !QStandardPaths::findExecutable("minisign").isEmpty(); }

    // Makes the key pair (no password); false when minisign failed.
    bool make()
    {
        if (!m_dir.isValid() || !run({"-G", "-W", "-p", pub_path(), "-s", secret_path()}))
            return false;
        QFile file(pub_path());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = file.readAll();
        QString error;
        return CMinisign::parse_public_key(text.constData(), size_t(text.size()), m_key, error);
    }

    // Writes path + ".minisig" (or out) with this trusted comment.
    bool sign(const QString& path, const QString& trusted, bool legacy = false,
              const QString& out = QString())
    {
        QStringList args{"-S", "-s", secret_path(), "-m", path, "-t", trusted};
        if (legacy)
            args << "-l";
        if (!out.isEmpty())
            args << "-x" << out;
        return run(args);
    }

    const SMinisignPublicKey& key() const { return m_key; }
    QString pub_path() const { return m_dir.filePath("test.pub"); }
    QString secret_path() const { return m_dir.filePath("test.key"); }

private:
    bool run(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("minisign", args);
        p.closeWriteChannel();
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    SMinisignPublicKey m_key;
};

} // namespace fixtures
