/*
 * Decides whether a firmware pack carries a valid minisign signature from an accepted key, and
 * turns each outcome into an SPackSignature. check_beside gets the signature file from
 * read_beside, check_file settles an absent or unreadable one, and check hands the rest to
 * verify_release before it parses the trusted comment and compares its product with the header's.
 * The keys travel as a parameter through these steps; the process-wide list is reached only
 * through trusted_keys and its two setters, so replacing it affects a check only if the caller
 * passes trusted_keys in.
 */
#include "firmware/CPackSignature.h"

#include "util/SafeFile.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace
{
// Public keys of the project's release key pairs (minisign -G); the secret
// keys never enter the repository. A new key is added here before the
// first release signed with it, an old one removed once nothing needs it.
const char* const kReleaseKeys[] = {
    "RWQqMuQgHA2KtX0CZFLdhIDpnH3hQwMMHY0BilpgxdVSc0r3g/1pnhc5", // B58A0D1C20E4322A
};

// Filled from the release keys on the first call and returned by reference, so the setters below
// change the same list that trusted_keys copies from.
std::vector<SMinisignPublicKey>& process_keys()
{
    static std::vector<SMinisignPublicKey> keys = CPackSignature::release_keys();
    return keys;
}

// Stricter than toUInt, which also takes a leading plus sign or surrounding blanks: 1 to
// max_digits characters, ASCII digits only. Leading zeros pass.
bool all_digits(const QByteArray& text, int max_digits)
{
    if (text.isEmpty() || text.size() > max_digits)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Product and version keep their default 0, so no unverified value leaves with a bad result.
SPackSignature bad(const QString& error, const QString& key_id = QString())
{
    SPackSignature result;
    result.state = SPackSignature::SIG_BAD;
    result.error = error;
    result.key_id = key_id;
    return result;
}
} // namespace

// Before C++17 a static constexpr member needs this definition once it is odr-used; from C++17 on
// it is redundant but still allowed.
constexpr char CPackSignature::kSuffix[];

QString SPackSignature::describe() const
{
    switch (state)
    {
    case SIG_GOOD:
        return QCoreApplication::translate("CPackSignature",
                                           "signed by key %1, product %2, version %3")
            .arg(key_id)
            .arg(product)
            .arg(TUVO::convert_version_to_str(version));
    case SIG_BAD:
        return "bad: " + error;
    case SIG_NONE:
        break;
    }
    return QCoreApplication::translate("CPackSignature", "not signed");
}

std::vector<SMinisignPublicKey> CPackSignature::release_keys()
{
    std::vector<SMinisignPublicKey> keys;
    for (const char* line : kReleaseKeys)
    {
        SMinisignPublicKey key;
        QString error;
        // A line that does not parse is left out and its error dropped, so the result can be
        // shorter than kReleaseKeys.
        if (CMinisign::parse_public_key(line, qstrlen(line), key, error))
            keys.push_back(key);
    }
    return keys;
}

std::vector<SMinisignPublicKey> CPackSignature::trusted_keys()
{
    return process_keys();
}

void CPackSignature::set_trusted_keys(const std::vector<SMinisignPublicKey>& keys)
{
    process_keys() = keys;
}

void CPackSignature::reset_trusted_keys()
{
    process_keys() = release_keys();
}

// product and version are written only after both values have passed, so on failure the caller's
// variables keep what they held.
bool CPackSignature::parse_trusted_comment(const QByteArray& comment, unsigned& product,
                                           unsigned& version, QString& error)
{
    QByteArray productText, versionText;
    bool productSeen = false, versionSeen = false;
    for (const QByteArray& word : comment.simplified().split(' '))
    {
        QByteArray* target = nullptr;
        bool* seen = nullptr;
        if (word.startsWith("product="))
            target = &productText, seen = &productSeen;
        else if (word.startsWith("version="))
            target = &versionText, seen = &versionSeen;
        else
            continue;
        if (*seen)
        {
            // Both names have seven letters: left(7) is the bare name for the message, and mid(8)
            // below skips the equals sign as well.
            error =
                QCoreApplication::translate("CPackSignature", "the trusted comment names %1 twice")
                    .arg(QString(word.left(7)));
            return false;
        }
        *seen = true;
        *target = word.mid(8);
    }
    if (!productSeen || !versionSeen)
    {
        error =
            QCoreApplication::translate(
                "CPackSignature", "the trusted comment names no %1 (product=<id> version=<a.b.c>)")
                .arg(productSeen ? "version" : "product");
        return false;
    }
    bool fits = false;
    const unsigned id = productText.toUInt(&fits);
    // The digit limit alone is not enough: 4294967295 and 4294967296 both have ten digits, but the
    // second overflows 32 bits and is caught by fits.
    if (!all_digits(productText, 10) || !fits)
    {
        error = QCoreApplication::translate(
            "CPackSignature", "the trusted comment's product is not a decimal number");
        return false;
    }
    const QList<QByteArray> parts = versionText.split('.');
    unsigned word = 0;
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i)
    {
        ok = all_digits(parts[i], 3) && parts[i].toUInt() <= 255;
        // Each part is shifted in as one byte: 1.2.3 goes through 0x01 and 0x0102 to 0x010203, or
        // 66051. The cap of 255 keeps a part from spilling into its neighbour.
        word = (word << 8) | (ok ? parts[i].toUInt() : 0);
    }
    if (!ok)
    {
        error = QCoreApplication::translate(
            "CPackSignature", "the trusted comment's version is not a.b.c (each 0 to 255)");
        return false;
    }
    product = id;
    version = word;
    return true;
}

