// A flash layout file: INI groups "FLASH 1", "FLASH 2", ... each with TYPE,
// Start Address, End Address and Sector Size, turned into the list of
// erasable sectors they describe.
//
// The text is read by a parser of its own that knows only these groups and
// keys: "[group]" lines, "key=value" lines, ";" comments, LF, CR or CRLF line
// ends, a UTF-8 byte order mark, and %XX / %UXXXX escapes in group and key
// names (as Qt writes "FLASH%201"). Names are matched exactly, case included;
// a key given twice counts with its last value, a group given twice adds its
// keys to the first; every other line is ignored. Values are plain ASCII
// text. What other INI readers would turn into something else is refused
// rather than guessed at: quotes and backslashes anywhere outside a comment,
// and values of the four keys that start with "@" or hold a "," or a byte
// beyond ASCII.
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
    bool load_flash_config_text(const char* text, size_t length);

    // Sectors taken from the start of the list that hold size bytes; 0 for an
    // empty list, at least 1 otherwise.
    unsigned envaluate_sector_count_to_save_data(unsigned size) const;

    // Text of an address value: a ";" comment is dropped, "0x" means hex,
    // anything that is not a 32-bit number gives 0.
    static uint32_t address_number(const char* text, size_t length);
    static uint32_t address_number(const QString& text);

    // A layout with this many sectors or more is refused.
    static constexpr size_t kMaxSectors = 1u << 20;

    std::vector<SFlashSector> m_vecSector;
    uint32_t m_nTotalSize = 0;
    QString m_strError;
};
