// The application version text (ExeInfo.txt) as the server sends it, and
// the trusted comment of its signature.
#include "FuzzHarness.h"

#include "firmware/CAppUpdateCheck.h"

#include <cmath>

std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"newer.txt", "version=1.8\n"},
        {"same.txt", "version=1.7"},
        {"trailing_text.txt", "version=1.8\nnotes=faster\n"},
        {"spaces.txt", "name=Kestrova\r\nversion=  2.25  \r\n"},
        {"huge.txt", "version=1e400"},
        {"none.txt", "Version=9"},
        {"comment.txt", "product=kestrova version=1.8 file=ExeInfo.txt"},
        {"comment_twice.txt", "product=kestrova version=1.8 file=a file=b"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    double remote = 0;
    const bool found = CAppUpdateCheck::remote_version(body, remote);
    FUZZ_CHECK(!found || std::isfinite(remote));
    // With no trusted key nothing is ever offered, whatever the signature.
    QString question, version, error;
    const bool offered = CAppUpdateCheck::offer(body, body, QStringLiteral("Kestrova V1.7"), {},
                                                question, version, error);
    FUZZ_CHECK(!offered && question.isEmpty());
    // A newer version that is refused says why.
    FUZZ_CHECK(!(found && remote > 1.7) || !error.isEmpty());
    QString product, file;
    if (CAppUpdateCheck::parse_comment(body, product, version, file, error))
        FUZZ_CHECK(!product.isEmpty() && !version.isEmpty() && !file.isEmpty());
    return 0;
}
