// The mass-storage pedal models and their vendor command set.
// Pure data and value helpers: no ownership, any thread, no failures.
#pragma once

#include "device/CStorageAccess.h"

#include <cstdint>

constexpr const char* LOOPER_VENDOR = "MOXU";
constexpr uint8_t LOOPER_MODEL_COUNT = 3;
constexpr uint32_t LOOPER_FIRMWARE_IMAGE_SIZE = 24576;
constexpr uint32_t LOOPER_SONG_BLOCK = 65536;
constexpr uint32_t LOOPER_SONG_INFO_SIZE = 5;

enum ELooperModel : uint8_t
{
    MODEL_KORVAN = 0,
    MODEL_KORVAN_DOUBLE = 1,
    MODEL_KORVAN_NANO = 2
};

struct SLooperModel
{
    const char* product;      // 16 characters, blank-padded
    int channels;             // 1 mono, 2 stereo
    uint32_t pageSize;        // storage page of the song stream
    uint16_t firmwareVersion; // the version this tool's firmware image carries
};

// index must be below LOOPER_MODEL_COUNT; larger values give model 0.
const SLooperModel& looper_model(uint8_t index);

enum EVendorCommand
{
    CMD_READ_SONG_INFO,
    CMD_READ_SONG_DATA,
    CMD_WRITE_SONG_DATA,
    CMD_SET_SONG_LENGTH,
    CMD_READ_FIRMWARE_VERSION,
    CMD_WRITE_FIRMWARE_IMAGE,
    CMD_UNKNOWN
};

SCommandBlock make_command(EVendorCommand command);
// The command a block carries; CMD_UNKNOWN for anything else.
EVendorCommand command_of(const SCommandBlock& cdb);
