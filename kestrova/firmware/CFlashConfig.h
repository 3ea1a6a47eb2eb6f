// A flash layout file: INI groups "FLASH 1", "FLASH 2", ... each with TYPE,
// Start Address, End Address and Sector Size, turned into the list of
// erasable sectors they describe.
//
// Short-lived value object; GUI thread (or any single thread). Failure:
// load_flash_config returns false with m_strError set (except for a missing
// file, which leaves it unchanged); the sectors read before the failure stay.
#pragma once

#include "firmware/SFlashSector.h"

#include <QByteArray>
#include <QString>

#include <vector>

class CFlashConfig
{
public:
    // Groups are read up to FLASH 99; a file without FLASH 1 is an empty layout.
    bool load_flash_config(const QString& path);
    // The same from the layout text itself (at most kMaxConfigLength bytes).
    bool load_flash_config_text(const QByteArray& text);

    // Sectors taken from the start of the list that hold size bytes; 0 for an
    // empty list, at least 1 otherwise.
    unsigned envaluate_sector_count_to_save_data(unsigned size) const;

    // Text of an address value: a ";" comment is dropped, "0x" means hex,
    // anything that is not a 32-bit number gives 0.
    static uint32_t address_number(const QString& text);

    // A layout with this many sectors or more is refused.
    static constexpr size_t kMaxSectors = 1u << 20;

    std::vector<SFlashSector> m_vecSector;
    uint32_t m_nTotalSize = 0;
    QString m_strError;

private:
    bool read_groups(const QString& iniPath);
};
