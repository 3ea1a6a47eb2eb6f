// A firmware pack file as downloaded or picked on disk: validated from its
// bytes, then the whole-pack check the update runs before its first erase
// (every block's layout loads with a flash type the pedal has, its image
// restores, is not empty and fits; no two blocks meet), and the header
// fields the update reads.
#include "FuzzHarness.h"

#include "firmware/CPackCheck.h"
#include "firmware/CPackFile.h"
#include "tools/packtool/CPackBuilder.h"

namespace
{
QByteArray layout(unsigned type, unsigned start, unsigned end, unsigned sector)
{
    return QString::asprintf("[FLASH 1]\nTYPE=%u\nStart Address=0x%X\nEnd Address=0x%X\n"
                             "Sector Size=0x%X\n",
                             type, start, end, sector)
        .toLatin1();
}

// The multiplication spreads neighbouring seeds far apart, and the bytes come from bits 16-23 of
// the state because the low bits of such a generator repeat after short periods.
QByteArray image(int size, unsigned seed)
{
    QByteArray bytes(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

// The length is passed along, so zero bytes inside a pack do not cut the string short.
std::string bytes_of(const QByteArray& a)
{
    return std::string(a.constData(), size_t(a.size()));
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    CPackBuilder one("10002");
    one.add_block(layout(0, 0x4000, 0x14000, 0x4000), image(2000, 1));
    CPackBuilder three("10002");
    three.add_block(layout(0, 0x0, 0x4000, 0x1000), image(300, 2));
    three.add_block(layout(1, 0x20000, 0x60000, 0x20000), QByteArray(5000, '\0'));
    three.add_block(layout(0, 0x8000, 0xC000, 0x2000), image(100, 3));
    CPackBuilder overlap("10002");
    // The two address ranges share 0x8000 to 0xC000.
    overlap.add_block(layout(0, 0x4000, 0xC000, 0x4000), image(9000, 6));
    overlap.add_block(layout(0, 0x8000, 0x10000, 0x4000), image(100, 7));
    CPackBuilder badType("10002");
    // 256 is the first type number that does not fit in 8 bits; cut down to a byte it would pass
    // for type 0.
    badType.add_block(layout(256, 0x4000, 0x8000, 0x4000), image(100, 8));
    CPackBuilder tooBig("10001");
    // 8000 bytes of image against a range of 0x1000 = 4096 bytes.
    tooBig.add_block(layout(0, 0x4000, 0x5000, 0x1000), image(8000, 4));
    CPackBuilder lies("10002");
    lies.add_block(layout(0, 0x4000, 0x8000, 0x4000), image(500, 5));
    // The block declares 2147483647 unpacked bytes while its image has 500, so the declared length
    // cannot be relied on for the restore.
    lies.set_declared_unpacked(0, 0x7FFFFFFF);
    return {{"one_block.dat", bytes_of(one.build())},
            {"three_blocks.dat", bytes_of(three.build())},
            {"image_larger_than_layout.dat", bytes_of(tooBig.build())},
            {"declared_length_lies.dat", bytes_of(lies.build())},
            {"blocks_overlap.dat", bytes_of(overlap.build())},
            {"flash_type_256.dat", bytes_of(badType.build())},
            {"not_a_pack.dat", "not a pack at all"}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPackFile pack;
    if (!pack.open_bytes(QByteArray(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    // The results of these two calls are dropped; they run so that a bad memory access on odd
    // header fields or on the full input range comes to light.
    pack.get_file_product_ID();
    pack.GetChecksum(0, int(size));
    FUZZ_CHECK(pack.data_number() <= PackFormat::kMaxDataBlocks);
    std::vector<CPackCheck::SBlock> sound;
    for (unsigned i = 0; i < pack.data_number(); ++i)
    {
        FUZZ_CHECK(pack.data_head(i) != nullptr);
        CPackCheck::SBlock block = CPackCheck::check_block(pack, i);
        // A block that fails its check is an ordinary outcome for arbitrary input. It is left out,
        // and the remaining blocks are still checked.
        if (block.result != CPackCheck::CHECK_OK)
            continue;
        // An accepted image is never empty and never larger than its layout, which is why at least
        // one sector and at most all of them are to be erased.
        FUZZ_CHECK(block.image_size > 0 && block.image_size <= block.layout.m_nTotalSize);
        FUZZ_CHECK(block.erase_count() >= 1 &&
                   block.erase_count() <= block.layout.m_vecSector.size());
        sound.push_back(std::move(block));
    }
    // Blocks that meet are legitimate input here, so the answer is not checked. The list may be
    // empty or hold a single block.
    CPackCheck::check_overlaps(sound);
    // The index one past the last block must give null; for a pack without blocks that is index 0.
    FUZZ_CHECK(pack.data_head(pack.data_number()) == nullptr);
    return 0;
}
