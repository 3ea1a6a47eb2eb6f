/*
 * Builds, extends and checks the description a virtual pedal is made from. The geometry comes from
 * the model table, extra system sectors may be appended, and validate then judges the finished
 * value without changing it. Address sums are done in 64 bits, because an area may end exactly at
 * 4 GiB, which 32 bits cannot hold.
 */
#include "virtual_pedal/SVirtualPedalConfig.h"

#include "device/ModelInfo.h"

#include <algorithm>

namespace
{
// 2000 gives 2048, and 0 gives 1. The second condition stops at the top bit: one more shift would
// make p zero and the loop endless.
unsigned round_up_pow2(unsigned n)
{
    unsigned p = 1;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}
} // namespace

SVirtualPedalConfig SVirtualPedalConfig::for_model(unsigned int model_id, bool app_mode)
{
    SVirtualPedalConfig config;
    config.model_id = model_id;
    config.app_mode = app_mode;
    const SModelInfo* info = get_model_info(model_id);
    if (info && info->nand_config)
    {
        const SNandFlashConfig& nand = *info->nand_config;
        config.nand_block_size = nand.block_size;
        config.nand_page_size = nand.page_size;
        config.nand_blocks = round_up_pow2(nand.info_block_start + info->song_count);
        // The NAND must stay within 32-bit addresses.
        while (config.nand_size() + nand.base_address > 0x100000000ull && config.nand_blocks > 1)
            config.nand_blocks /= 2;
    }
    else if (info)
    {
        config.nand_block_size = 131072;
        config.nand_page_size = 2048;
        config.nand_blocks = 64;
    }
    return config;
}

void SVirtualPedalConfig::add_system_sectors(unsigned start, unsigned end, unsigned sector_size)
{
    // A step of zero would keep the loop below from ending.
    if (sector_size == 0)
        return;
    // Counts in 64 bits, as a 32-bit counter could wrap near 4 GiB and start over.
    for (unsigned long long a = start; a < end; a += sector_size)
        system_sectors.emplace_back(static_cast<unsigned>(a), sector_size);
}

std::string SVirtualPedalConfig::validate() const
{
    if (port_name.empty() || port_name.size() > 1024)
        return "port name must hold 1 to 1024 characters";
    if (nand_block_size == 0 || nand_block_size > (64u << 20))
        return "NAND block size must be 1 byte to 64 MiB";
    // The zero test must precede the modulo.
    if (nand_page_size == 0 || nand_page_size > nand_block_size ||
        nand_block_size % nand_page_size != 0)
        return "NAND page size must divide the block size";
    if (nand_blocks == 0 || nand_blocks > 65536)
        return "NAND must have 1 to 65536 blocks";
    if (nand_size() > 0x100000000ull)
        return "NAND larger than 4 GiB";
    if (system_sectors.size() > 65536)
        return "more than 65536 system flash sectors";
    // Sorting a copy by start address lets one pass find overlaps by comparing neighbours, and
    // keeps the caller's order.
    std::vector<std::pair<unsigned, unsigned>> sorted = system_sectors;
    std::sort(sorted.begin(), sorted.end());
    unsigned long long total = 0;
    unsigned long long previousEnd = 0;
    for (const auto& sector : sorted)
    {
        unsigned long long end = static_cast<unsigned long long>(sector.first) + sector.second;
        if (sector.second == 0 || end > 0x100000000ull)
            return "system flash sector of size 0 or past 4 GiB";
        // Sectors may touch: one ending at 0x14000 and one starting there pass.
        if (sector.first < previousEnd)
            return "system flash sectors overlap";
        previousEnd = end;
        total += sector.second;
    }
    if (total > (256u << 20))
        return "system flash sectors larger than 256 MiB in all";
    if (max_read == 0 || max_read > 40000 || max_write == 0 || max_write > 40000)
        return "read and write limits must be 1 to 40000 bytes";
    return std::string();
}
