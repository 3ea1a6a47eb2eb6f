// The application update check's reading of the server's version text
// ("version=" followed by a decimal number) against the running version.
//
// Stateless; any thread. Text that does not read as a finite number counts
// as version 0, which never offers an update.
#pragma once

#include <QByteArray>
#include <QString>

class CAppUpdateCheck
{
public:
    static constexpr const char* kVersionPath = "/Kestrova/ExeInfo.txt";

    // False when the body holds no "version=" (exact case). Otherwise the
    // number after its first occurrence, white space around it allowed.
    static bool remote_version(const QByteArray& body, double& version);
    // The number just after the first capital V of a title ("Kestrova V1.7").
    static double title_version(const QString& title);

    // True when the body names a newer version than the title; text is then
    // the question to ask.
    static bool offer(const QByteArray& body, const QString& app_title, QString& text);

    // The download path for this platform, below the server's base address.
    static QString download_path();
};
