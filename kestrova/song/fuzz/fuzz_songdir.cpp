// The song directory as the store decodes it from a pedal's NAND. The input
// is laid onto a NAND image in memory as records, and every slot of the
// model reads its directory from the image through the store's own
// decoding (the slot's reads go to the image instead of a pedal), then
// answers what the window asks of it. No pedal and no link per input.
//
// Input: one byte choosing the model (bit 0 clear: PULSE TRACK, current
// layout, 30 slots; set: ORBIT DUO, old layout, 1 slot) and, in bits 1-7, a
// directory page every slot is hinted at (0: none, else page + 1), then
// records of
//   target (bit 7: system flash, which a load never reads, so such a record
//   is skipped; else the info block of slot target), page, length (2 bytes,
//   little-endian, at most a page), bytes.
#include "FuzzHarness.h"

#include "device/ModelInfo.h"
#include "song/CLooperSongFile.h"
#include "song/CLooperSongOld.h"

#include <QLoggingCategory>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>

namespace
{
// Bytes written at NAND addresses, in order; everything else reads erased.
struct SNandImage
{
    struct SWrite
    {
        unsigned int address;
        const uint8_t* bytes;
        unsigned int length;
    };
    std::vector<SWrite> writes;

    bool read(unsigned int address, unsigned char* buffer, unsigned int length) const
    {
        std::memset(buffer, 0xFF, length);
        const unsigned long long end = static_cast<unsigned long long>(address) + length;
        for (const SWrite& w : writes)
        {
            const unsigned long long from = std::max<unsigned long long>(address, w.address);
            const unsigned long long to = std::min<unsigned long long>(
                end, static_cast<unsigned long long>(w.address) + w.length);
            if (from < to)
                std::memcpy(buffer + (from - address), w.bytes + (from - w.address), to - from);
        }
        return true;
    }
};

struct SRig
{
    explicit SRig(unsigned int modelId) : model(get_model_info(modelId))
    {
        const SNandFlashConfig& c = *model->nand_config;
        for (unsigned int i = 0; i < model->song_count; ++i)
        {
            if (model->song_format == SONG_FORMAT_FILE)
                songs.emplace_back(new CLooperSongFile);
            else
                songs.emplace_back(new CLooperSongOld);
            songs.back()->set_nand_block(c.info_block_start + i, c, nullptr);
            songs.back()->set_nand_reader(
                [this](unsigned int address, unsigned char* buffer, unsigned int length)
                { return image.read(address, buffer, length); });
        }
    }

