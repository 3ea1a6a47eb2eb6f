// How a song is cut into vendor-command blocks (export) and file rounds (import), and the
// progress after each. Value functions: any thread, no failures.
#pragma once

#include "audio/CSongConverter.h"

#include <cstdint>
#include <vector>

struct SExportBlock
{
    uint32_t transferBytes; // asked of the pedal with one read song data
    uint32_t convertBytes;  // of which this many are song
    EBlockPosition position;
};

struct SImportRound
{
    uint32_t bytes; // WAV data bytes read from the file and converted
    EBlockPosition position;
};

// songLength > 0; pageSize 2048 or 4096.
std::vector<SExportBlock> plan_export(uint32_t songLength, uint32_t pageSize);
// dataSize > 0; roundBytes 196608 (24-bit) or 131072 (16-bit).
std::vector<SImportRound> plan_import(uint64_t dataSize, uint32_t roundBytes);
// Progress after step k (1-based) of t: 100 * k / t, and 100 after the last.
int progress_after(size_t k, size_t t);
