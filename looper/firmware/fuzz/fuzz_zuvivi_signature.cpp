// Zuvivi's signature reader: a ".minisig" file and a public key as they come
// with a firmware image, and the trusted comment that names its model and
// version. A signature that reads is checked against a key made of the same
// bytes, which must never verify.
#include "FuzzHarness.h"

#include "firmware/CZuviviFirmware.h"
#include "firmware/ZuviviMinisign.h"

std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"signature.minisig",
         "untrusted comment: signature from minisign secret key\n"
         "RUQAAQIDBAUGBwABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0NTY3"
         "ODk6Ozw9Pj8=\n"
         "trusted comment: zuvivi-firmware model=KORVAN version=3\n"
         "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl9gYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+fw=="
         "\n"},
        {"key.pub", "untrusted comment: minisign public key 0706050403020100\n"
                    "RWQAAQIDBAUGBwABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n"},
        {"comment.txt", "zuvivi-firmware model=KORVAN version=3"},
        {"comment_spaces.txt", "zuvivi-firmware  model=KORVAN version=65536"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    SZuviviSignature signature;
    const bool read = ZuviviMinisign::parse_signature(bytes, signature);
    // What reads is bounded by the format.
    FUZZ_CHECK(!read || signature.trustedComment.size() <= ZuviviMinisign::MAX_SIGNATURE_FILE);
    FUZZ_CHECK(!read || !signature.trustedComment.contains('\n'));
    SZuviviKey key;
    if (ZuviviMinisign::parse_public_key(bytes, key) && read)
        FUZZ_CHECK(!ZuviviMinisign::verify(bytes, signature, key));
    QString model;
    uint16_t version = 0;
    if (CZuviviFirmware::parse_trusted_comment(bytes, model, version))
        FUZZ_CHECK(!model.isEmpty() && !model.contains(' '));
    return 0;
}
