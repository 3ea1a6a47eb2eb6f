/*
 * Splits a song's byte count into an ordered list of blocks or rounds, each marked as first,
 * middle, last or both at once, and turns a step number into a percentage.
 */
#include "transfer/TransferPlan.h"

#include "device/LooperModels.h"

std::vector<SExportBlock> plan_export(uint32_t songLength, uint32_t pageSize)
{
    const uint32_t n = songLength / LOOPER_SONG_BLOCK;
    const uint32_t r = songLength % LOOPER_SONG_BLOCK;
    std::vector<SExportBlock> blocks;
    if (n == 0)
        return {{LOOPER_SONG_BLOCK, r, BLOCK_FIRST_AND_LAST}};
    if (n == 1 && r == 0)
        return {{LOOPER_SONG_BLOCK, LOOPER_SONG_BLOCK, BLOCK_FIRST_AND_LAST}};
    blocks.push_back({LOOPER_SONG_BLOCK, LOOPER_SONG_BLOCK, BLOCK_FIRST});
    // n is at least 2 here when r is 0, because the single full block has already returned, so n -
    // 2 cannot wrap.
    const uint32_t middles = r != 0 ? n - 1 : n - 2;
    for (uint32_t i = 0; i < middles; ++i)
        blocks.push_back({LOOPER_SONG_BLOCK, LOOPER_SONG_BLOCK, BLOCK_MIDDLE});
    // A partial tail after full blocks is asked for in whole pages: r = 5000 with 4096-byte pages
    // transfers 8192 bytes and converts 5000.
    if (r == 0)
        blocks.push_back({LOOPER_SONG_BLOCK, LOOPER_SONG_BLOCK, BLOCK_LAST});
    else
        blocks.push_back({(r + pageSize - 1) / pageSize * pageSize, r, BLOCK_LAST});
    return blocks;
}

std::vector<SImportRound> plan_import(uint64_t dataSize, uint32_t roundBytes)
{
    const uint64_t p = dataSize / roundBytes;
    const uint32_t m = static_cast<uint32_t>(dataSize % roundBytes);
    if (p == 0)
        return {{m, BLOCK_FIRST_AND_LAST}};
    if (p == 1 && m == 0)
        return {{roundBytes, BLOCK_FIRST_AND_LAST}};
    std::vector<SImportRound> rounds;
    rounds.push_back({roundBytes, BLOCK_FIRST});
    const uint64_t middles = m != 0 ? p - 1 : p - 2;
    for (uint64_t i = 0; i < middles; ++i)
        rounds.push_back({roundBytes, BLOCK_MIDDLE});
    rounds.push_back({m != 0 ? m : roundBytes, BLOCK_LAST});
    return rounds;
}

int progress_after(size_t k, size_t t)
{
    // Also catches t == 0, which would divide by zero below.
    if (k >= t)
        return 100;
    return static_cast<int>(100 * k / t);
}
