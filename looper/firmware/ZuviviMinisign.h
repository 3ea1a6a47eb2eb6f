// Zuvivi's reader of minisign public keys and detached signatures (".minisig"),
// prehashed ("ED": Ed25519 over the BLAKE2b-512 hash of the file) only, and their
// check with libsodium, global signature over the trusted comment included.
// Everything is parsed from memory with each line bounded; anything that is not
// exactly the format is refused. Stateless; any thread.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

struct SZuviviKey
{
    std::array<uint8_t, 8> id{};
    std::array<uint8_t, 32> key{};
};

struct SZuviviSignature
{
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 64> signature{};
    QByteArray trustedComment; // after "trusted comment: ", without the line end
    std::array<uint8_t, 64> globalSignature{};
};

namespace ZuviviMinisign
{
// minisign refuses trusted comments past 8 KiB; a signature file is never much more.
constexpr int MAX_SIGNATURE_FILE = 2 * 8192 + 1024;

// The key's base64 line, alone or as the last line of a ".pub" file.
bool parse_public_key(const QByteArray& text, SZuviviKey& key);
bool parse_signature(const QByteArray& file, SZuviviSignature& signature);
// True when key made both the signature of message and the one of the trusted comment.
bool verify(const QByteArray& message, const SZuviviSignature& signature, const SZuviviKey& key);
} // namespace ZuviviMinisign
