/*
 * Turns minisign text into fixed-size key and signature structures, then verifies a message with
 * them. Both parsers split the text into lines and decode base64 to an exact length before copying
 * any field. Verification needs a matching key id, a valid signature over the message's hash and a
 * valid global signature over that signature plus the trusted comment.
 */
#include "firmware/ZuviviMinisign.h"

#include <QList>

#include <sodium.h>

#include <cstring>

namespace
{
// Succeeds only for valid base64 of exactly size bytes; the callers' fixed-offset copies rely on
// that length. On failure out is unchanged.
bool decode(const QByteArray& line, QByteArray& out, int size)
{
    const auto result =
        QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size)
        return false;
    out = result.decoded;
    return true;
}

// Lines without their ends; a file with a line end other than \n or \r\n is refused by
// the line checks that follow.
QList<QByteArray> lines_of(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    // A final line end leaves one empty entry, which is dropped: "a\n" gives one line, but "a\n\n"
    // still gives two.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}
} // namespace

namespace ZuviviMinisign
{
bool parse_public_key(const QByteArray& text, SZuviviKey& key)
{
    if (text.size() > 8192 + 256)
        return false;
    const QList<QByteArray> lines = lines_of(text);
    if (lines.isEmpty() || lines.size() > 2)
        return false;
    if (lines.size() == 2 && !lines[0].startsWith("untrusted comment: "))
        return false;
    QByteArray blob;
    // The 42 bytes are the "Ed" tag, the key id from offset 2 and the key from offset 10. Keys
    // carry "Ed" even though signatures must carry "ED".
    if (!decode(lines.last(), blob, 2 + 8 + 32) || !blob.startsWith("Ed"))
        return false;
    std::memcpy(key.id.data(), blob.constData() + 2, 8);
    std::memcpy(key.key.data(), blob.constData() + 10, 32);
    return true;
}

bool parse_signature(const QByteArray& file, SZuviviSignature& signature)
{
    if (file.size() > MAX_SIGNATURE_FILE)
        return false;
    const QList<QByteArray> lines = lines_of(file);
    static const QByteArray trusted("trusted comment: ");
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment: ") ||
        !lines[2].startsWith(trusted))
        return false;
    QByteArray blob, global;
    // "ED" only: the legacy "Ed" signs the whole file unhashed and is not made any more.
    if (!decode(lines[1], blob, 2 + 8 + 64) || !blob.startsWith("ED") ||
        !decode(lines[3], global, 64))
        return false;
    // Reached only when all four lines have passed, so a refused file leaves signature untouched.
    // The blob is laid out like the key's: id at 2, signature at 10, 74 bytes in all.
    std::memcpy(signature.keyId.data(), blob.constData() + 2, 8);
    std::memcpy(signature.signature.data(), blob.constData() + 10, 64);
    signature.trustedComment = lines[2].mid(trusted.size());
    std::memcpy(signature.globalSignature.data(), global.constData(), 64);
    return true;
}

bool verify(const QByteArray& message, const SZuviviSignature& signature, const SZuviviKey& key)
{
    // sodium_init may be called repeatedly: it returns 1 when already initialised, and only a
    // negative result is a failure. The id comparison merely rejects a different key early; the
    // proof lies in the two signature checks.
    if (sodium_init() < 0 || signature.keyId != key.id)
        return false;
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // No key is passed, so this is the plain 64-byte BLAKE2b hash, and the signature is checked
    // over it rather than over the message.
    crypto_generichash(hash, sizeof(hash),
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<unsigned long long>(message.size()), nullptr, 0);
    if (crypto_sign_verify_detached(signature.signature.data(), hash, sizeof(hash),
                                    key.key.data()) != 0)
        return false;
    // The trusted comment is signed together with the file's signature.
    QByteArray global(reinterpret_cast<const char*>(signature.signature.data()), 64);
    // The signed bytes are the 64 of the signature followed by the comment without its prefix or
    // line end, so a 38-byte comment gives 102 bytes. A comment moved over from another signature
    // therefore fails.
    global += signature.trustedComment;
    return crypto_sign_verify_detached(signature.globalSignature.data(),
                                       reinterpret_cast<const unsigned char*>(global.constData()),
                                       static_cast<unsigned long long>(global.size()),
                                       key.key.data()) == 0;
}
} // namespace ZuviviMinisign
