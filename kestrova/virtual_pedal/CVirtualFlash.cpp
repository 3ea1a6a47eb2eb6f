/*
 * Models two flash memories behind one address-and-length interface, with the type argument
 * choosing between NAND and system flash. NAND requests are range-checked and then cut into
 * per-block pieces by for_nand_blocks, while system requests go through sector_at, which maps an
 * address to the erase sector holding it. The constructor fixes the geometry, and load accepts a
 * saved image only if it fits that geometry. An erased NAND block is an empty vector, so code that
 * touches block bytes must handle or fill an empty one first.
 */
#include "virtual_pedal/CVirtualFlash.h"

#include "device/PedalProtocol.h"
#include "virtual_pedal/LeStream.h"

#include <algorithm>
#include <cstring>

namespace
{
// These bounds give 16 default sectors: (0x18000 - 0x10000) / 2048.
constexpr unsigned DEFAULT_SECTOR_START = 0x10000;
constexpr unsigned DEFAULT_SECTOR_END = 0x18000;
constexpr unsigned DEFAULT_SECTOR_SIZE = 2048;

// Ranges are half-open, so neighbours do not overlap: 0x10000 and 0x10800, both of size 0x800, end
// in the test 0x10800 < 0x10800, which is false. The 64-bit parameters keep the end sums of 32-bit
// inputs from wrapping.
bool overlaps(unsigned long long a, unsigned long long aSize, unsigned long long b,
              unsigned long long bSize)
{
    return a < b + bSize && b < a + aSize;
}

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put_le(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
} // namespace

CVirtualFlash::CVirtualFlash(const SVirtualPedalConfig& config)
    : m_blockSize(config.nand_block_size), m_blocks(config.nand_blocks), m_nand(config.nand_blocks)
{
    // Bytes 12 to 15 of the record are not set below and keep this 0xFF.
    std::memset(m_info, 0xFF, sizeof m_info);
    put_le(m_info + 0, config.firmware_version);
    put_le(m_info + 4, config.model_id);
    put_le(m_info + 8, config.aux_word);

    for (const auto& s : config.system_sectors)
        m_system[s.first] = SSector{s.second, std::vector<unsigned char>(s.second, 0xFF)};
    // A default sector is dropped whole if a configured one touches any part of it. A configured
    // sector at 0x10400 of size 0x800 removes the defaults at 0x10000 and 0x10800; the uncovered
    // rest then reads 0xFF and cannot be programmed.
    for (unsigned a = DEFAULT_SECTOR_START; a < DEFAULT_SECTOR_END; a += DEFAULT_SECTOR_SIZE)
    {
        bool taken = false;
        for (const auto& s : config.system_sectors)
            taken = taken || overlaps(a, DEFAULT_SECTOR_SIZE, s.first, s.second);
        if (!taken)
            m_system[a] =
                SSector{DEFAULT_SECTOR_SIZE, std::vector<unsigned char>(DEFAULT_SECTOR_SIZE, 0xFF)};
    }
    // A sector over the information record starts out holding it, as a
    // pedal's flash does before anyone erases that sector.
    for (unsigned i = 0; i < pedal::DEVICE_INFO_SIZE; ++i)
    {
        unsigned start;
        // The lookup is made per byte because a sector may cover just a part of the record.
        SSector* sector = sector_at(pedal::DEVICE_INFO_ADDRESS + i, start);
        if (sector)
            sector->data[pedal::DEVICE_INFO_ADDRESS + i - start] = m_info[i];
    }
}

unsigned long long CVirtualFlash::nand_size() const
{
    return static_cast<unsigned long long>(m_blockSize) * m_blocks;
}

// The sum is taken in 64 bits so that an address near 4 GiB cannot wrap back into range. A zero
// length passes even at the very end of the flash.
bool CVirtualFlash::nand_range(unsigned addr, unsigned len) const
{
    return static_cast<unsigned long long>(addr) + len <= nand_size();
}

// Splits a range at block borders. With 1000-byte blocks, addr 900 and len 300 give f(0, 900, 100,
// 0) and then f(1, 0, 200, 100). Callers check nand_range first, since the block index is not
// checked here.
template <typename F> void CVirtualFlash::for_nand_blocks(unsigned addr, unsigned len, F f) const
{
    // f(block index, offset in block, count, offset in the caller's range)
    unsigned done = 0;
    while (done < len)
    {
        unsigned long long pos = static_cast<unsigned long long>(addr) + done;
        unsigned block = static_cast<unsigned>(pos / m_blockSize);
        unsigned offset = static_cast<unsigned>(pos % m_blockSize);
        unsigned count = std::min(len - done, m_blockSize - offset);
        f(block, offset, count, done);
        done += count;
    }
}

// Returns the sector containing addr and sets start to its first address, or returns nullptr and
// leaves start untouched.
const CVirtualFlash::SSector* CVirtualFlash::sector_at(unsigned addr, unsigned& start) const
{
    // upper_bound finds the first sector starting after addr, so the one before it is the only
    // candidate. For 0x107FF with sectors at 0x10000 and 0x10800 it finds the latter and steps
    // back to 0x10000.
    auto it = m_system.upper_bound(addr);
    if (it == m_system.begin())
        return nullptr;
    --it;
    if (static_cast<unsigned long long>(it->first) + it->second.size <= addr)
        return nullptr;
    start = it->first;
    return &it->second;
}

// True if sectors cover the range without a gap. program relies on this to use sector_at without a
// null check, and to refuse before the first byte changes.
bool CVirtualFlash::system_writable(unsigned addr, unsigned len) const
{
    unsigned long long pos = addr;
    unsigned long long end = static_cast<unsigned long long>(addr) + len;
    if (end > 0x100000000ull)
        return false;
    while (pos < end)
    {
        unsigned start;
        const SSector* sector = sector_at(static_cast<unsigned>(pos), start);
        if (!sector)
            return false;
        // Continues at the sector's end, so the loop runs once per sector rather than once per
        // byte.
        pos = static_cast<unsigned long long>(start) + sector->size;
    }
    return true;
}

// In system flash each address is answered by its sector if there is one, then by the information
// record, and otherwise as 0xFF, so gaps between sectors are readable although they cannot be
// programmed.
bool CVirtualFlash::read(unsigned type, unsigned addr, unsigned char* out, unsigned len) const
{
    if (type == TYPE_NAND)
    {
        if (!nand_range(addr, len))
            return false;
        for_nand_blocks(addr, len,
                        [&](unsigned b, unsigned off, unsigned n, unsigned at)
                        {
                            if (m_nand[b].empty())
                                std::memset(out + at, 0xFF, n);
                            else
                                std::memcpy(out + at, m_nand[b].data() + off, n);
                        });
        return true;
    }
    if (type != TYPE_SYSTEM || static_cast<unsigned long long>(addr) + len > 0x100000000ull)
        return false;
    unsigned done = 0;
    while (done < len)
    {
        unsigned pos = addr + done;
        unsigned start;
        const SSector* sector = sector_at(pos, start);
        if (sector)
        {
            // This stays right for a sector ending at 4 GiB, where start + size wraps to 0: start
            // 0xFFFFF800, size 0x800 and pos 0xFFFFFC00 give 0 - 0xFFFFFC00 = 0x400 bytes left.
            unsigned n = std::min(len - done, start + sector->size - pos);
            std::memcpy(out + done, sector->data.data() + (pos - start), n);
            done += n;
            continue;
        }
        unsigned infoOffset = pos - pedal::DEVICE_INFO_ADDRESS;
        out[done++] = (pos >= pedal::DEVICE_INFO_ADDRESS && infoOffset < pedal::DEVICE_INFO_SIZE)
                          ? m_info[infoOffset]
                          : 0xFF;
    }
    return true;
}

// The range is checked in full before any byte is written, so a refused call has no effect.
// Violations do not make it fail; they are counted and the bytes are still programmed.
bool CVirtualFlash::program(unsigned type, unsigned addr, const unsigned char* data, unsigned len)
{
    auto programBytes =
        [this](unsigned char* dst, const unsigned char* src, unsigned n, unsigned address)
    {
        for (unsigned i = 0; i < n; ++i)
        {
            // The old value alone decides: writing 0xFF over 0xF0 changes nothing but still
            // counts. Only the first such address is kept, without noting which flash it belongs
            // to.
            if (dst[i] != 0xFF)
            {
                if (m_violations++ == 0)
                    m_firstViolation = address + i;
            }
            dst[i] &= src[i];
        }
    };
    if (type == TYPE_NAND)
    {
        if (!nand_range(addr, len))
            return false;
        for_nand_blocks(
            addr, len,
            [&](unsigned b, unsigned off, unsigned n, unsigned at)
            {
                std::vector<unsigned char>& block = m_nand[b];
                if (block.empty())
                {
                    // An empty block is all 0xFF, so programming 0xFF into it would neither change
                    // a byte nor count a violation.
                    const unsigned char* p = data + at;
                    if (std::all_of(p, p + n, [](unsigned char c) { return c == 0xFF; }))
                        return; // nothing to clear; the block stays unallocated
                    block.assign(m_blockSize, 0xFF);
                }
                programBytes(block.data() + off, data + at, n, addr + at);
            });
        return true;
    }
    if (type != TYPE_SYSTEM || !system_writable(addr, len))
        return false;
    unsigned done = 0;
    while (done < len)
    {
        unsigned start;
        SSector* sector = sector_at(addr + done, start);
        unsigned offset = addr + done - start;
        unsigned n = std::min(len - done, sector->size - offset);
        programBytes(sector->data.data() + offset, data + done, n, addr + done);
        done += n;
    }
    return true;
}

// The address must be the exact start of a block or sector. Erasing a sector that covers the
// information record makes those addresses read 0xFF, because the sector hides m_info.
bool CVirtualFlash::erase(unsigned type, unsigned addr)
{
    if (type == TYPE_NAND)
    {
        if (addr % m_blockSize != 0 || addr / m_blockSize >= m_blocks)
            return false;
        // Swapping with an empty vector gives the storage back, where clear() would keep the
        // capacity.
        std::vector<unsigned char>().swap(m_nand[addr / m_blockSize]);
        return true;
    }
    if (type != TYPE_SYSTEM)
        return false;
    auto it = m_system.find(addr);
    if (it == m_system.end())
        return false;
    std::fill(it->second.data.begin(), it->second.data.end(), 0xFF);
    return true;
}

// Adds up the bytes as read would return them and keeps the low 16 bits. An erased stretch of 2048
// bytes gives 255 * 2048 = 0x7F800, so out is 0xF800. Wrapping of the 32-bit total does no harm,
// as 65536 divides 2^32. On failure out is not written.
bool CVirtualFlash::sum(unsigned type, unsigned addr, unsigned len, uint16_t& out) const
{
    unsigned total = 0;
    if (type == TYPE_NAND)
    {
        if (!nand_range(addr, len))
            return false;
        for_nand_blocks(addr, len,
                        [&](unsigned b, unsigned off, unsigned n, unsigned)
                        {
                            if (m_nand[b].empty())
                                total += 0xFFu * n;
                            else
                                for (unsigned i = 0; i < n; ++i)
                                    total += m_nand[b][off + i];
                        });
        out = static_cast<uint16_t>(total);
        return true;
    }
    if (type != TYPE_SYSTEM || static_cast<unsigned long long>(addr) + len > 0x100000000ull)
        return false;
    // Going through read in pieces includes gaps and the information record without a buffer as
    // long as the range. The result of read needs no check because the whole range was tested
    // above.
    unsigned char buf[4096];
    for (unsigned done = 0; done < len;)
    {
        unsigned n = std::min<unsigned>(len - done, sizeof buf);
        read(type, addr + done, buf, n);
        for (unsigned i = 0; i < n; ++i)
            total += buf[i];
        done += n;
    }
    out = static_cast<uint16_t>(total);
    return true;
}

// Overwrites bytes instead of ANDing them and leaves the violation counters alone. Unlike program,
// it can also change the information record where no sector covers it.
bool CVirtualFlash::set_raw(unsigned type, unsigned addr, const unsigned char* data, unsigned len)
{
    if (type == TYPE_NAND)
    {
        if (!nand_range(addr, len))
            return false;
        for_nand_blocks(addr, len,
                        [&](unsigned b, unsigned off, unsigned n, unsigned at)
                        {
                            // The rest of a newly stored block must read as erased. Unlike in
                            // program, a block given just 0xFF bytes is allocated too and counts
                            // in blocks_in_use.
                            if (m_nand[b].empty())
                                m_nand[b].assign(m_blockSize, 0xFF);
                            std::memcpy(m_nand[b].data() + off, data + at, n);
                        });
        return true;
    }
    if (type != TYPE_SYSTEM || static_cast<unsigned long long>(addr) + len > 0x100000000ull)
        return false;
    // Unsigned subtraction checks both ends at once: an address below the record wraps to a huge
    // value and fails the comparison.
    auto inInfo = [](unsigned a)
    { return a - pedal::DEVICE_INFO_ADDRESS < pedal::DEVICE_INFO_SIZE; };
    unsigned start;
    // A separate pass checks every address first, so that a refused range leaves no partial write.
    for (unsigned i = 0; i < len; ++i)
        if (!sector_at(addr + i, start) && !inInfo(addr + i))
            return false;
    for (unsigned i = 0; i < len; ++i)
    {
        SSector* sector = sector_at(addr + i, start);
        if (sector)
            sector->data[addr + i - start] = data[i];
        else
            m_info[addr + i - pedal::DEVICE_INFO_ADDRESS] = data[i];
    }
    return true;
}

// Takes any address inside the block, not just its start, and ignores addresses past the last
// block.
void CVirtualFlash::erase_nand_block_at(unsigned addr)
{
    if (addr / m_blockSize < m_blocks)
        std::vector<unsigned char>().swap(m_nand[addr / m_blockSize]);
}

unsigned CVirtualFlash::blocks_in_use() const
{
    return static_cast<unsigned>(
        std::count_if(m_nand.begin(), m_nand.end(), [](const auto& b) { return !b.empty(); }));
}

std::vector<std::pair<unsigned, unsigned>> CVirtualFlash::sectors() const
{
    std::vector<std::pair<unsigned, unsigned>> list;
    for (const auto& s : m_system)
        list.emplace_back(s.first, s.second.size);
    return list;
}

// Layout: sector count, then start, size and bytes of each sector; the information record; the
// number of stored NAND blocks, then index and bytes of each. Both lists come out in ascending
// order, which load depends on. The violation counters are not saved.
void CVirtualFlash::save(std::ostream& out) const
{
    le::put32(out, static_cast<uint32_t>(m_system.size()));
    for (const auto& s : m_system)
    {
        le::put32(out, s.first);
        le::put32(out, s.second.size);
        out.write(reinterpret_cast<const char*>(s.second.data.data()), s.second.size);
    }
    out.write(reinterpret_cast<const char*>(m_info), sizeof m_info);
    le::put32(out, blocks_in_use());
    for (unsigned b = 0; b < m_blocks; ++b)
    {
        if (m_nand[b].empty())
            continue;
        le::put32(out, b);
        out.write(reinterpret_cast<const char*>(m_nand[b].data()), m_blockSize);
    }
}

bool CVirtualFlash::load(std::istream& in, std::string& error)
{
    // Everything is read into a copy first: a bad file changes nothing.
    uint32_t count = 0;
    if (!le::get32(in, count) || count != m_system.size())
    {
        error = "system flash sector count does not match the config";
        return false;
    }
    std::map<unsigned, SSector> system;
    // The map iterates by start address, the order save used, so both lists can be compared entry
    // by entry. Sizes are checked before a buffer is allocated from them.
    for (const auto& s : m_system)
    {
        uint32_t start = 0, size = 0;
        if (!le::get32(in, start) || !le::get32(in, size) || start != s.first ||
            size != s.second.size)
        {
            error = "system flash sector list does not match the config";
            return false;
        }
        SSector sector{size, std::vector<unsigned char>(size)};
        if (!le::get_bytes(in, sector.data.data(), size))
        {
            error = "file ends inside the system flash";
            return false;
        }
        system[start] = std::move(sector);
    }
    unsigned char info[sizeof m_info];
    uint32_t used = 0;
    if (!le::get_bytes(in, info, sizeof info) || !le::get32(in, used) || used > m_blocks)
    {
        error = "bad NAND block count";
        return false;
    }
    std::vector<std::vector<unsigned char>> nand(m_blocks);
    // Indexes must rise strictly, which also rules out duplicates. Starting at -1 in a signed
    // 64-bit type lets block 0 pass as the first.
    long long previous = -1;
    for (uint32_t i = 0; i < used; ++i)
    {
        uint32_t index = 0;
        if (!le::get32(in, index) || index >= m_blocks || static_cast<long long>(index) <= previous)
        {
            error = "NAND block index out of range or out of order";
            return false;
        }
        previous = index;
        nand[index].resize(m_blockSize);
        if (!le::get_bytes(in, nand[index].data(), m_blockSize))
        {
            error = "file ends inside a NAND block";
            return false;
        }
    }
    // Nothing can be refused from here on. The violation counters keep their values from before
    // the load.
    m_system.swap(system);
    m_nand.swap(nand);
    std::memcpy(m_info, info, sizeof m_info);
    return true;
}
