#include "device/ModelInfo.h"

// base, info block start, max song blocks, block, page, pages/block,
// page data, rate, channels, bits, frame
const SNandFlashConfig g_sNand_256K_1970_BLOCKS = {0,    1970,  160, 262144, 4096, 64,
                                                   4032, 46875, 1,   24,     192};
const SNandFlashConfig g_sNand_128K_1980_MONO_BLOCKS = {0,    1980,  650, 131072, 2048, 64,
                                                        2046, 46875, 1,   24,     186};
const SNandFlashConfig g_sNand_256K_1980_STEREO_BLOCKS = {0,    1980,  650, 262144, 4096, 64,
                                                          4092, 46875, 2,   24,     372};

namespace
{
const SModelInfo s_arrModelInfo[] = {
    {MODEL_ID_UNKNOWN, "Unknown Device", 0, SONG_FORMAT_NONE, nullptr, 0},
    {10001, "RK-20", 0, SONG_FORMAT_NONE, nullptr, 1},
    {10002, "PULSE TRACK", 30, SONG_FORMAT_FILE, &g_sNand_256K_1970_BLOCKS, 0},
    {10003, "ORBIT ONE", 1, SONG_FORMAT_OLD, &g_sNand_128K_1980_MONO_BLOCKS, 0},
    {10004, "ECHO DECK", 1, SONG_FORMAT_OLD, &g_sNand_128K_1980_MONO_BLOCKS, 0},
    {10005, "ORBIT MICRO", 1, SONG_FORMAT_OLD, &g_sNand_128K_1980_MONO_BLOCKS, 0},
    {10006, "ORBIT DUO", 1, SONG_FORMAT_OLD, &g_sNand_256K_1980_STEREO_BLOCKS, 0},
    {10007, "RK-20", 0, SONG_FORMAT_NONE, nullptr, 1},
    {10008, "RK-20", 0, SONG_FORMAT_NONE, nullptr, 1},
};
constexpr int s_nModelCount = sizeof(s_arrModelInfo) / sizeof(s_arrModelInfo[0]);
} // namespace

const SModelInfo* get_model_info(unsigned int model_id)
{
    for (const SModelInfo& row : s_arrModelInfo)
        if (row.id == model_id)
            return &row;
    return nullptr;
}

const SModelInfo* model_table(int* count)
{
    if (count != nullptr)
        *count = s_nModelCount;
    return s_arrModelInfo;
}
