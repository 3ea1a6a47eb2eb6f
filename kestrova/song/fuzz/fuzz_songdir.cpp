// The song directory as the store reads it from a pedal's NAND. The input
// is laid onto a virtual pedal's flash as records, then the store loads the
// song list over the real link and everything the window asks of it is
// asked. Slow per input (every directory page is a round trip to the
// pedal's thread), so a run makes far fewer executions than the others.
//
// Input: one byte choosing the pedal (even: PULSE TRACK, current layout,
// 30 slots; odd: ORBIT DUO, old layout, 1 slot), then records of
//   target (bit 7: system flash flag sector, else the info block of slot
//   target), page, length (2 bytes, little-endian, at most a page), bytes.
#include "FuzzHarness.h"

#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "song/CLooperSongData.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <bitset>
#include <memory>

namespace
{
const unsigned int kFlagAddress = 0x10000;

struct SRig
{
    explicit SRig(unsigned int modelId)
        : model(get_model_info(modelId)), pedal(SVirtualPedalConfig::for_model(modelId)),
          store(&conn)
    {
        // The store's traces would cost more than the parsing.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        CMidiBackend::set_instance(&sys);
        sys.plug(&pedal);
        conn.open(0);
        store.set_random_source([] { return 12345u; });
    }

    const SModelInfo* model;
    CVirtualMidiSystem sys;
    CVirtualPedal pedal;
    CUSBConnect conn;
    CLooperSongData store;
};

SRig& rig(bool old)
{
    static int argc = 1;
    static char name[] = "fuzz_songdir";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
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
    for (unsigned int slot = 0; slot < r.model->song_count; ++slot)
        r.pedal.erase_nand_block((c.info_block_start + slot) * c.block_size);
    for (unsigned int a = kFlagAddress; a < kFlagAddress + 0x8000; a += 2048)
        r.pedal.erase_system_sector(a);

    size_t at = 1;
    while (at + 4 <= size)
    {
        const unsigned char target = data[at];
        const unsigned int page = data[at + 1] % c.pages_per_block;
        unsigned int length = data[at + 2] | (unsigned(data[at + 3]) << 8);
        at += 4;
        length = std::min<size_t>({length, c.page_size, size - at});
        if (target & 0x80)
            r.pedal.write_system_raw(kFlagAddress + (target & 0x0F) * 2048, data + at, length);
        else
        {
            const unsigned int slot = target % r.model->song_count;
            r.pedal.write_nand_raw((c.info_block_start + slot) * c.block_size + page * c.page_size,
                                   data + at, length);
        }
        at += length;
    }

    FUZZ_CHECK(r.conn.is_in_update_mode());
    r.store.load_song_info();
    const unsigned int count = r.store.get_song_count();
    FUZZ_CHECK(count == 0 || count == r.model->song_count);
    std::bitset<3000> table;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (!r.store.is_file_exist(i))
            continue;
        r.store.get_name(i);
        r.store.get_file_block_status_table(i, table);
        // Short songs are read whole: the chain walk over the NAND.
        const unsigned int length = r.store.get_file_length(i);
        if (length > 0 && length <= 16384)
        {
            std::vector<unsigned char> song(length);
            r.store.read_file(i, song.data(), length, nullptr);
        }
    }
    if (r.store.is_load_complete())
    {
        std::vector<unsigned short> blocks;
        r.store.apply_space(c.pages_per_block * c.page_data_size * 2, blocks);
    }
    return 0;
}
