// The application version text (ExeInfo.txt) as the server sends it.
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
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    double remote = 0;
    const bool found = CAppUpdateCheck::remote_version(body, remote);
    QString question;
    const bool offered = CAppUpdateCheck::offer(body, QStringLiteral("Kestrova V1.7"), question);
    // An offer needs a number that reads, is finite and is newer.
    FUZZ_CHECK(!offered || (found && std::isfinite(remote) && remote > 1.7));
    FUZZ_CHECK(offered == !question.isEmpty());
    return 0;
}
