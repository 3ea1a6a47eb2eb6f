/*
 * Decides whether the blocks of a pack can be written to flash, without touching the device.
 * check_layout() loads a block's layout text, check_block() builds on it by restoring the image
 * and comparing sizes, and check_overlaps() compares blocks that passed with one another. An
 * SBlock carries the layout and image size from step to step, and its result keeps the first
 * failure.
 */
#include "firmware/CPackCheck.h"

#include "device/CUSBConnect.h"
#include "firmware/CPackFile.h"

#include <QCoreApplication>

namespace
{
// Half-open, and 64 bits wide so that an end just past the 32-bit space does not wrap: start
// 0xFFFFF000 with size 0x1000 ends at 0x100000000.
struct SRange
{
    uint32_t type;
    uint64_t begin;
    uint64_t end; // first byte after the range
};

// Everything a block touches: the sectors it erases and the bytes it writes.
std::vector<SRange> touched(const CPackCheck::SBlock& block)
{
    std::vector<SRange> ranges;
    const std::vector<SFlashSector>& sectors = block.layout.m_vecSector;
    // Depends on image_size, so the block must have been through check_block(). The loop also
    // stops at the end of the sector list, should the count be larger.
    const unsigned count = block.erase_count();
    for (unsigned j = 0; j < count && j < sectors.size(); ++j)
        ranges.push_back(SRange{sectors[j].type, sectors[j].start_address,
                                uint64_t(sectors[j].start_address) + sectors[j].size});
    // The image is taken as one run from the first sector's address. It is a range of its own, so
    // a clash is found even where the written bytes lie outside the counted sectors.
    if (!sectors.empty())
        ranges.push_back(SRange{sectors.front().type, sectors.front().start_address,
                                uint64_t(sectors.front().start_address) + block.image_size});
    return ranges;
}
} // namespace

CPackCheck::SBlock CPackCheck::check_layout(CPackFile& pack, unsigned index)
{
    SBlock block;
    block.index = index;
    unsigned size = 0;
    // The pack's own reason is the one to show.
    pack.m_strError.clear();
    // Null comes without a reason when the index is past the pack's last block. The error was
    // cleared above, so the fallback text is then used instead of a stale message.
    const unsigned char* text = pack.get_file_config(index, size);
    // Without its own text a block would silently take over the layout of
    // the block handled before it.
    if (!text)
    {
        block.result = CHECK_NO_CONFIG;
        block.error =
            pack.m_strError.isEmpty()
                ? QCoreApplication::translate("CPackCheck", "Data%1 layout cannot be read")
                      .arg(index + 1)
                : pack.m_strError;
        return block;
    }
    // Copied out of the pack's shared buffer, which the later restoration of the image overwrites.
    const QByteArray layoutText(reinterpret_cast<const char*>(text), int(size));
    if (!block.layout.load_flash_config_text(layoutText))
    {
        block.result = CHECK_LAYOUT;
        block.error = block.layout.m_strError;
        return block;
    }
    if (block.layout.m_vecSector.empty())
    {
        block.result = CHECK_NO_SECTOR;
        block.error = QCoreApplication::translate("CPackCheck", "Data%1 layout has no FLASH group")
                          .arg(index + 1);
        return block;
    }
    // The whole number decides: the packets carry the type in one byte, so
    // 256 would reach the pedal as 0 (its boot flash).
    const uint32_t type = block.layout.m_vecSector.front().type;
    if (type != FLASH_TYPE_SYSTEM && type != FLASH_TYPE_NAND)
    {
        block.result = CHECK_TYPE;
        block.error =
            QCoreApplication::translate("CPackCheck", "Data%1 flash type %2 is not supported")
                .arg(index + 1)
                .arg(type);
    }
    return block;
}

CPackCheck::SBlock CPackCheck::check_block(CPackFile& pack, unsigned index)
{
    SBlock block = check_layout(pack, index);
    if (block.result != CHECK_OK)
        return block;
    unsigned size = 0;
    if (!pack.get_file_data(index, size))
    {
        // The error text stays empty here; a reason given by get_file_data() remains in the pack's
        // m_strError.
        block.result = CHECK_RESTORE;
        return block;
    }
    // This is the length the image really unpacked to, not the one its header declares, and
    // erase_count() relies on it.
    block.image_size = size;
    if (size == 0)
    {
        // Its sector would be erased and nothing written back.
        block.result = CHECK_EMPTY;
        block.error =
            QCoreApplication::translate("CPackCheck", "Data%1 image is empty").arg(index + 1);
    }
    else if (size > block.layout.m_nTotalSize)
    {
        // An image that exactly fills the layout still fits.
        block.result = CHECK_SPACE;
        block.error = QCoreApplication::translate("CPackCheck", "Space not enough !");
    }
    return block;
}

CPackCheck::SBlock CPackCheck::check_overlaps(const std::vector<SBlock>& blocks)
{
    SBlock verdict;
    for (size_t a = 0; a < blocks.size(); ++a)
    {
        const std::vector<SRange> first = touched(blocks[a]);
        // Starts after a, so each pair is compared once and a block never meets itself; its own
        // erased and written ranges normally overlap.
        for (size_t b = a + 1; b < blocks.size(); ++b)
        {
            for (const SRange& x : first)
                for (const SRange& y : touched(blocks[b]))
                {
                    // Equal addresses in different flash types do not clash. Ranges that merely
                    // touch do not either: 0x0 to 0x1000 and 0x1000 to 0x2000 share no byte.
                    if (x.type != y.type || x.end <= y.begin || y.end <= x.begin)
                        continue;
                    // The list may be in any order, so the message sorts the numbers: indexes 4
                    // and 1 are shown as Data2 and Data5.
                    const unsigned lo = std::min(blocks[a].index, blocks[b].index);
                    const unsigned hi = std::max(blocks[a].index, blocks[b].index);
                    verdict.index = lo;
                    verdict.result = CHECK_OVERLAP;
                    verdict.error = QCoreApplication::translate(
                                        "CPackCheck", "Data%1 and Data%2 overlap in flash")
                                        .arg(lo + 1)
                                        .arg(hi + 1);
                    return verdict;
                }
        }
    }
    return verdict;
}
