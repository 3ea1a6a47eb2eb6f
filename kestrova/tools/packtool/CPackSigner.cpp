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
constexpr int kBlobSize = kKeyNumOffset + kKeyNumSize;

quint64 read_le64(const unsigned char* p)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

CPackSigner::~CPackSigner()
{
    sodium_memzero(m_secret.data(), m_secret.size());
}

bool CPackSigner::load_secret_key(const QByteArray& file,
                                  const std::function<QByteArray()>& password, QString& error)
{
    m_bLoaded = false;
    if (!CMinisign::sodium_ready())
    {
        error = "the signature library (libsodium) could not start";
        return false;
    }
    if (file.size() > kMaxSecretKeyFileBytes)
    {
        error = QString("the secret key file is larger than %1 bytes").arg(kMaxSecretKeyFileBytes);
        return false;
    }
    QList<QByteArray> lines = file.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() != 2 || !lines[0].startsWith(kUntrustedPrefix))
    {
        error = "not a minisign secret key file (an untrusted comment and one line of base64)";
        return false;
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        lines[1].trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kBlobSize)
    {
        error = QString("the secret key line is not base64 holding %1 bytes").arg(kBlobSize);
        return false;
    }
    QByteArray blob = decoded.decoded;
    auto* b = reinterpret_cast<unsigned char*>(blob.data());
    if (std::memcmp(b + kAlgorithmOffset, "Ed", 2) != 0 ||
        std::memcmp(b + kChecksumAlgOffset, "B2", 2) != 0)
    {
        error = "the secret key is not an Ed25519 key with a BLAKE2b checksum";
        return false;
    }
    const bool encrypted = std::memcmp(b + kKdfOffset, "Sc", 2) == 0;
    if (!encrypted && (b[kKdfOffset] != 0 || b[kKdfOffset + 1] != 0))
    {
        error = "the secret key is encrypted in a way this tool does not know";
        sodium_memzero(b, size_t(blob.size()));
        return false;
    }
    if (encrypted)
    {
        const quint64 ops = read_le64(b + kOpsOffset);
        const quint64 mem = read_le64(b + kMemOffset);
        if (ops > kMaxKdfOps || mem > kMaxKdfMemory)
        {
            error = "the secret key asks for more key derivation work than this tool allows";
            return false;
        }
        QByteArray pass = password ? password() : QByteArray();
        unsigned char stream[kKeyNumSize];
        const int failed = crypto_pwhash_scryptsalsa208sha256(
            stream, sizeof(stream), pass.constData(), size_t(pass.size()), b + kSaltOffset,
            static_cast<unsigned long long>(ops), static_cast<size_t>(mem));
        sodium_memzero(pass.data(), size_t(pass.size()));
        if (failed != 0)
        {
            error = "the key could not be derived from the password (out of memory?)";
            return false;
        }
        for (int i = 0; i < kKeyNumSize; ++i)
            b[kKeyNumOffset + i] ^= stream[i];
        sodium_memzero(stream, sizeof(stream));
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
    bool match = sodium_memcmp(sum, stored, kChecksumSize) == 0 ||
                 (!encrypted && sodium_is_zero(stored, kChecksumSize));
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    match = match && crypto_sign_seed_keypair(pk, sk, secret) == 0 &&
            sodium_memcmp(pk, secret + 32, sizeof(pk)) == 0;
    sodium_memzero(sk, sizeof(sk));
    if (match)
    {
        std::memcpy(m_keyId.data(), keyNum, kKeyIdSize);
        std::memcpy(m_secret.data(), secret, kSecretSize);
        m_bLoaded = true;
    }
    sodium_memzero(b, size_t(blob.size()));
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
    std::memcpy(key.key.data(), m_secret.data() + 32, kPublicKeySize);
    return key;
}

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
