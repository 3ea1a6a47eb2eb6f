// The two flashes of the virtual pedal.
//
// NAND: nand_blocks blocks of nand_block_size bytes, kept sparse (a block
// that is wholly erased holds no storage), so a half-gigabyte NAND costs only
// the blocks in use. System flash: a map of erase sectors; the 16-byte
// device-information record at 0x2180 reads as configured unless a sector
// covers it (the sector then starts out holding the record).
//
// Flash rules: erase sets a whole erase unit to 0xFF and must name its first
// address; programming ANDs the new bytes into the old ones, and every
// programmed byte that was not 0xFF before counts as a violation.
//
// Not thread-safe: CVirtualPedal guards it with one lock per command.
// Failure: false (nothing changed) for ranges outside the flash, erases not
// at a unit start, writes outside the system flash's sectors.
#pragma once

#include "virtual_pedal/SVirtualPedalConfig.h"

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class CVirtualFlash
{
public:
    enum EType
    {
        TYPE_SYSTEM = 0,
        TYPE_NAND = 1
    };

    explicit CVirtualFlash(const SVirtualPedalConfig& config);

    // Host-side operations with flash rules.
    bool read(unsigned type, unsigned addr, unsigned char* out, unsigned len) const;
    bool program(unsigned type, unsigned addr, const unsigned char* data, unsigned len);
    bool erase(unsigned type, unsigned addr);
    bool sum(unsigned type, unsigned addr, unsigned len, uint16_t& out) const;

    // Test access, no flash rules.
    bool set_raw(unsigned type, unsigned addr, const unsigned char* data, unsigned len);
    void erase_nand_block_at(unsigned addr);

    unsigned long long violations() const { return m_violations; }
    unsigned first_violation() const { return m_firstViolation; }
    unsigned blocks_in_use() const;
    unsigned long long nand_size() const;

    // Sectors in address order: (start, size).
    std::vector<std::pair<unsigned, unsigned>> sectors() const;

    // Flash contents only (the config travels separately).
    void save(std::ostream& out) const;
    // Reads what save wrote for a flash of this geometry; false on any size
    // or order that does not fit, leaving this object unchanged.
    bool load(std::istream& in, std::string& error);

private:
    struct SSector
    {
        unsigned size;
        std::vector<unsigned char> data;
    };

    bool nand_range(unsigned addr, unsigned len) const;
    const SSector* sector_at(unsigned addr, unsigned& start) const;
    SSector* sector_at(unsigned addr, unsigned& start)
    {
        return const_cast<SSector*>(
            static_cast<const CVirtualFlash*>(this)->sector_at(addr, start));
    }
    bool system_writable(unsigned addr, unsigned len) const;
    template <typename F> void for_nand_blocks(unsigned addr, unsigned len, F f) const;

    unsigned m_blockSize;
    unsigned m_blocks;
    std::vector<std::vector<unsigned char>> m_nand; // empty = erased
    std::map<unsigned, SSector> m_system;           // key: sector start
    unsigned char m_info[16];
    unsigned long long m_violations = 0;
    unsigned m_firstViolation = 0xFFFFFFFF;
};
