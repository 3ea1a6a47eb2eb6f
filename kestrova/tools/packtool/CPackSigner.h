// Signs firmware packs as minisign does (the prehashed "ED" form), from a
// minisign secret key file: "Ed" keys with the "B2" checksum, either
// unencrypted or encrypted with scrypt ("Sc") under a password. The
// signature's trusted comment names the pack's product and version, which
// is what the updater reads from it.
//
// Value object; one thread. Failure: false with error saying why. The
// secret key is held only while the object lives, in memory locked against
// swapping, and wiped with it; so is every copy made while loading it.
#pragma once

#include "firmware/CMinisign.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>

// Bytes in libsodium's guarded, locked memory, wiped when freed. data() is
// null when the memory could not be had.
class CLockedBytes
{
public:
    explicit CLockedBytes(std::size_t capacity);
    ~CLockedBytes();
    CLockedBytes(const CLockedBytes&) = delete;
    CLockedBytes& operator=(const CLockedBytes&) = delete;

    unsigned char* data() { return m_pData; }
    const unsigned char* data() const { return m_pData; }
    std::size_t capacity() const { return m_nCapacity; }
    std::size_t size = 0; // bytes in use

private:
    unsigned char* m_pData;
    std::size_t m_nCapacity;
};

class CPackSigner
{
public:
    // Limits on what a key file may ask of the key derivation; minisign's
    // own keys ask for 1 GiB and 2^25 operations.
    static constexpr quint64 kMaxKdfMemory = 4ull << 30;
    static constexpr quint64 kMaxKdfOps = 1ull << 32;
    static constexpr int kMaxPasswordBytes = 1024;
    static constexpr int kMaxSecretKeyFileBytes = 16 * 1024;

    CPackSigner();
    ~CPackSigner();
    CPackSigner(const CPackSigner&) = delete;
    CPackSigner& operator=(const CPackSigner&) = delete;

    // The bytes of a secret key file. password is asked for only when the
    // key is encrypted, and fills the buffer it is given (size: the bytes).
    bool load_secret_key(const CLockedBytes& file,
                         const std::function<bool(CLockedBytes&)>& password, QString& error);

    // The public half of the loaded key.
    SMinisignPublicKey public_key() const;

    // A whole ".minisig" file over message with this trusted comment.
    QByteArray sign(const QByteArray& message, const QByteArray& trusted_comment) const;

private:
    std::array<unsigned char, MinisignFormat::kKeyIdSize> m_keyId{};
    std::array<unsigned char, 64> m_secret{}; // libsodium's form: seed, then public key
    bool m_bLoaded = false;
};
