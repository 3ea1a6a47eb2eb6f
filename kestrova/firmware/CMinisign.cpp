/*
 * Reads minisign public keys and signature files and checks a message held in memory against them
 * with libsodium. Both parsers work alike: limit the size, split the text into lines, decode the
 * base64 strictly, then cut the decoded bytes into algorithm, key id and key or signature. The
 * parsed structures then go to verify, which compares the key ids, checks the signature of the
 * message and last the one over the trusted comment. Every step that fails returns false with a
 * translated reason in error.
 */
#include "firmware/CMinisign.h"

#include <QCoreApplication>
#include <QList>

#include <sodium.h>

#include <cstring>

using namespace MinisignFormat;

namespace
{
// The first two bytes of a decoded key or signature. The tags differ only in the case of the
// second letter, so they must be compared with case: "Ed" signs the message itself, "ED" its hash.
constexpr char kLegacyAlgorithm[] = "Ed";
constexpr char kPrehashedAlgorithm[] = "ED";

// Lines split at '\n', a '\r' before it dropped; the last line end is
// optional, so "a\nb" and "a\nb\n" both give two lines.
QList<QByteArray> split_lines(const char* data, std::size_t size)
{
    // The cast to int relies on the callers, which refuse anything above their size limit first.
    QList<QByteArray> lines = QByteArray(data, int(size)).split('\n');
    // Drops one empty piece only. A further blank line at the end stays and counts as a line, so a
    // signature file with one is refused for having more than four.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// Strict base64: only the alphabet, canonical padding, exactly expected bytes.
bool decode_base64(const QByteArray& line, std::size_t expected, QByteArray& out)
{
    for (const char c : line)
    {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!alphabet)
            return false;
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        line, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again refuses other spellings of the same bytes: "QQ==" and "QR==" both
    // stand for "A", but only "QQ==" comes back. Missing padding fails in the same way.
    if (!decoded || std::size_t(decoded.decoded.size()) != expected ||
        decoded.decoded.toBase64() != line)
        return false;
    out = decoded.decoded;
    return true;
}

bool comment_line(const QByteArray& line, const char* prefix, QByteArray& comment)
{
    if (!line.startsWith(prefix))
        return false;
    // Kept byte for byte, without trimming, because verify feeds the trusted comment into a
    // signature check, where one changed blank would make it fail.
    comment = line.mid(int(std::strlen(prefix)));
    return true;
}
} // namespace

// As minisign prints a key id: the little-endian number in hex, without
// leading zeros (one key in sixteen has a shorter id).
QString CMinisign::key_id_text(const unsigned char* id)
{
    QString text;
    // Runs from the last byte to the first, testing i before lowering it, so the unsigned index
    // ends correctly at 0. An id of 2B 0A followed by zero bytes reads "...000A2B" and is shown as
    // "A2B".
    for (std::size_t i = kKeyIdSize; i-- > 0;)
        text += QString::asprintf("%02X", id[i]);
    int zeros = 0;
    // Stops before the last digit, so an id of all zeros is shown as "0" and not as empty text.
    while (zeros < text.size() - 1 && text.at(zeros) == QLatin1Char('0'))
        ++zeros;
    return text.mid(zeros);
}

QString SMinisignPublicKey::id_text() const
{
    return CMinisign::key_id_text(key_id.data());
}

QString SMinisignSignature::id_text() const
{
    return CMinisign::key_id_text(key_id.data());
}

bool CMinisign::sodium_ready()
{
    // sodium_init gives 0 on the first success and 1 when the library is already running, so only
    // a negative result is a failure. The static runs it once and remembers the outcome, a failure
    // included.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool CMinisign::parse_public_key(const char* data, std::size_t size, SMinisignPublicKey& out,
                                 QString& error)
{
    if (size == 0)
    {
        error = QCoreApplication::translate("CMinisign", "the public key is empty");
        return false;
    }
    if (size > kMaxPublicKeyFileBytes)
    {
        error = QCoreApplication::translate("CMinisign", "the public key is larger than %1 bytes")
                    .arg(kMaxPublicKeyFileBytes);
        return false;
    }
    QList<QByteArray> lines = split_lines(data, size);
    // Two forms are accepted: the key file with its comment line, and the bare base64 line alone.
    // Any other number of lines falls through to the error below.
    if (lines.size() == 2)
    {
        QByteArray comment;
        if (!comment_line(lines[0], kUntrustedPrefix, comment))
        {
            error = QCoreApplication::translate(
                "CMinisign", "the public key file does not start with an untrusted comment");
            return false;
        }
        lines.removeFirst();
    }
    QByteArray blob;
    // Blanks around the key are tolerated here; the base64 lines of a signature file get no such
    // trim.
    if (lines.size() != 1 || !decode_base64(lines[0].trimmed(), kPublicKeyBlobSize, blob))
    {
        error = QCoreApplication::translate(
                    "CMinisign", "the public key is not one line of base64 holding %1 bytes")
                    .arg(kPublicKeyBlobSize);
        return false;
    }
    if (!blob.startsWith(kLegacyAlgorithm))
    {
        error = QCoreApplication::translate("CMinisign", "the public key is not an Ed25519 key");
        return false;
    }
    // The two algorithm bytes are skipped, then come key id and key. out is first written here,
    // after the last check, so a failed parse leaves it unchanged.
    std::memcpy(out.key_id.data(), blob.constData() + 2, kKeyIdSize);
    std::memcpy(out.key.data(), blob.constData() + 2 + kKeyIdSize, kPublicKeySize);
    return true;
}

bool CMinisign::parse_signature(const char* data, std::size_t size, SMinisignSignature& out,
                                QString& error)
{
    if (size == 0)
    {
        error = QCoreApplication::translate("CMinisign", "the signature file is empty");
        return false;
    }
    if (size > kMaxSignatureFileBytes)
    {
        error =
            QCoreApplication::translate("CMinisign", "the signature file is larger than %1 bytes")
                .arg(kMaxSignatureFileBytes);
        return false;
    }
    const QList<QByteArray> lines = split_lines(data, size);
    static const char* const kParts[] = {"untrusted comment", "signature", "trusted comment",
                                         "global signature"};
    if (lines.size() < 4)
    {
        // The number of lines found is also the index of the first missing part: two lines hold
        // the untrusted comment and the signature, so "trusted comment" is named. The index stays
        // in range because this branch has fewer than four lines.
        error = QCoreApplication::translate("CMinisign", "the signature file ends before its %1")
                    .arg(kParts[lines.size()]);
        return false;
    }
    if (lines.size() > 4)
    {
        error =
            QCoreApplication::translate("CMinisign", "the signature file has more than four lines");
        return false;
    }
    // Filled locally and copied to out at the very end, so the caller does not see a half-read
    // signature.
    SMinisignSignature sig;
    if (!comment_line(lines[0], kUntrustedPrefix, sig.untrusted_comment))
    {
        error = QCoreApplication::translate(
            "CMinisign", "the signature file does not start with an untrusted comment");
        return false;
    }
    if (!comment_line(lines[2], kTrustedPrefix, sig.trusted_comment))
    {
        error = QCoreApplication::translate(
            "CMinisign", "the third line of the signature file is not a trusted comment");
        return false;
    }
    if (std::size_t(sig.untrusted_comment.size()) > kMaxCommentBytes ||
        std::size_t(sig.trusted_comment.size()) > kMaxCommentBytes)
    {
        error = QCoreApplication::translate(
                    "CMinisign", "a comment of the signature file is longer than %1 bytes")
                    .arg(kMaxCommentBytes);
        return false;
    }
    QByteArray blob;
    if (!decode_base64(lines[1], kSignatureBlobSize, blob))
    {
        error = QCoreApplication::translate("CMinisign",
                                            "the signature line is not base64 holding %1 bytes")
                    .arg(kSignatureBlobSize);
        return false;
    }
    if (blob.startsWith(kPrehashedAlgorithm))
        sig.prehashed = true;
    else if (blob.startsWith(kLegacyAlgorithm))
        sig.prehashed = false;
    else
    {
        error = QCoreApplication::translate("CMinisign", "the signature uses an unknown algorithm");
        return false;
    }
    std::memcpy(sig.key_id.data(), blob.constData() + 2, kKeyIdSize);
    std::memcpy(sig.signature.data(), blob.constData() + 2 + kKeyIdSize, kSignatureSize);
    QByteArray global;
    // This line holds the bare signature, without algorithm bytes or key id in front, hence the
    // smaller expected size and the copy from offset 0.
    if (!decode_base64(lines[3], kSignatureSize, global))
    {
        error = QCoreApplication::translate("CMinisign",
                                            "the global signature is not base64 holding %1 bytes")
                    .arg(kSignatureSize);
        return false;
    }
    std::memcpy(sig.global_signature.data(), global.constData(), kSignatureSize);
    out = sig;
    return true;
}

bool CMinisign::verify(const QByteArray& message, const SMinisignSignature& signature,
                       const SMinisignPublicKey& key, QString& error, bool* message_differs)
{
    // The id is only a label in the file and proves nothing by itself. Comparing it first lets the
    // message name both keys instead of reporting a mismatch with the pack.
    if (signature.key_id != key.key_id)
    {
        error = QCoreApplication::translate("CMinisign", "signed by key %1, not by key %2")
                    .arg(signature.id_text(), key.id_text());
        return false;
    }
    if (!sodium_ready())
    {
        error = QCoreApplication::translate("CMinisign",
                                            "the signature library (libsodium) could not start");
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.constData());
    int bad = 0;
    if (signature.prehashed)
    {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        // The signature covers this unkeyed hash at the library's full output length, so the
        // buffer size is part of the format: a shorter hash would match no signature.
        crypto_generichash(hash, sizeof(hash), bytes, std::size_t(message.size()), nullptr, 0);
        bad = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof(hash),
                                          key.key.data());
    }
    else
        bad = crypto_sign_verify_detached(signature.signature.data(), bytes,
                                          std::size_t(message.size()), key.key.data());
    // Set as soon as the message check has run, and thus false when only the trusted comment fails
    // later. The two returns above leave it untouched, so the caller has to give it a starting
    // value.
    if (message_differs)
        *message_differs = bad != 0;
    if (bad != 0)
    {
        error = QCoreApplication::translate("CMinisign", "the pack does not match its signature");
        return false;
    }
    // The trusted comment is signed together with the signature, so neither
    // can be moved to another file or edited on its own.
    QByteArray signedComment(reinterpret_cast<const char*>(signature.signature.data()),
                             int(kSignatureSize));
    // The order matters: the raw signature bytes first, then the comment without its prefix. The
    // algorithm bytes and the key id are not part of what is signed here.
    signedComment += signature.trusted_comment;
    if (crypto_sign_verify_detached(
            signature.global_signature.data(),
            reinterpret_cast<const unsigned char*>(signedComment.constData()),
            std::size_t(signedComment.size()), key.key.data()) != 0)
    {
        error = QCoreApplication::translate("CMinisign",
                                            "the trusted comment does not match its signature");
        return false;
    }
    return true;
}
