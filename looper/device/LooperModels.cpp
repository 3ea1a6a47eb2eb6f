#include "device/LooperModels.h"

#include <cstring>

namespace
{
const SLooperModel MODELS[LOOPER_MODEL_COUNT] = {
    {"KORVAN          ", 1, 2048, 9},
    {"KORVAN_DOUBLE   ", 2, 4096, 9},
    {"KORVAN_NANO     ", 1, 2048, 8},
};

// Bytes 1 to 4 of each command; byte 0 is always 0xCB.
const uint8_t COMMAND_BYTES[CMD_UNKNOWN][4] = {
    {0xFE, 0x00, 0x00, 0x01}, // read song information
    {0xFF, 0x01, 0x00, 0x01}, // read song data
    {0xFF, 0x01, 0x00, 0x00}, // write song data
    {0xFE, 0x00, 0x00, 0x00}, // set song length
    {0x01, 0x00, 0x00, 0x00}, // read firmware version
    {0x02, 0x00, 0x80, 0x00}, // write firmware image
};
} // namespace

const SLooperModel& looper_model(uint8_t index)
{
    return MODELS[index < LOOPER_MODEL_COUNT ? index : 0];
}

SCommandBlock make_command(EVendorCommand command)
{
    SCommandBlock cdb;
    if (command >= CMD_UNKNOWN)
        return cdb;
    cdb.bytes[0] = 0xCB;
    std::memcpy(cdb.bytes + 1, COMMAND_BYTES[command], 4);
    return cdb;
}

EVendorCommand command_of(const SCommandBlock& cdb)
{
    if (cdb.bytes[0] != 0xCB)
        return CMD_UNKNOWN;
    for (int i = 5; i < 10; ++i)
        if (cdb.bytes[i] != 0)
            return CMD_UNKNOWN;
    for (int c = 0; c < CMD_UNKNOWN; ++c)
        if (std::memcmp(cdb.bytes + 1, COMMAND_BYTES[c], 4) == 0)
            return static_cast<EVendorCommand>(c);
    return CMD_UNKNOWN;
}
