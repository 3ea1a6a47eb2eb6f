// The application update check: the server's version text ("version="
// followed by a decimal number) and its signature, read against the running
// version, and the signature of the installer the offer leads to.
//
// Both files are signed with a release key (CPackSignature's trusted keys);
// the trusted comment names the product, the version and the file
// ("product=kestrova version=1.8 file=ExeInfo.txt"), so neither a spoofed
// server nor a signature moved from another file can make an offer or pass
// an installer off as ours.
//
// Stateless; any thread. Text that does not read as a finite number counts
// as version 0, which never offers an update.
#pragma once

#include "firmware/CMinisign.h"

#include <QByteArray>
#include <QString>

#include <vector>

class CAppUpdateCheck
{
public:
    static constexpr const char* kVersionPath = "/Kestrova/ExeInfo.txt";
    static constexpr const char* kVersionFile = "ExeInfo.txt";
    static constexpr const char* kProduct = "kestrova";
    // A version text is a line; anything past this is not read.
    static constexpr qint64 kMaxVersionText = 64 * 1024;
    // An installer larger than this is no installer of ours.
    static constexpr qint64 kMaxInstallerBytes = 1ll << 30;

    // False when the body holds no "version=" (exact case). Otherwise the
    // number after its first occurrence, white space around it allowed.
    static bool remote_version(const QByteArray& body, double& version);
    // The number just after the first capital V of a title ("Kestrova V1.7").
    static double title_version(const QString& title);

    // "product=kestrova version=<decimal> file=<name>" among the comment's
    // words, each once; other words are allowed.
    static bool parse_comment(const QByteArray& comment, QString& product, QString& version,
                              QString& file, QString& error);
    // The trusted comment a release file of this version is signed with.
    static QByteArray comment_for(const QString& version, const QString& file);

    // Whether signature (a ".minisig" file's bytes) signs message as the
    // application's file named file, by one of keys; version is the signed
    // version text. error says why not, as a clause.
    static bool check_signed(const QByteArray& message, const QByteArray& signature,
                             const QString& file, const std::vector<SMinisignPublicKey>& keys,
                             QString& version, QString& error);

    // True when the body names a newer version than the title and its
    // signature vouches for that very version; text is then the question to
    // ask and version the signed version text. False with error empty when
    // there is simply nothing newer, with error set when the offer is refused.
    static bool offer(const QByteArray& body, const QByteArray& signature, const QString& app_title,
                      const std::vector<SMinisignPublicKey>& keys, QString& text, QString& version,
                      QString& error);

    // The installer for this platform, its name and its path below the
    // server's base address.
    static QString download_name();
    static QString download_path();
};
