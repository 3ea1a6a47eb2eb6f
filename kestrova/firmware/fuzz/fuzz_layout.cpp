// A flash layout text as a pack carries it: loaded into sectors, then asked
// how many sectors hold a few image sizes.
#include "FuzzHarness.h"

#include "firmware/CFlashConfig.h"

#include <algorithm>

// The seeds reach both ordinary layouts and the edges: a gap between groups, a sector size of 0,
// and a 1-byte sector size over almost 4 GiB, which asks for far more sectors than a layout should
// hold. Others vary the INI syntax with escapes, repeated sections, quotes and line ends.
std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"one_group.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x4000\nEnd Address=0x14000\n"
                          "Sector Size=0x4000\n"},
        {"two_groups.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x4000\n"
                           "Sector Size=0x1000 ; boot\n[FLASH 2]\nTYPE=0\n"
                           "Start Address=0x4000\nEnd Address=0x20000\nSector Size=0x4000\n"},
        {"gap.ini", "[FLASH 1]\nTYPE=0\nStart Address=0x0\nEnd Address=0x1000\n"
                    "Sector Size=0x1000\n[FLASH 2]\nTYPE=0\nStart Address=0x8000\n"
                    "End Address=0x9000\nSector Size=0x1000\n"},
        {"zero_sector.ini", "[FLASH 1]\nTYPE=1\nStart Address=0\nEnd Address=100\n"
                            "Sector Size=0\n"},
        {"many_sectors.ini", "[FLASH 1]\nTYPE=0\nStart Address=0\nEnd Address=0xFFFFFFFF\n"
                             "Sector Size=1\n"},
        {"no_groups.ini", "[Other]\nkey=value\n"},
        {"crlf_escaped_names.ini", "\xEF\xBB\xBF; made by hand\r\n[FLASH%201]\r\nTYPE = +0\r\n"
                                   "Start%20Address=0X4000 ; boot\r\nEnd%U0020Address=32768\r\n"
                                   "Sector Size=4096\r\n"},
        {"repeated_keys.ini", "[FLASH 2]\nTYPE=0\nStart Address=0x8000\nEnd Address=0xC000\n"
                              "[FLASH 1]\nTYPE=0\nStart Address=0x4000\nEnd Address=0x8000\n"
                              "Sector Size=0x10\n[FLASH 2]\nSector Size=0x2000\n"
                              "[FLASH 1]\nSector Size=0x1000\n"},
        {"quoted.ini", "[FLASH 1]\nTYPE=\"1\"\nStart Address=0x4000\\\n\nEnd Address=0x8000\n"
                       "Sector Size=0x1000\n"},
        {"variant.ini", "[FLASH 1]\nTYPE=@Variant(AAAAAwAAAAE)\nStart Address=@ByteArray(1)\n"
                        "End Address=1,2\nSector Size=0x1000\xA0\n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    CFlashConfig layout;
    // Refusing a text is a valid outcome; the rules below apply to accepted layouts.
    if (!layout.load_flash_config_text(text, size))
        return 0;
    FUZZ_CHECK(layout.m_vecSector.size() < CFlashConfig::kMaxSectors);
    // Sector sizes are 32-bit, so their sum is kept in 64 bits; a wrapped sum could fail the
    // comparison with m_nTotalSize for no good reason.
    uint64_t total = 0;
    for (size_t i = 0; i < layout.m_vecSector.size(); ++i)
    {
        const SFlashSector& sector = layout.m_vecSector[i];
        total += sector.size;
        // One flash type, sectors by rising address.
        FUZZ_CHECK(sector.type == layout.m_vecSector[0].type);
        // The rise is strict, so two sectors at one address fail too, while a gap such as 0x1000
        // to 0x8000 is fine.
        FUZZ_CHECK(i == 0 || sector.start_address > layout.m_vecSector[i - 1].start_address);
    }
    // A group's last sector may reach past its end address; the total may not.
    FUZZ_CHECK(total >= layout.m_nTotalSize);
    // The last two sizes sit on the edge: exactly the total and one byte more. If the total were
    // 0xFFFFFFFF, the addition would wrap to 0, which the checks below also accept.
    for (unsigned want : {0u, 1u, 4096u, layout.m_nTotalSize, layout.m_nTotalSize + 1})
    {
        const unsigned n = layout.envaluate_sector_count_to_save_data(want);
        FUZZ_CHECK(n <= layout.m_vecSector.size());
        // Even a wanted size of 0 counts one sector when the layout has any; with the check above,
        // an oversized request stays within the sector count.
        FUZZ_CHECK(layout.m_vecSector.empty() ? n == 0 : n >= 1);
    }
    // The number parser also gets the raw start of the text, at most 64 bytes. Its result is
    // dropped, since any answer is acceptable.
    CFlashConfig::address_number(text, std::min<size_t>(size, 64));
    return 0;
}
