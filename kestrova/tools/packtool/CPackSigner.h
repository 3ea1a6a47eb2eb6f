// Signs firmware packs as minisign does (the prehashed "ED" form), from a
// minisign secret key file: "Ed" keys with the "B2" checksum, either
// unencrypted or encrypted with scrypt ("Sc") under a password. The
// signature's trusted comment names the pack's product and version, which
// is what the updater reads from it.
//
// Value object; one thread. Failure: false with error saying why. The
// secret key is held only while the object lives, and wiped with it.
#pragma once

#include "firmware/CMinisign.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

class CPackSigner
{
public:
    // Limits on what a key file may ask of the key derivation; minisign's
    // own keys ask for 1 GiB and 2^25 operations.
    static constexpr quint64 kMaxKdfMemory = 4ull << 30;
    static constexpr quint64 kMaxKdfOps = 1ull << 32;
    static constexpr int kMaxPasswordBytes = 1024;
    static constexpr int kMaxSecretKeyFileBytes = 16 * 1024;

    CPackSigner() = default;
    ~CPackSigner();
    CPackSigner(const CPackSigner&) = delete;
    CPackSigner& operator=(const CPackSigner&) = delete;

    // The bytes of a secret key file. password is asked for only when the
    // key is encrypted.
    bool load_secret_key(const QByteArray& file, const std::function<QByteArray()>& password,
                         QString& error);

    // The public half of the loaded key.
    SMinisignPublicKey public_key() const;

    // A whole ".minisig" file over message with this trusted comment.
    QByteArray sign(const QByteArray& message, const QByteArray& trusted_comment) const;

private:
    std::array<unsigned char, MinisignFormat::kKeyIdSize> m_keyId{};
    std::array<unsigned char, 64> m_secret{}; // libsodium's form: seed, then public key
    bool m_bLoaded = false;
};
