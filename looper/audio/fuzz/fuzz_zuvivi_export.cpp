// Zuvivi's export: the song stream as a mass-storage pedal sends it. The
// first input byte picks a mono or stereo pedal; the rest is the song, cut
// into the blocks the transfer asks for and converted to 48 kHz WAV data.
#include "FuzzHarness.h"

#include "audio/CSongConverter.h"
#include "audio/WaveHeader.h"
#include "transfer/TransferPlan.h"

#include <algorithm>

std::vector<SFuzzSeed> fuzz_seeds()
{
    std::string mono(1, '\0'), stereo(1, '\1');
    for (int i = 0; i < 2048 * 3; ++i)
        mono += char((i * 7) & 0xFF);
    for (int i = 0; i < 4096 * 2 + 300; ++i)
        stereo += char((i * 13) & 0xFF);
    return {{"mono_three_pages", mono},
            {"stereo_part_page", stereo},
            {"one_sample", std::string("\0\x01\x02\x03", 4)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool stereo = data[0] & 1;
    const uint32_t page = stereo ? 4096 : 2048;
    const uint32_t songLength = uint32_t(std::min<size_t>(size - 1, UINT32_MAX));
    CSongConverter converter;
    converter.set_export(stereo);
    size_t offset = 0;
    uint64_t dataSize = 0;
    for (const SExportBlock& block : plan_export(songLength, page))
    {
        FUZZ_CHECK(block.convertBytes <= block.transferBytes);
        // What the pedal sent for this block: the song, then padding to the
        // block's whole pages (the converter may read to a page's end).
        std::vector<uint8_t> in(block.transferBytes, 0);
        const size_t take = std::min<size_t>(block.convertBytes, size - 1 - offset);
        std::copy(data + 1 + offset, data + 1 + offset + take, in.begin());
        std::vector<uint8_t> out(CSongConverter::output_capacity(block.convertBytes));
        const size_t written =
            converter.ConvertFromPedal(in.data(), block.convertBytes, out.data(), block.position);
        FUZZ_CHECK(written <= out.size());
        FUZZ_CHECK(written % (stereo ? 6 : 3) == 0);
        dataSize += written;
        offset += block.convertBytes;
    }
    make_export_header(stereo ? 2 : 1, uint32_t(std::min<uint64_t>(dataSize, UINT32_MAX)));
    return 0;
}
