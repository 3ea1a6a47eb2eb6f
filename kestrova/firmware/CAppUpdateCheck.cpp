/*
 * Decides whether a version text fetched from the server may be offered as an update, and whether
 * a signature covers a given file under a given name. offer() compares the numbers first, so a
 * text that is not newer is dropped before its signature is looked at. check_signed() then
 * verifies the bytes and passes the signature's trusted comment to parse_comment(), whose product
 * and file must match what the caller expects. The functions share no state: results and the
 * reason for a refusal come back through reference parameters.
 */
#include "firmware/CAppUpdateCheck.h"

#include "firmware/CPackSignature.h"

#include <cmath>

#include <QCoreApplication>

namespace
{
double read_number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// A version as the release process writes it: digits with at most one dot.
bool plain_decimal(const QByteArray& text)
{
    // Stricter than read_number(), which would also take "-1" or "1e3". "1.8" and "18" pass; ".8",
    // "1." and "1.2.3" do not.
    if (text.isEmpty() || text.size() > 16 || text.startsWith('.') || text.endsWith('.') ||
        text.count('.') > 1)
        return false;
    for (const char c : text)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}
} // namespace

// True means the key was found, not that a number was: everything after it up to the end of the
// body is parsed, so "version=1.8\nmore" yields version 0. When the key is absent, version keeps
// its old value.
bool CAppUpdateCheck::remote_version(const QByteArray& body, double& version)
{
    const QString text = QString::fromLatin1(body);
    const int at = text.indexOf("version=");
    if (at < 0)
        return false;
    version = read_number(text.mid(at + 8));
    return true;
}

double CAppUpdateCheck::title_version(const QString& title)
{
    // A title without a capital V counts as version 0, so any positive remote version is then
    // newer.
    const int at = title.indexOf('V');
    return at < 0 ? 0.0 : read_number(title.mid(at + 1));
}

bool CAppUpdateCheck::parse_comment(const QByteArray& comment, QString& product, QString& version,
                                    QString& file, QString& error)
{
    const char* const keys[] = {"product=", "version=", "file="};
    QByteArray values[3];
    bool seen[3] = {false, false, false};
    // simplified() turns each run of white space into one space, so the split gives whole words. A
    // value therefore cannot contain a space.
    for (const QByteArray& word : comment.simplified().split(' '))
        for (int k = 0; k < 3; ++k)
        {
            if (!word.startsWith(keys[k]))
                continue;
            // A repeated key is refused rather than letting the first or last one win, so a
            // comment has one reading.
            if (seen[k])
            {
                error = QCoreApplication::translate("CAppUpdateCheck",
                                                    "the trusted comment names %1 twice")
                            .arg(QString::fromLatin1(keys[k]).chopped(1));
                return false;
            }
            seen[k] = true;
            values[k] = word.mid(int(qstrlen(keys[k])));
        }
    for (int k = 0; k < 3; ++k)
        if (!seen[k] || values[k].isEmpty())
        {
            error = QCoreApplication::translate(
                        "CAppUpdateCheck",
                        "the trusted comment names no %1 (product=%2 version=<n.n> file=<name>)")
                        .arg(QString::fromLatin1(keys[k]).chopped(1), QLatin1String(kProduct));
            return false;
        }
    // The outputs are assigned only after this last test; a refused comment leaves product,
    // version and file as they were.
    if (!plain_decimal(values[1]))
    {
        error = QCoreApplication::translate(
            "CAppUpdateCheck", "the trusted comment's version is not a decimal number");
        return false;
    }
    product = QString::fromLatin1(values[0]);
    version = QString::fromLatin1(values[1]);
    file = QString::fromLatin1(values[2]);
    return true;
}

QByteArray CAppUpdateCheck::comment_for(const QString& version, const QString& file)
{
    // All three values go in with one arg() call, so a "%2" inside a value is not replaced in
    // turn. parse_comment() reads the result back as long as no value contains white space.
    return QString("product=%1 version=%2 file=%3")
        .arg(QLatin1String(kProduct), version, file)
        .toLatin1();
}

bool CAppUpdateCheck::check_signed(const QByteArray& message, const QByteArray& signature,
                                   const QString& file, const std::vector<SMinisignPublicKey>& keys,
                                   QString& version, QString& error)
{
    SMinisignSignature sig;
    switch (CPackSignature::verify_release(message, signature, keys, sig, error))
    {
    case CPackSignature::VERIFY_OK:
        break;
    case CPackSignature::VERIFY_LEGACY:
        error = QCoreApplication::translate(
            "CAppUpdateCheck",
            "it is a legacy signature (Ed), and only prehashed signatures (ED) are accepted");
        return false;
    case CPackSignature::VERIFY_UNTRUSTED:
        error = QCoreApplication::translate("CAppUpdateCheck",
                                            "it is signed by key %1, which is not a trusted key")
                    .arg(sig.id_text());
        return false;
    case CPackSignature::VERIFY_DIFFERS:
        error =
            QCoreApplication::translate("CAppUpdateCheck", "the file does not match its signature");
        return false;
    // For the remaining results error stays as verify_release() left it.
    default:
        return false;
    }
    QString product, signedFile;
    if (!parse_comment(sig.trusted_comment, product, version, signedFile, error))
        return false;
    // version has already been filled by parse_comment() here, so a caller must not use it when
    // the result is false.
    if (product != QLatin1String(kProduct) || signedFile != file)
    {
        error = QCoreApplication::translate("CAppUpdateCheck",
                                            "it is signed for %1 of product %2, not for %3")
                    .arg(signedFile, product, file);
        return false;
    }
    return true;
}

bool CAppUpdateCheck::offer(const QByteArray& body, const QByteArray& signature,
                            const QString& app_title, const std::vector<SMinisignPublicKey>& keys,
                            QString& text, QString& version, QString& error)
{
    // Cleared first because a false result with an empty error means "nothing newer", not a
    // refusal.
    error.clear();
    double remote = 0;
    // An equal version is no offer either: 1.7 against "Kestrova V1.7" stops here without an
    // error.
    if (!remote_version(body, remote) || !(remote > title_version(app_title)))
        return false;
    if (signature.isEmpty())
    {
        error = QCoreApplication::translate("CAppUpdateCheck", "the version text has no signature");
        return false;
    }
    // The fixed file name keeps a signature made for an installer from vouching for the version
    // text.
    if (!check_signed(body, signature, QLatin1String(kVersionFile), keys, version, error))
        return false;
    // An old signed text cannot be made to announce a newer version.
    if (read_number(version) != remote)
    {
        // Both sides were parsed by read_number(), so "1.80" in one and "1.8" in the other are
        // equal and do not get here.
        error =
            QCoreApplication::translate(
                "CAppUpdateCheck", "the version text names version %1 but is signed for version %2")
                .arg(remote, 0, 'f', 2)
                .arg(version);
        return false;
    }
    // The question shows two decimals, "V1.80" for 1.8, while version keeps the text exactly as
    // signed.
    text = QCoreApplication::translate(
               "CAppUpdateCheck", "A new version(V%1) is available, would you like to download ?")
               .arg(remote, 0, 'f', 2);
    return true;
}

QString CAppUpdateCheck::download_name()
{
#ifdef Q_OS_WIN
    // The choice is made when the program is built: .exe on Windows, .zip on every other platform.
    return "Kestrova.exe";
#else
    return "Kestrova.zip";
#endif
}

QString CAppUpdateCheck::download_path()
{
    return "/Kestrova/" + download_name();
}
