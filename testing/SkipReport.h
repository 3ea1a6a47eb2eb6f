// Qt Test counts a skipped test function as passed, and so would ctest: a
// suite whose JACK server or minisign is missing would read as green. A test
// that skips for want of something on the machine (or a build that cannot
// run it) says so with SKIP_MISSING(why); its program then ends with
// kExitCode when nothing failed, and ctest (SKIP_RETURN_CODE, set for every
// test) reports it as "Skipped". Plain QSKIP stays for a case this build
// does not have at all.
//
// The program's main is Qt Test's own, renamed and wrapped:
//     #define main qtest_main
//     QTEST_GUILESS_MAIN(TestSomething)
//     #undef main
//     SKIP_REPORTING_MAIN(qtest_main)
#pragma once

#include <QtTest>

namespace SkipReport
{
// Agreed with kestrova_add_test's SKIP_RETURN_CODE.
constexpr int kExitCode = 77;

inline bool& missing()
{
    static bool skipped = false;
    return skipped;
}

inline int exit_code(int qtestResult)
{
    return qtestResult == 0 && missing() ? kExitCode : qtestResult;
}
} // namespace SkipReport

#define SKIP_MISSING(why)                                                                          \
    do                                                                                             \
    {                                                                                              \
        SkipReport::missing() = true;                                                              \
        QSKIP(why);                                                                                \
    } while (false)

#define SKIP_REPORTING_MAIN(qtestMain)                                                             \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        return SkipReport::exit_code(qtestMain(argc, argv));                                       \
    }
