// The built-in table of pedal models: name, song slots, song layout, the NAND
// geometry the songs live in and whether the pedal can be sent to update mode
// by command.
//
// Ownership: rows and geometries are constants for the whole run.
// Threads: read-only, any thread.
// Failure: get_model_info returns null for an id that is not in the table.
#pragma once

struct SNandFlashConfig
{
    unsigned int base_address;
    unsigned int info_block_start;
    unsigned int max_song_blocks;
    unsigned int block_size;
    unsigned int page_size;
    unsigned int pages_per_block;
    unsigned int page_data_size;
    unsigned int sample_rate;
    unsigned int channels;
    unsigned int bits_per_sample;
    unsigned int frame_size;
};

enum ELooperSongFormat
{
    SONG_FORMAT_OLD = 0,
    SONG_FORMAT_FILE = 1,
    SONG_FORMAT_NONE = 2
};

struct SModelInfo
{
    unsigned int id;
    char name[64];
    unsigned int song_count;
    ELooperSongFormat song_format;
    const SNandFlashConfig* nand_config;
    unsigned int update_by_command;
};

extern const SNandFlashConfig g_sNand_256K_1970_BLOCKS;
extern const SNandFlashConfig g_sNand_128K_1980_MONO_BLOCKS;
extern const SNandFlashConfig g_sNand_256K_1980_STEREO_BLOCKS;

// The id a pedal reports when its model could not be read.
constexpr unsigned int MODEL_ID_UNKNOWN = 0xFFFFFFFF;

// First row with this id, in table order; null when there is none.
const SModelInfo* get_model_info(unsigned int model_id);

// The whole table in search order; count receives the number of rows.
const SModelInfo* model_table(int* count);
