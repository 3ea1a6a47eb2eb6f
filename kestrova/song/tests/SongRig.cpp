/*
 * Runs the song store against a virtual pedal and checks what it leaves in the pedal's NAND. The
 * rig wires backend, pedal, connection and store together and can cut and restore the pedal's
 * power. The decoding functions read the NAND image directly instead of asking the store, so a
 * test can compare the two. The make functions build directory records byte by byte in the same
 * two layouts that the decoder reads. A capture object collects the store's debug lines while it
 * lives.
 */
#include "SongRig.h"

#include "device/tests/LoadTolerance.h"
#include "virtual_pedal/CVirtualDevice.h"

#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>
#include <chrono>

// The bytes depend only on seed and position, so a test can build the expected song again, or
// check one byte with song_byte, without keeping the original.
std::vector<unsigned char> make_song(unsigned int seed, unsigned int length)
{
    std::vector<unsigned char> data(length);
    for (unsigned int i = 0; i < length; ++i)
        data[i] = song_byte(seed, i);
    return data;
}

// The order matters: the backend is installed and the pedal plugged in before the connection opens
// port 0, and the store is built on that connection. The thread starts last because it uses the
// pedal and the backend.
SSongRig::SSongRig(unsigned int modelId) : model(get_model_info(modelId))
{
    use_load_tolerant_timeouts();
    conn.set_timeouts(CUSBConnect::default_timeouts());
    CMidiBackend::set_instance(&sys);
    CPrompt::set_instance(&prompt);
    pedal = std::make_unique<CVirtualPedal>(SVirtualPedalConfig::for_model(modelId));
    sys.plug(pedal.get());
    conn.open(0);
    store = std::make_unique<CLooperSongData>(&conn);
    // While the pedal is without power it answers nothing, so every 20 ms this thread delivers an
    // empty SysEx message (F0 F7) in its place, which ends a read that is waiting for a reply.
    m_kicker = std::thread(
        [this]
        {
            const unsigned char junk[2] = {0xF0, 0xF7};
            while (!m_bStop)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Under the lock, so no kick lands after power_on returns
                // (it would end the next read of a powered pedal).
                std::lock_guard<std::mutex> lock(m_kickMutex);
                if (m_bKick && !pedal->is_powered())
                {
                    auto device = sys.device_at(true, 0);
                    if (device)
                        device->deliver(junk, sizeof(junk));
                }
            }
        });
}

SSongRig::~SSongRig()
{
    // The thread is stopped and joined first, since it uses the pedal and the backend. The store
    // goes before the connection it points to, and the global instances are cleared last.
    m_bStop = true;
    m_kicker.join();
    store.reset();
    conn.close();
    sys.unplug(pedal.get());
    CPrompt::set_instance(nullptr);
    CMidiBackend::set_instance(nullptr);
}

// The store keeps pointing to the same connection object, so it stays usable, but nothing here
// reloads its song list.
bool SSongRig::reopen()
{
    conn.close();
    return conn.open(0);
}

void SSongRig::power_cut_after(unsigned int n)
{
    // Kicks are allowed before the cut is armed, so they can start as soon as the power goes;
    // until then the thread sees a powered pedal and sends nothing.
    m_bKick = true;
    pedal->power_cut_after(n);
}

void SSongRig::power_on()
{
    {
        // Taking the lock waits for a kick that is being delivered to finish; only then does the
        // power come back.
        std::lock_guard<std::mutex> lock(m_kickMutex);
        m_bKick = false;
    }
    pedal->restore_power();
}

unsigned int nand_address(const SNandFlashConfig& cfg, unsigned int block, unsigned int page)
{
    // Pages lie page_size apart, while song lengths are counted in page_data_size, the part of a
    // page that holds audio.
    return block * cfg.block_size + page * cfg.page_size + cfg.base_address;
}

static bool all_ff(const std::vector<unsigned char>& v)
{
    for (unsigned char b : v)
        if (b != 0xFF)
            return false;
    return true;
}

static unsigned int le16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

// Entries up to the first 0xFFFF; anything but 0xFFFF after it breaks the layout.
static void read_chain(const unsigned char* p, unsigned int entries, SNandSlot& s)
{
    // The entries 5, 0xFFFF, 7 give the chain {5} and an error naming entry 2.
    bool ended = false;
    for (unsigned int i = 0; i < entries; ++i)
    {
        const unsigned int e = le16(p + 2 * i);
        if (e == 0xFFFF)
            ended = true;
        else if (ended)
            s.error = QString("chain entry %1 after the end").arg(i);
        else
            s.chain.push_back(static_cast<unsigned short>(e));
    }
}

