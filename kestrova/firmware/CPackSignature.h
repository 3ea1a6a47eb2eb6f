// The signature of a firmware pack: a minisign file "PACK.minisig" beside
// the pack, made by one of the release keys compiled into the program, whose
// trusted comment names the product and the version the pack is signed for
// ("product=10002 version=1.2.3"). Product and version are thus signed with
// the pack and cannot be changed without the release key.
//
// Only the prehashed form ("ED") is accepted: the legacy form signs the
// whole file as one message, which the release process never makes.
//
// Which keys count is decided in code only: the release keys below, or the
// keys a test or a tool hands over with set_trusted_keys. No setting or
// file can add a key.
//
// Stateless apart from the process-wide key list; GUI thread (or any one
// thread at a time). Failure: a result with state SIG_BAD and the reason.
#pragma once

#include "firmware/CMinisign.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct SPackSignature
{
    enum EState
    {
        SIG_NONE, // no signature file
        SIG_GOOD, // signed by a trusted key; product and version are signed
        SIG_BAD   // a signature that cannot be read or does not verify
    };
    EState state = SIG_NONE;
    QString key_id;       // the signing key (good, or bad with a readable signature)
    unsigned product = 0; // from the trusted comment (good only)
    unsigned version = 0; // version word (major << 16 | minor << 8 | patch), good only
    QString error;        // why bad, as a clause: "the pack does not match its signature"

    // "signed by key X, product P, version a.b.c", "not signed" or "bad: why".
    QString describe() const;
};

// A signature file as read beside a pack: absent, its bytes, or why it
// cannot be read.
struct SSignatureFile
{
    bool present = false;
    QByteArray bytes;
    QString error; // present but unreadable: why, as a clause
};

class CPackSignature
{
public:
    static constexpr char kSuffix[] = ".minisig";

    // The project's release keys, compiled in.
    static std::vector<SMinisignPublicKey> release_keys();
    // The keys an updater trusts unless it is given others: the release keys
    // until set_trusted_keys replaces them for this process.
    static std::vector<SMinisignPublicKey> trusted_keys();
    static void set_trusted_keys(const std::vector<SMinisignPublicKey>& keys);
    static void reset_trusted_keys();

    enum EVerify
    {
        VERIFY_OK,
        VERIFY_UNREADABLE, // not a signature file: error says why
        VERIFY_LEGACY,     // the legacy form ("Ed")
        VERIFY_UNTRUSTED,  // made by a key not among keys
        VERIFY_DIFFERS,    // the message is not the one signed
        VERIFY_MISMATCH    // the rest does not verify: error says which part
    };
    // The signature check every signed release file shares: a prehashed
    // minisign signature over message by one of keys, the trusted comment
    // included. sig is filled as far as it could be read.
    static EVerify verify_release(const QByteArray& message, const QByteArray& signature,
                                  const std::vector<SMinisignPublicKey>& keys,
                                  SMinisignSignature& sig, QString& error);

    // Checks signature (the bytes of a ".minisig" file) over pack, whose
    // header names header_product, against keys.
    static SPackSignature check(const QByteArray& pack, unsigned header_product,
                                const QByteArray& signature,
                                const std::vector<SMinisignPublicKey>& keys);

    // The file pack_path + ".minisig", read once: at most the format's
    // limit plus one byte, from a regular file only.
    static SSignatureFile read_beside(const QString& pack_path);
    // The same check with a signature file as read: SIG_NONE when there is
    // none, SIG_BAD when it is there but cannot be read.
    static SPackSignature check_file(const QByteArray& pack, unsigned header_product,
                                     const SSignatureFile& file,
                                     const std::vector<SMinisignPublicKey>& keys);
    // check_file of read_beside.
    static SPackSignature check_beside(const QByteArray& pack, unsigned header_product,
                                       const QString& pack_path,
                                       const std::vector<SMinisignPublicKey>& keys);

    // "product=<id> version=<a.b.c>" among the comment's words (spaces or
    // tabs between them; other words are allowed, each of these once).
    static bool parse_trusted_comment(const QByteArray& comment, unsigned& product,
                                      unsigned& version, QString& error);
};
