// What a virtual pedal is: its identity, the mode it starts in, its NAND
// geometry and the erase sectors of its system flash.
//
// Plain value type, no threads. validate() reports the first inconsistency
// as text; the pedal refuses (throws std::invalid_argument) a config that
// does not validate, and load_flash refuses a file whose config does not.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SVirtualPedalConfig
{
    unsigned int model_id = 10002;
    unsigned int firmware_version = 0x00010700;
    unsigned int aux_word = 0;
    bool app_mode = false; // start in app mode (short commands) instead of update mode
    std::string port_name = "Kestrova Pedal";

    // NAND geometry. Addresses run from 0 to nand_blocks * nand_block_size - 1.
    unsigned int nand_block_size = 262144;
    unsigned int nand_page_size = 4096;
    unsigned int nand_blocks = 2048;

    // System flash erase sectors (start, size) besides the default 2048-byte
    // ones from 0x10000 to 0x17FFF. A default sector that overlaps one of
    // these is dropped, so a test may describe that range differently.
    std::vector<std::pair<unsigned, unsigned>> system_sectors;

    // Largest payloads the pedal accepts; the host never asks for more.
    unsigned int max_read = 1009;
    unsigned int max_write = 5120;

    // Geometry from the model table: blocks = info_block_start + song_count,
    // rounded up to a power of two. Models without song storage get a small
    // NAND (64 blocks of 128 KiB). Unknown ids get the default geometry.
    static SVirtualPedalConfig for_model(unsigned int model_id, bool app_mode = false);

    // Appends the sectors of [start, end) cut into sector_size pieces.
    void add_system_sectors(unsigned start, unsigned end, unsigned sector_size);

    unsigned long long nand_size() const
    {
        return static_cast<unsigned long long>(nand_block_size) * nand_blocks;
    }

    // Empty when consistent; otherwise what is wrong.
    std::string validate() const;
};
