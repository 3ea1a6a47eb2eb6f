// Signature files and public keys as they arrive beside a pack or from the
// update server: any bytes. A signature that verifies must carry the
// trusted comment it was made with, whatever else the input changed.
#include "FuzzHarness.h"

#include "firmware/CMinisign.h"
#include "firmware/CPackSignature.h"

namespace
{
// Signed by a throw-away minisign key; only its public half is kept.
const char kPublicKey[] = "RWSwO6C9UAKFh5nE2ntB+nHDoKzII8+rLtbwAO9/AcyFksCYuBFTxW5R";
// The verification below runs over exactly these bytes, so changing one of them would make
// signatures made over this text fail.
const char kMessage[] = "[FLASH 1]\nTYPE=0\nStart Address=0x4000\nEnd Address=0x14000\n"
                        "Sector Size=0x4000\n";
// Must match the trusted comment in the signed seeds letter for letter, as the final check
// compares against it.
const char kComment[] = "product=10002 version=1.2.3";
} // namespace

// Two complete signature files in different formats share one trusted comment, giving mutations a
// start close to the verifying path. The rest lead to refusals or to the key parser: a file cut
// off inside its trusted comment, a public key, and an error page.
std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"prehashed.minisig",
         "untrusted comment: signature from minisign\n"
         "RUSwO6C9UAKFhw7D7A3X4f6CcomW99WV297ntFT6gAPDOj0VmFWsaXFySzY4ChsPNyfH9MpuI2RHlIRA1I4UntRSQ"
         "B1/"
         "v2vJpgU=\n"
         "trusted comment: product=10002 version=1.2.3\n"
         "SnYh9eaFej//"
         "iSFXvIHb8NtRrARrYyCOTDTbHGpeJW+ioqqyKLLTEv5np03e8rWp8ODWvDDddeYHj5BoPVBaDg==\n"},
        {"legacy.minisig", "untrusted comment: signature from minisign\n"
                           "RWSwO6C9UAKFhxNUZDxnNqJk8R4c8WiMHYTqWB0lyyDYccTETry0gJOb6ZeLntiwn7K87mw"
                           "NyaHy1C+2bWoFsLY7Fix8x3GVhAk=\n"
                           "trusted comment: product=10002 version=1.2.3\n"
                           "MFGDyHEel08OqoLadVelDg+"
                           "e0WQDbzRLgBsMQxpdQQzcIkth7AAXak4w128NAg3OiqDV1Znl1oD1S9s1CYDJCA==\n"},
        {"truncated.minisig", "untrusted comment: signature from minisign\n"
                              "RUSwO6C9UAKFhw7D7A3X4f6CcomW99WV297ntFT6gAPDOj0VmFWsaXFySzY4ChsPNyfH"
                              "9MpuI2RHlIRA1I4UntRSQB1/"
                              "v2vJpgU=\ntrusted comm"},
        {"key.pub", "untrusted comment: minisign public key 87850250BDA03BB0\n"
                    "RWSwO6C9UAKFh5nE2ntB+nHDoKzII8+rLtbwAO9/AcyFksCYuBFTxW5R\n"},
        {"html.txt", "<html><body>404 Not Found</body></html>\r\n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    QString error;
    SMinisignPublicKey anyKey;
    // Any input is tried as a public key first, with the result ignored; anyKey plays no part in
    // the verification further down.
    CMinisign::parse_public_key(text, size, anyKey, error);

    SMinisignSignature sig;
    if (!CMinisign::parse_signature(text, size, sig, error))
    {
        // A refused signature file must come with a reason in error.
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(size_t(sig.trusted_comment.size()) <= MinisignFormat::kMaxCommentBytes);
    FUZZ_CHECK(size_t(sig.untrusted_comment.size()) <= MinisignFormat::kMaxCommentBytes);
    unsigned product = 0, version = 0;
    // Parsed before any verification, so the parser meets comments of arbitrary content; product
    // and version are not used afterwards.
    CPackSignature::parse_trusted_comment(sig.trusted_comment, product, version, error);

    SMinisignPublicKey key;
    // sizeof counts the terminating zero, hence the - 1. This key is fixed, so a failure here
    // points at the parser or the constant and not at the input.
    FUZZ_CHECK(CMinisign::parse_public_key(kPublicKey, sizeof(kPublicKey) - 1, key, error));
    if (CMinisign::verify(QByteArray(kMessage), sig, key, error))
        FUZZ_CHECK(sig.trusted_comment == kComment);
    return 0;
}