// An error does not stop the decoding unless no information page is found, so the other fields are
// still filled in; a later error replaces the text of an earlier one.
SNandSlot decode_slot(const CVirtualPedal& pedal, const SModelInfo& model, unsigned int slot)
{
    const SNandFlashConfig& c = *model.nand_config;
    const unsigned int block = c.info_block_start + slot;
    const unsigned int perBlock = c.pages_per_block * c.page_data_size;
    SNandSlot s;
    auto page = [&](unsigned int p, unsigned int len)
    { return pedal.read_nand(nand_address(c, block, p), len); };
    if (model.song_format == SONG_FORMAT_FILE)
    {
        // Two marker bytes, one reserved, four for the frame count, two for each chain entry and
        // two for the checksum: with max_song_blocks 3 that makes 15.
        const unsigned int size = 9 + 2 * c.max_song_blocks;
        const std::vector<unsigned char> first = page(0, 2);
        if (first[0] == 0xFF && first[1] == 0xFF)
            return s;
        // The scan runs through all pages, so the highest page with the marker wins as the current
        // one.
        for (unsigned int p = 0; p < c.pages_per_block; ++p)
        {
            const std::vector<unsigned char> head = page(p, 2);
            if (head[0] == 'H' && head[1] == 'D')
                s.page = static_cast<int>(p);
        }
        for (unsigned int p = s.page + 1; p < c.pages_per_block; ++p)
            if (!all_ff(page(p, c.page_size)))
                s.error = QString("page %1 above the valid one is not erased").arg(p);
        if (s.page < 0)
        {
            s.error = "no information page";
            return s;
        }
        const std::vector<unsigned char> info = page(s.page, c.page_size);
        // The sum leaves out the marker and the checksum itself and is compared in its low 16
        // bits.
        unsigned int sum = 0;
        for (unsigned int i = 2; i < size - 2; ++i)
            sum += info[i];
        if ((sum & 0xFFFF) != le16(&info[size - 2]))
            s.error = "checksum";
        if (info[2] != 0xFF)
            s.error = "reserved byte";
        if (!std::all_of(info.begin() + size, info.end(),
                         [](unsigned char b) { return b == 0xFF; }))
            s.error = "bytes after the information page";
        const unsigned int frames = info[3] | (info[4] << 8) | (info[5] << 16) | (info[6] << 24);
        s.length = frames * c.frame_size;
        read_chain(&info[7], c.max_song_blocks, s);
        // Rounds up to whole blocks: with 100 bytes per block, a length of 100 uses 1 block, 101
        // uses 2 and 0 uses none.
        s.used = (s.length + perBlock - 1) / perBlock;
        s.empty = s.length == 0;
        return s;
    }

    // Old layout: the highest even page from the top down to 2 starting "lo", else 0.
    s.page = 0;
    for (int p = static_cast<int>(c.pages_per_block) - 2; p >= 2; p -= 2)
    {
        const std::vector<unsigned char> head = page(p, 2);
        if (head[0] == 'l' && head[1] == 'o')
        {
            s.page = p;
            break;
        }
    }
    // Page 0 is taken without a look at its marker, so the comparison below decides whether there
    // is a record at all. A missing marker or a zero valid byte leaves the slot as it was
    // initialised.
    const std::vector<unsigned char> r = pedal.read_nand(nand_address(c, block, s.page), 2624);
    static const char marker[7] = {'l', 'o', 'o', 'p', 'e', 'r', 0};
    if (memcmp(r.data(), marker, 7) != 0 || r[8] == 0)
        return s;
    if (memcmp(r.data() + 2616, marker, 7) != 0 || r[7] != 0xFF || r[9] != 0xFF ||
        r[2623] != 0xFF || r[10] != 0 || r[11] != 0)
        s.error = "record frame";
    // The record stores the zero-based position of the last frame, hence the + 1. With 64 pages
    // per block, block 1, page 2, frame 3 means 66 full pages and 4 frames. The shortest length is
    // one frame, so emptiness comes from the valid byte, not the length.
    s.length =
        (le16(&r[12]) * c.pages_per_block + r[14]) * c.page_data_size + (r[15] + 1) * c.frame_size;
    // 1300 entries of two bytes from byte 16 end at 2616, where the closing marker starts.
    read_chain(&r[16], 1300, s);
    s.used = (s.length + perBlock - 1) / perBlock;
    s.empty = false;
    return s;
}

// Returns an empty string when the NAND holds exactly the song that make_song gives for this seed
// and length, else a description of the first difference.
QString check_nand_song(const CVirtualPedal& pedal, const SNandFlashConfig& c,
                        const std::vector<unsigned short>& chain, unsigned int seed,
                        unsigned int sourceLength)
{
    const unsigned int perBlock = c.pages_per_block * c.page_data_size;
    // The store writes whole frames: with a frame size of 6, a source of 100 bytes takes 102, and
    // the last two must be zero.
    const unsigned int written = (sourceLength + c.frame_size - 1) / c.frame_size * c.frame_size;
    if (chain.size() != (written + perBlock - 1) / perBlock)
        return QString("chain of %1 blocks").arg(chain.size());
    std::vector<bool> seen(c.info_block_start);
    unsigned int done = 0;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        const unsigned int b = chain[i];
        // The range test comes first because seen has no entry for blocks at or above
        // info_block_start; a block named twice is refused too.
        if (b >= c.info_block_start || seen[b])
            return QString("chain entry %1 = %2").arg(i).arg(b);
        seen[b] = true;
        for (unsigned int p = 0; p < c.pages_per_block && done < written; ++p)
        {
            // The first block of a chain keeps audio page 0 in its last page.
            const unsigned int phys = i == 0 ? (p == 0 ? c.pages_per_block - 1 : p - 1) : p;
            const std::vector<unsigned char> bytes =
                pedal.read_nand(nand_address(c, b, phys), c.page_size);
            const unsigned int n = std::min(c.page_data_size, written - done);
            for (unsigned int k = 0; k < c.page_size; ++k)
            {
                const unsigned int pos = done + k;
                // Past the page's share of audio the bytes must still be erased; within it come
                // song bytes, then the zeros that fill the last frame.
                const unsigned int want =
                    k >= n ? 0xFF : (pos < sourceLength ? song_byte(seed, pos) : 0);
                if (bytes[k] != want)
                    return QString("block %1 page %2 byte %3: %4 not %5")
                        .arg(b)
                        .arg(phys)
                        .arg(k)
                        .arg(bytes[k])
                        .arg(want);
            }
            done += n;
        }
    }
    return QString();
}