// error is not set here for VERIFY_LEGACY and VERIFY_UNTRUSTED; the caller words those two itself,
// as check does.
CPackSignature::EVerify CPackSignature::verify_release(const QByteArray& message,
                                                       const QByteArray& signature,
                                                       const std::vector<SMinisignPublicKey>& keys,
                                                       SMinisignSignature& sig, QString& error)
{
    if (!CMinisign::parse_signature(signature.constData(), std::size_t(signature.size()), sig,
                                    error))
        return VERIFY_UNREADABLE;
    // Refused before any key is looked at: the legacy form is never made
    // by the release process.
    if (!sig.prehashed)
        return VERIFY_LEGACY;
    const SMinisignPublicKey* key = nullptr;
    // The key id only selects a candidate; the proof is the verify call below. If two keys share
    // an id, the later one in the list is used.
    for (const SMinisignPublicKey& k : keys)
        if (k.key_id == sig.key_id)
            key = &k;
    if (!key)
        return VERIFY_UNTRUSTED;
    bool differs = false;
    if (CMinisign::verify(message, sig, *key, error, &differs))
        return VERIFY_OK;
    return differs ? VERIFY_DIFFERS : VERIFY_MISMATCH;
}

SPackSignature CPackSignature::check(const QByteArray& pack, unsigned header_product,
                                     const QByteArray& signature,
                                     const std::vector<SMinisignPublicKey>& keys)
{
    SMinisignSignature sig;
    QString error;
    const EVerify verified = verify_release(pack, signature, keys, sig, error);
    if (verified == VERIFY_UNREADABLE)
        return bad(error);
    // Read only after the unreadable case has returned, because sig may be partly filled until
    // then.
    const QString id = sig.id_text();
    if (verified == VERIFY_LEGACY)
        return bad(QCoreApplication::translate(
                       "CPackSignature",
                       "it is a legacy signature (Ed), and only prehashed signatures (ED) are "
                       "accepted; sign the pack again with a current minisign or "
                       "kestrova-packtool"),
                   id);
    if (verified == VERIFY_UNTRUSTED)
        return bad(QCoreApplication::translate("CPackSignature",
                                               "it is signed by key %1, which is not a trusted key")
                       .arg(id),
                   id);
    if (verified != VERIFY_OK)
        return bad(error, id);
    SPackSignature result;
    // Parsed only after VERIFY_OK, since before that the comment is unproven text that anyone
    // could have edited.
    if (!parse_trusted_comment(sig.trusted_comment, result.product, result.version, error))
        return bad(error, id);
    // A genuine signature is not enough: a pack whose header says 10002 but whose comment says
    // product=10003 is bad, so the two product ids cannot disagree in a good result.
    if (result.product != header_product)
        return bad(QCoreApplication::translate(
                       "CPackSignature",
                       "the pack's header names product %1 but it is signed for product %2")
                       .arg(header_product)
                       .arg(result.product),
                   id);
    result.state = SPackSignature::SIG_GOOD;
    result.key_id = id;
    return result;
}

SSignatureFile CPackSignature::read_beside(const QString& pack_path)
{
    const QString path = pack_path + kSuffix;
    SSignatureFile file;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one. The isSymLink test makes such a link
    // count as present, so it goes on to the read instead of passing as "not signed".
    if (!info.exists() && !info.isSymLink())
        return file;
    // Set before the read, so that a failed read ends as SIG_BAD in check_file and not as
    // SIG_NONE.
    file.present = true;
    // A FIFO or a device would block or never end; a signature is a file.
    switch (SafeFile::read_regular_file(path, qint64(MinisignFormat::kMaxSignatureFileBytes),
                                        file.bytes, true))
    {
    case SafeFile::READ_OK:
        break;
    case SafeFile::READ_NOT_REGULAR:
        file.error = QCoreApplication::translate("CPackSignature", "the signature ") +
                     info.fileName() +
                     QCoreApplication::translate("CPackSignature", " is not a regular file");
        break;
    case SafeFile::READ_TOO_LARGE:
        // The parser's own words for it.
        file.error =
            QCoreApplication::translate("CMinisign", "the signature file is larger than %1 bytes")
                .arg(MinisignFormat::kMaxSignatureFileBytes);
        break;
    default:
        file.error =
            QCoreApplication::translate("CPackSignature", "the signature file %1 cannot be read")
                .arg(info.fileName());
        break;
    }
    return file;
}

SPackSignature CPackSignature::check_file(const QByteArray& pack, unsigned header_product,
                                          const SSignatureFile& file,
                                          const std::vector<SMinisignPublicKey>& keys)
{
    if (!file.present)
        return SPackSignature();
    if (!file.error.isEmpty())
        return bad(file.error);
    return check(pack, header_product, file.bytes, keys);
}

// pack_path serves only to locate the signature; the bytes checked are those in pack, which must
// therefore be the ones the caller goes on to use.
SPackSignature CPackSignature::check_beside(const QByteArray& pack, unsigned header_product,
                                            const QString& pack_path,
                                            const std::vector<SMinisignPublicKey>& keys)
{
    return check_file(pack, header_product, read_beside(pack_path), keys);
}
