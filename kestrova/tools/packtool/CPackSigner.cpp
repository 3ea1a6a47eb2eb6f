/*
 * Loads a minisign secret key and uses it to sign data in minisign's file format.
 * load_secret_key() parses the key file in place, decodes it into locked memory, undoes the
 * password encryption if there is one, and copies the key id and key into the object only after
 * the checksum and the key pair have been verified. public_key() and sign() work from those two
 * members, so a load must have succeeded before either is called. Temporary key material lives in
 * CLockedBytes buffers, which are wiped on each way out.
 */
#include "tools/packtool/CPackSigner.h"

#include <QList>

#include <sodium.h>

#include <cstring>

using namespace MinisignFormat;

namespace
{
// The decoded secret key line of a minisign key file.
constexpr int kAlgorithmOffset = 0;   // "Ed"
constexpr int kKdfOffset = 2;         // "Sc" (scrypt) or two zero bytes (not encrypted)
constexpr int kChecksumAlgOffset = 4; // "B2" (BLAKE2b-256)
constexpr int kSaltOffset = 6;
constexpr int kSaltSize = 32;
constexpr int kOpsOffset = kSaltOffset + kSaltSize;
constexpr int kMemOffset = kOpsOffset + 8;
constexpr int kKeyNumOffset = kMemOffset + 8; // key id, secret key, checksum: encrypted together
constexpr int kSecretSize = 64;
constexpr int kChecksumSize = 32;
constexpr int kKeyNumSize = int(kKeyIdSize) + kSecretSize + kChecksumSize;
// With minisign's key id of 8 bytes the encrypted part is 8 + 64 + 32 = 104 bytes. It starts at
// offset 54, so the decoded line has exactly 158 bytes.
constexpr int kBlobSize = kKeyNumOffset + kKeyNumSize;

quint64 read_le64(const unsigned char* p)
{
    // Starts with the highest byte, p[7], so the result does not depend on the byte order of the
    // machine. The bytes 00 00 00 40 00 00 00 00 give 0x40000000, which is 1 GiB as a memory
    // limit.
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

// libsodium has to be started before sodium_malloc() is used. A capacity of 0 still allocates one
// byte, so null data means failure and nothing else. m_nCapacity reads m_pData and therefore must
// stay declared after it.
CLockedBytes::CLockedBytes(std::size_t capacity)
    : m_pData(CMinisign::sodium_ready()
                  ? static_cast<unsigned char*>(sodium_malloc(capacity ? capacity : 1))
                  : nullptr),
      m_nCapacity(m_pData ? capacity : 0)
{
}

CLockedBytes::~CLockedBytes()
{
    // sodium_free wipes the bytes before it gives them back.
    if (m_pData)
        sodium_free(m_pData);
}

CPackSigner::CPackSigner()
{
    // Kept out of swap while it holds a key; failing that, it still works.
    if (CMinisign::sodium_ready())
        sodium_mlock(m_secret.data(), m_secret.size());
}

CPackSigner::~CPackSigner()
{
    // sodium_munlock wipes before it unlocks.
    if (CMinisign::sodium_ready())
        sodium_munlock(m_secret.data(), m_secret.size());
    else
        sodium_memzero(m_secret.data(), m_secret.size());
}

bool CPackSigner::load_secret_key(const CLockedBytes& file,
                                  const std::function<bool(CLockedBytes&)>& password,
                                  QString& error)
{
    m_bLoaded = false;
    if (!CMinisign::sodium_ready())
    {
        error = "the signature library (libsodium) could not start";
        return false;
    }
    if (file.size > std::size_t(kMaxSecretKeyFileBytes) || !file.data())
    {
        error = QString("the secret key file is larger than %1 bytes").arg(kMaxSecretKeyFileBytes);
        return false;
    }
    // Parsed in place: no line of the file is copied out of locked memory.
    const char* text = reinterpret_cast<const char*>(file.data());
    const std::size_t length = file.size;
    // The buffer has no terminating zero, so each search and comparison in it is bounded by the
    // length.
    const char* firstEnd = static_cast<const char*>(std::memchr(text, '\n', length));
    const std::size_t prefix = std::strlen(kUntrustedPrefix);
    if (!firstEnd || std::size_t(firstEnd - text) < prefix ||
        std::memcmp(text, kUntrustedPrefix, prefix) != 0)
    {
        error = "not a minisign secret key file (an untrusted comment and one line of base64)";
        return false;
    }
    const char* line = firstEnd + 1;
    const char* end = text + length;
    const char* lineEnd =
        static_cast<const char*>(std::memchr(line, '\n', std::size_t(end - line)));
    // The key line may be the last one and lack a line break. If nothing follows the comment, the
    // line is empty and fails the size check after decoding.
    if (!lineEnd)
        lineEnd = end;
    // Only blank characters may follow the key line; a second line of content means that this is
    // some other kind of file.
    for (const char* p = lineEnd; p < end; ++p)
        if (*p != '\n' && *p != '\r' && *p != ' ' && *p != '\t')
        {
            error = "not a minisign secret key file (an untrusted comment and one line of base64)";
            return false;
        }
    CLockedBytes blob(kBlobSize);
    if (!blob.data())
    {
        error = "no locked memory for the secret key";
        return false;
    }
    const char* decodedEnd = nullptr;
    // Spaces, tabs and carriage returns are skipped, so files with Windows line ends load as well.
    // Decoding stops quietly at a foreign character, which is why decodedEnd must have reached the
    // end of the line and the size must match exactly.
    if (sodium_base642bin(blob.data(), blob.capacity(), line, std::size_t(lineEnd - line), " \t\r",
                          &blob.size, &decodedEnd, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decodedEnd != lineEnd || blob.size != std::size_t(kBlobSize))
    {
        error = QString("the secret key line is not base64 holding %1 bytes").arg(kBlobSize);
        return false;
    }
    unsigned char* b = blob.data();
    if (std::memcmp(b + kAlgorithmOffset, "Ed", 2) != 0 ||
        std::memcmp(b + kChecksumAlgOffset, "B2", 2) != 0)
    {
        error = "the secret key is not an Ed25519 key with a BLAKE2b checksum";
        return false;
    }
    const bool encrypted = std::memcmp(b + kKdfOffset, "Sc", 2) == 0;
    // Two zero bytes mark an unencrypted key. Any other value is a scheme that cannot be undone
    // here.
    if (!encrypted && (b[kKdfOffset] != 0 || b[kKdfOffset + 1] != 0))
    {
        error = "the secret key is encrypted in a way this tool does not know";
        return false;
    }
    if (encrypted)
    {
        // Both numbers come from the key file itself and decide how much time and memory scrypt
        // takes, so they are checked before the password is asked for.
        const quint64 ops = read_le64(b + kOpsOffset);
        const quint64 mem = read_le64(b + kMemOffset);
        if (ops > kMaxKdfOps || mem > kMaxKdfMemory)
        {
            error = "the secret key asks for more key derivation work than this tool allows";
            return false;
        }
        CLockedBytes pass(kMaxPasswordBytes);
        CLockedBytes stream(kKeyNumSize);
        if (!pass.data() || !stream.data())
        {
            error = "no locked memory for the password";
            return false;
        }
        // With no callback, or one that returns false, an empty password is tried. It then
        // normally fails at the checksum as a wrong password.
        if (!password || !password(pass))
            pass.size = 0;
        // scrypt yields as many bytes as the encrypted part is long. XORing them over it restores
        // key id, secret key and checksum in place; the fields before kKeyNumOffset are stored in
        // the clear.
        const int failed = crypto_pwhash_scryptsalsa208sha256(
            stream.data(), std::size_t(kKeyNumSize), reinterpret_cast<const char*>(pass.data()),
            pass.size, b + kSaltOffset, static_cast<unsigned long long>(ops),
            static_cast<size_t>(mem));
        if (failed != 0)
        {
            error = "the key could not be derived from the password (out of memory?)";
            return false;
        }
        for (int i = 0; i < kKeyNumSize; ++i)
            b[kKeyNumOffset + i] ^= stream.data()[i];
    }
    // The checksum covers the algorithm, the key id and the secret key: a
    // wrong password shows here. minisign leaves it zero in a key that is
    // not encrypted; the key's halves must agree in any case.
    const unsigned char* keyNum = b + kKeyNumOffset;
    const unsigned char* secret = keyNum + kKeyIdSize;
    const unsigned char* stored = secret + kSecretSize;
    unsigned char sum[kChecksumSize];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof(sum));
    crypto_generichash_update(&state, b + kAlgorithmOffset, 2);
    crypto_generichash_update(&state, keyNum, kKeyIdSize + kSecretSize);
    crypto_generichash_final(&state, sum, sizeof(sum));
    // The hash state has taken in the secret key and lies on the ordinary stack, so it is wiped by
    // hand.
    sodium_memzero(&state, sizeof(state));
    // An all-zero checksum is accepted only for an unencrypted key. In an encrypted one it would
    // let a failed decryption go unnoticed.
    bool match = sodium_memcmp(sum, stored, kChecksumSize) == 0 ||
                 (!encrypted && sodium_is_zero(stored, kChecksumSize));
    CLockedBytes pair(crypto_sign_PUBLICKEYBYTES + crypto_sign_SECRETKEYBYTES);
    // Derives the key pair again from the seed, the first 32 bytes, and compares the public key
    // with the one stored in the last 32. This is the only test of an unencrypted key whose
    // checksum is zero. Without locked memory for the pair the load fails too.
    match = match && pair.data() &&
            crypto_sign_seed_keypair(pair.data(), pair.data() + crypto_sign_PUBLICKEYBYTES,
                                     secret) == 0 &&
            sodium_memcmp(pair.data(), secret + 32, crypto_sign_PUBLICKEYBYTES) == 0;
    if (match)
    {
        std::memcpy(m_keyId.data(), keyNum, kKeyIdSize);
        std::memcpy(m_secret.data(), secret, kSecretSize);
        m_bLoaded = true;
    }
    if (!match)
    {
        error = encrypted ? "wrong password for the secret key" : "the secret key is damaged";
        return false;
    }
    return true;
}

SMinisignPublicKey CPackSigner::public_key() const
{
    SMinisignPublicKey key;
    key.key_id = m_keyId;
    // The second half of the 64 secret bytes is the public key, so nothing has to be computed.
    std::memcpy(key.key.data(), m_secret.data() + 32, kPublicKeySize);
    return key;
}

// Signs twice. The first signature covers the 64-byte BLAKE2b hash of the message; the second
// covers the first signature followed by the trusted comment, so neither can be exchanged without
// breaking it. The result has four lines: untrusted comment, base64 of algorithm, key id and
// signature, trusted comment, and base64 of the second signature. trusted_comment must therefore
// be free of line breaks.
QByteArray CPackSigner::sign(const QByteArray& message, const QByteArray& trusted_comment) const
{
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char*>(message.data()),
                       size_t(message.size()), nullptr, 0);
    unsigned char signature[kSignatureSize];
    crypto_sign_detached(signature, nullptr, hash, sizeof(hash), m_secret.data());

    QByteArray blob("ED");
    blob.append(reinterpret_cast<const char*>(m_keyId.data()), int(kKeyIdSize));
    blob.append(reinterpret_cast<const char*>(signature), int(kSignatureSize));

    QByteArray signedComment(reinterpret_cast<const char*>(signature), int(kSignatureSize));
    signedComment += trusted_comment;
    unsigned char global[kSignatureSize];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(signedComment.constData()),
                         size_t(signedComment.size()), m_secret.data());

    QByteArray out;
    out += kUntrustedPrefix;
    out += "signature from kestrova-packtool, key " +
           CMinisign::key_id_text(m_keyId.data()).toLatin1();
    out += '\n' + blob.toBase64() + '\n';
    out += kTrustedPrefix + trusted_comment + '\n';
    out += QByteArray(reinterpret_cast<const char*>(global), int(kSignatureSize)).toBase64() + '\n';
    return out;
}
