// Reader of minisign public keys and detached signatures (".minisig"), and
// their check with libsodium: Ed25519 over the file itself ("Ed", the legacy
// form) or over its BLAKE2b-512 hash ("ED", the prehashed form), and the
// global signature over the signature and the trusted comment.
//
// The parsers take bytes from memory and bound every line before they look
// at it; anything that is not exactly the format is refused with a reason.
// Stateless; any thread (libsodium is initialised on first use, which is
// thread-safe). Failure: false, with the reason in error.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace MinisignFormat
{
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
// Decoded lines: algorithm (2) + key id + public key, and algorithm + key id + signature.
constexpr std::size_t kPublicKeyBlobSize = 2 + kKeyIdSize + kPublicKeySize;
constexpr std::size_t kSignatureBlobSize = 2 + kKeyIdSize + kSignatureSize;
// minisign itself refuses trusted comments past 8 KiB.
constexpr std::size_t kMaxCommentBytes = 8192;
constexpr std::size_t kMaxSignatureFileBytes = 2 * kMaxCommentBytes + 1024;
constexpr std::size_t kMaxPublicKeyFileBytes = kMaxCommentBytes + 256;

constexpr char kUntrustedPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";
} // namespace MinisignFormat

struct SMinisignPublicKey
{
    std::array<unsigned char, MinisignFormat::kKeyIdSize> key_id{};
    std::array<unsigned char, MinisignFormat::kPublicKeySize> key{};

    QString id_text() const;
};

struct SMinisignSignature
{
    bool prehashed = true; // "ED"; false for the legacy "Ed"
    std::array<unsigned char, MinisignFormat::kKeyIdSize> key_id{};
    std::array<unsigned char, MinisignFormat::kSignatureSize> signature{};
    QByteArray untrusted_comment; // after the prefix, without the line end
    QByteArray trusted_comment;   // after the prefix, without the line end
    std::array<unsigned char, MinisignFormat::kSignatureSize> global_signature{};

    QString id_text() const;
};

class CMinisign
{
public:
    // A public key as the base64 line alone or as a whole ".pub" file.
    static bool parse_public_key(const char* data, std::size_t size, SMinisignPublicKey& out,
                                 QString& error);
    static bool parse_signature(const char* data, std::size_t size, SMinisignSignature& out,
                                QString& error);

    // Checks the signature of message and of the trusted comment with key;
    // the key id must be the signature's. error says which part failed;
    // message_differs, when given, whether it was the message itself.
    static bool verify(const QByteArray& message, const SMinisignSignature& signature,
                       const SMinisignPublicKey& key, QString& error,
                       bool* message_differs = nullptr);

    // A key id as minisign prints it: 16 upper-case hex digits, last byte first.
    static QString key_id_text(const unsigned char* id);

    // libsodium, ready (false only when it cannot start).
    static bool sodium_ready();
};
