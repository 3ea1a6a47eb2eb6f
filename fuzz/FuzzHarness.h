// What every fuzz harness defines: the libFuzzer entry point, and the seed
// inputs its committed corpus was made from.
//
// A harness is built twice (kestrova_add_fuzz in cmake/Helpers.cmake): by
// scripts/fuzz with clang's libFuzzer, AddressSanitizer and
// UndefinedBehaviorSanitizer; and in every normal build with FuzzReplay.cpp
// as a ctest test that feeds it its seeds and every file of its corpus
// (fuzz/corpus/<name>/ beside the harness), failures found once included.
//
// An input the code under test must refuse is no failure; a crash, a
// sanitizer report or a broken property (FUZZ_CHECK) is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct SFuzzSeed
{
    std::string name;
    std::string bytes;
};

// The seeds, written to the corpus by "<replay program> --write-seeds DIR".
std::vector<SFuzzSeed> fuzz_seeds();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A property the harness checks on every input; aborts (a finding) when
// it does not hold.
#define FUZZ_CHECK(condition)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
        {                                                                                          \
            std::fprintf(stderr, "%s:%d: FUZZ_CHECK(%s) failed\n", __FILE__, __LINE__,             \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
