// One erasable sector of a flash layout: the flash it lies in, where it
// starts and how large it is. Plain value; any thread.
#pragma once

#include <cstdint>

struct SFlashSector
{
    uint32_t type;          // EFlashType number of the group it belongs to
    uint32_t start_address; // first address of the sector
    uint32_t size;          // sector size of its group

    bool operator==(const SFlashSector& other) const
    {
        return type == other.type && start_address == other.start_address && size == other.size;
    }
};