    const SModelInfo* model;
    SNandImage image;
    std::vector<std::unique_ptr<CLooperSongBase>> songs;
};

SRig& rig(bool old)
{
    // The store's traces would cost more than the decoding.
    static const bool quiet =
        (QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")), true);
    (void)quiet;
    static SRig current(10002);
    static SRig older(10006);
    return old ? older : current;
}

std::string record(unsigned char target, unsigned char page, const std::string& bytes)
{
    std::string r;
    r += char(target);
    r += char(page);
    r += char(bytes.size() & 0xFF);
    r += char(bytes.size() >> 8);
    return r + bytes;
}

// An "HD" page of the current layout naming chain, frames long.
std::string info_page(const SNandFlashConfig& c, std::vector<unsigned short> chain,
                      unsigned int frames)
{
    std::string p(9 + 2 * c.max_song_blocks, '\xFF');
    p[0] = 'H';
    p[1] = 'D';
    for (int i = 0; i < 4; ++i)
        p[3 + i] = char(frames >> (8 * i));
    for (size_t i = 0; i < chain.size(); ++i)
    {
        p[7 + 2 * i] = char(chain[i] & 0xFF);
        p[8 + 2 * i] = char(chain[i] >> 8);
    }
    unsigned int sum = 0;
    for (unsigned int i = 2; i < 7 + 2 * c.max_song_blocks; ++i)
        sum += (unsigned char)p[i];
    p[7 + 2 * c.max_song_blocks] = char(sum & 0xFF);
    p[8 + 2 * c.max_song_blocks] = char((sum >> 8) & 0xFF);
    return p;
}

// A 2624-byte record of the old layout.
std::string old_record(std::vector<unsigned short> chain, unsigned short block, unsigned char page)
{
    std::string r(2624, '\xFF');
    r.replace(0, 7, std::string("looper", 7));
    r.replace(2616, 7, std::string("looper", 7));
    r[8] = 1; // valid
    r[10] = r[11] = 0;
    r[12] = char(block & 0xFF);
    r[13] = char(block >> 8);
    r[14] = char(page);
    r[15] = 0; // frame
    for (size_t i = 0; i < chain.size(); ++i)
    {
        r[16 + 2 * i] = char(chain[i] & 0xFF);
        r[17 + 2 * i] = char(chain[i] >> 8);
    }
    return r;
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    const SNandFlashConfig& c = g_sNand_256K_1970_BLOCKS;
    return {
        {"current_one_song", std::string(1, '\0') + record(2, 0, info_page(c, {7}, 3))},
        {"current_hinted", std::string(1, '\x04') + record(0, 0, info_page(c, {5}, 1)) +
                               record(0, 1, info_page(c, {5, 6}, 500)) +
                               record(0, 2, info_page(c, {5, 6, 9}, 700)) +
                               record(3, 1, info_page(c, {1}, 2))},
        // Pages 0-4, an erased page, then page 32 where a torn write left
        // it; the hint names page 4, the plain search finds page 32.
        {"current_torn_after_hint",
         std::string(1, '\x0A') + record(0, 0, info_page(c, {5}, 1)) +
             record(0, 1, info_page(c, {5}, 2)) + record(0, 2, info_page(c, {5}, 3)) +
             record(0, 3, info_page(c, {5}, 4)) + record(0, 4, info_page(c, {5}, 5)) +
             record(0, 32, info_page(c, {5, 6}, 600))},
        {"current_rolled_over", std::string(1, '\0') + record(0, 0, info_page(c, {5}, 1)) +
                                    record(0, 1, info_page(c, {5, 6, 9}, 700)) +
                                    record(29, 63, info_page(c, {1}, 2))},
        {"current_bad_sum", std::string(1, '\0') + record(4, 0, "HD\xFF\x01\x00\x00\x00\x07\x00")},
        {"old_one_song", std::string(1, '\x01') + record(0, 2, old_record({3}, 0, 1)) +
                             record(0x80, 0, std::string(2, '\0'))},
        {"old_chain_too_far", std::string(1, '\x01') + record(0, 62, old_record({2999, 1}, 1, 0))},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SRig& r = rig(data[0] & 1);
    const SNandFlashConfig& c = *r.model->nand_config;
    r.image.writes.clear();

    size_t at = 1;
    while (at + 4 <= size)
    {
        const unsigned char target = data[at];
        const unsigned int page = data[at + 1] % c.pages_per_block;
        unsigned int length = data[at + 2] | (unsigned(data[at + 3]) << 8);
        at += 4;
        length = static_cast<unsigned int>(std::min<size_t>({length, c.page_size, size - at}));
        if (!(target & 0x80))
        {
            const unsigned int slot = target % r.model->song_count;
            r.image.writes.push_back(
                {(c.info_block_start + slot) * c.block_size + page * c.page_size + c.base_address,
                 data + at, length});
        }
        at += length;
    }

    const unsigned long long largest =
        static_cast<unsigned long long>(c.max_song_blocks) * c.pages_per_block * c.page_data_size;
    // The hint must not change what a load finds, whatever order the
    // slot's pages were written in.
    const unsigned int hintPage = data[0] >> 1;
    std::bitset<3000> used;
    std::bitset<3000> table;
    for (const std::unique_ptr<CLooperSongBase>& song : r.songs)
    {
        if (hintPage != 0)
        {
            song->set_page_hint(CLooperSongBase::NO_HINT);
            std::bitset<3000> plainUsed;
            const ELooperActionResult plain = song->load_song_info(plainUsed);
            const bool exists = song->is_file_exist();
            const unsigned int plainLength = song->get_file_length();
            const std::vector<unsigned short> plainChain = song->used_chain();
            song->set_page_hint(song->page_address(song->get_info_block(), hintPage - 1));
            const ELooperActionResult hinted = song->load_song_info(used);
            FUZZ_CHECK(hinted == plain);
            FUZZ_CHECK(song->is_file_exist() == exists);
            FUZZ_CHECK(song->get_file_length() == plainLength);
            FUZZ_CHECK(song->used_chain() == plainChain);
            song->set_page_hint(CLooperSongBase::NO_HINT);
            if (hinted != ACTION_OK || !song->is_file_exist())
                continue;
        }
        else if (song->load_song_info(used) != ACTION_OK || !song->is_file_exist())
            continue;
        const unsigned int length = song->get_file_length();
        FUZZ_CHECK(length <= largest);
        FUZZ_CHECK(song->get_block_used() <= c.max_song_blocks);
        // Every block the slot names is one the store keeps from new songs.
        song->get_block_status_table(table);
        FUZZ_CHECK((table & ~used).none());
        // Short songs are read whole: the chain walk over the NAND.
        if (length <= 16384)
        {
            std::vector<unsigned char> bytes(length);
            FUZZ_CHECK(song->read_file(bytes.data(), length, nullptr) == ACTION_OK);
        }
    }
    return 0;
}