// Takes the slot's chain and length as decoded. If the chain is too short for the length, the
// result is shorter than slot.length, so compare sizes as well.
std::vector<unsigned char> read_nand_song(const CVirtualPedal& pedal, const SNandFlashConfig& c,
                                          const SNandSlot& slot)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i < slot.chain.size() && out.size() < slot.length; ++i)
        for (unsigned int p = 0; p < c.pages_per_block && out.size() < slot.length; ++p)
        {
            // With 64 pages per block, audio pages 0, 1 and 63 of the first block lie in pages 63,
            // 0 and 62; later blocks are in plain order.
            const unsigned int phys = i == 0 ? (p == 0 ? c.pages_per_block - 1 : p - 1) : p;
            const std::vector<unsigned char> bytes =
                pedal.read_nand(nand_address(c, slot.chain[i], phys), c.page_data_size);
            const size_t n = std::min<size_t>(bytes.size(), slot.length - out.size());
            out.insert(out.end(), bytes.begin(), bytes.begin() + long(n));
        }
    return out;
}

// The chain may have at most max_song_blocks entries, as they are stored without a bounds check.
// The frame count is not compared with the chain, so a test can build a page where they disagree.
std::vector<unsigned char> make_info_page(const SNandFlashConfig& c,
                                          const std::vector<unsigned short>& chain,
                                          unsigned int frames)
{
    const unsigned int m = c.max_song_blocks;
    std::vector<unsigned char> p(9 + 2 * m, 0xFF);
    p[0] = 'H';
    p[1] = 'D';
    // Low byte first: 500 frames (0x1F4) are stored as F4 01 00 00.
    for (int i = 0; i < 4; ++i)
        p[3 + i] = static_cast<unsigned char>(frames >> (8 * i));
    for (size_t i = 0; i < chain.size(); ++i)
    {
        p[7 + 2 * i] = chain[i] & 0xFF;
        p[8 + 2 * i] = chain[i] >> 8;
    }
    unsigned int sum = 0;
    for (unsigned int i = 2; i < 7 + 2 * m; ++i)
        sum += p[i];
    p[7 + 2 * m] = sum & 0xFF;
    p[8 + 2 * m] = (sum >> 8) & 0xFF;
    return p;
}

// block, page and frame give the position of the last frame, counted from zero. A valid of 0 makes
// decode_slot treat the slot as holding no song. The chain may have at most 1300 entries.
std::vector<unsigned char> make_old_record(const std::vector<unsigned short>& chain,
                                           unsigned short block, unsigned char page,
                                           unsigned char frame, unsigned char valid)
{
    std::vector<unsigned char> r(2624, 0xFF);
    // Seven bytes take in the literal's closing zero, which decode_slot compares as well.
    memcpy(r.data(), "looper", 7);
    memcpy(r.data() + 2616, "looper", 7);
    r[8] = valid;
    r[10] = r[11] = 0;
    r[12] = block & 0xFF;
    r[13] = block >> 8;
    r[14] = page;
    r[15] = frame;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        r[16 + 2 * i] = chain[i] & 0xFF;
        r[17 + 2 * i] = chain[i] >> 8;
    }
    return r;
}

// One capture may live at a time, since both pointers are shared by the whole program.
static SDebugCapture* s_pCapture = nullptr;
static QtMessageHandler s_previous = nullptr;

// The store's lines are kept and not passed on; other messages go to the handler that was
// installed before.
static void capture_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (s_pCapture && context.category && QByteArray(context.category) == "kestrova.song")
        s_pCapture->lines << msg;
    else if (s_previous)
        s_previous(type, context, msg);
}

SDebugCapture::SDebugCapture()
{
    s_pCapture = this;
    s_previous = qInstallMessageHandler(capture_handler);
}

SDebugCapture::~SDebugCapture()
{
    // The old handler returns before the pointer is cleared, and both happen while the object
    // still exists.
    qInstallMessageHandler(s_previous);
    s_pCapture = nullptr;
}
