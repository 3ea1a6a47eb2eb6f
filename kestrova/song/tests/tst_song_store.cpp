// Result codes, block choice, directory pages and the refusal of writes
// after an incomplete load, against a virtual pedal.
#include "SongRig.h"

#include "song/CLooperSongFile.h"
#include "song/CLooperSongOld.h"
#include "util/CEventBase.h"

#include <QtTest>

namespace
{
// Receives the progress events that a store call sends to its last argument and keeps them in
// arrival order. param1 is the number of bytes done so far and param2 the whole length, so a test
// can compare the list with exact pairs.
struct SProgress : QObject
{
    QList<QPair<quint64, quint64>> events;
    bool event(QEvent* e) override
    {
        // The type is compared first because the static_cast below is only valid for an event that
        // really is a CEventBase; everything else goes to QObject.
        if (e->type() != static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
            return QObject::event(e);
        auto* p = static_cast<CEventBase*>(e);
        events << qMakePair(p->param1, p->param2);
        return true;
    }
};

// Writes a song of length bytes made from seed and checks the result.
ELooperActionResult put(SSongRig& rig, unsigned int slot, unsigned int seed, unsigned int length)
{
    std::vector<unsigned char> data = make_song(seed, length);
    return rig.store->write_file(slot, data.data(), length, nullptr);
}

// True when the slot reads back as the song made from seed.
bool holds(SSongRig& rig, unsigned int slot, unsigned int seed, unsigned int length)
{
    // The length must match exactly, not just cover the song. A layout that stores whole frames
    // reports the rounded length, so callers pass lengths that are multiples of the frame size, or
    // the check fails here before anything is read.
    if (rig.store->get_file_length(slot) != length)
        return false;
    std::vector<unsigned char> back(length);
    if (rig.store->read_file(slot, back.data(), length, nullptr) != ACTION_OK)
        return false;
    return back == make_song(seed, length);
}

// Writes straight into the slot's directory block, one block per slot counted from
// info_block_start. The store takes no part in this and learns of the bytes only at the next
// load_song_info, so callers reload before they check anything.
void raw_info(SSongRig& rig, unsigned int slot, unsigned int page,
              const std::vector<unsigned char>& bytes)
{
    rig.pedal->write_nand_raw(nand_address(rig.cfg(), rig.cfg().info_block_start + slot, page),
                              bytes.data(), static_cast<unsigned int>(bytes.size()));
}
} // namespace

// Apart from length_convert, which needs no pedal, each test builds its own SSongRig, so no flash
// content passes from one test to the next. The usual course is to load the directory, act through
// the store, then judge the result by a reload or by decode_slot, which works from the pedal's
// flash and not from the store's memory. The logging filter is the one setting shared by the whole
// process.
class tst_song_store : public QObject
{
    Q_OBJECT

private slots:
    // Several tests compare captured debug lines word for word, so this category must be on. Tests
    // that write many songs turn it off and put it back at their end.
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=true"); }
    void closed_port_and_bad_index();
    void unsupported_model_data();
    void unsupported_model();
    void too_large_touches_nothing();
    void empty_song_touches_nothing_data();
    void empty_song_touches_nothing();
    void space_short_lists_free_blocks();
    void random_start_wraps_to_block_0();
    void directory_pages_data();
    void directory_pages();
    void search_reads_few_pages();
    void old_search_from_the_top();
    void page_hints_data();
    void page_hints();
    void chain_entry_too_large_data();
    void chain_entry_too_large();
    void failed_load_refuses_writes();
    void song_file_flag();
    void length_convert_data();
    void length_convert();
    void short_buffer_reads_nothing();
    void progress_events();
    void name_of_a_slot();
    void writes_without_reload_keep_songs();
};

void tst_song_store::closed_port_and_bad_index()
{
    SSongRig rig(10002);
    std::vector<unsigned char> buf(16);
    // Index 0 is refused here although the model has 30 slots: until a load has run there are no
    // slots to address.
    QCOMPARE(rig.store->write_file(0, buf.data(), 16, nullptr), ACTION_BAD_INDEX); // nothing loaded
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.store->get_song_count(), 30u);
    // Slots run from 0 to 29, so 30 is the first index past the end.
    QCOMPARE(rig.store->read_file(30, buf.data(), 16, nullptr), ACTION_BAD_INDEX);
    QCOMPARE(rig.store->write_file(30, buf.data(), 16, nullptr), ACTION_BAD_INDEX);
    QCOMPARE(rig.store->delete_file(30), ACTION_BAD_INDEX);
    QVERIFY(!rig.store->is_file_exist(30));
    QCOMPARE(rig.store->get_file_length(30), 0u);

    rig.conn.close();
    // Slot 30 is also a bad index, so this result shows that the port is checked before the index.
    QCOMPARE(rig.store->read_file(30, buf.data(), 16, nullptr), ACTION_DEVICE_NOT_OPEN);
    QCOMPARE(rig.store->write_file(0, buf.data(), 16, nullptr), ACTION_DEVICE_NOT_OPEN);
    QCOMPARE(rig.store->load_song_info(), ACTION_DEVICE_NOT_OPEN);
}

void tst_song_store::unsupported_model_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::newRow("RK-20, no song storage") << 10001u;
    QTest::newRow("id not in the table") << 12345u;
}

void tst_song_store::unsupported_model()
{
    QFETCH(unsigned int, model);
    SSongRig rig(model);
    // The pedal must have been recognised under the requested id; otherwise the refusal below
    // could come from a failed connection and not from the model.
    QCOMPARE(rig.conn.m_sDeviceInfo.model_id, model);
    QCOMPARE(rig.store->load_song_info(), ACTION_DEVICE_NOT_SUPPORT);
    QCOMPARE(rig.store->get_song_count(), 0u);
}

void tst_song_store::too_large_touches_nothing()
{
    SSongRig rig(10002);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    // One byte more than 160 blocks pads to a frame in a 161st block.
    const unsigned int length = 160 * rig.per_block() + 1;
    std::vector<unsigned char> data(length);
    // Loading the directory has already sent commands, so the counters are cleared here to make
    // the zero below speak for write_file alone.
    rig.pedal->reset_counters();
    QCOMPARE(rig.store->write_file(0, data.data(), length, nullptr), ACTION_FILE_TOO_LARGE);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
    QCOMPARE(rig.pedal->nand_blocks_in_use(), 0u);
    std::vector<unsigned short> blocks;
    // The limit itself is allowed: exactly 160 blocks are granted, while the one extra byte above
    // was refused.
    QCOMPARE(rig.store->apply_space(160 * rig.per_block(), blocks), ACTION_OK);
    QCOMPARE(blocks.size(), size_t(160));
}

void tst_song_store::empty_song_touches_nothing_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::newRow("current layout") << 10002u;
    QTest::newRow("old layout, mono") << 10003u;
    QTest::newRow("old layout, stereo") << 10006u;
}

// Neither layout can hold a song of no frames: the store and the layouts
// refuse it, and the slot keeps the song it had.
void tst_song_store::empty_song_touches_nothing()
{
    QFETCH(unsigned int, model);
    SSongRig rig(model);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    // One byte more than a page makes the song cross into a second page and end in a partly filled
    // frame. In the old mono layout 2047 bytes become 12 frames of 186, so 2232 bytes are stored.
    const unsigned int length = rig.cfg().page_data_size + 1;
    QCOMPARE(put(rig, 0, 7, length), ACTION_OK);
    // The stored length is taken from the store because it may be larger than the length written;
    // the final read needs a buffer of this size.
    const unsigned int stored = rig.store->get_file_length(0);
    const SNandSlot before = decode_slot(*rig.pedal, *rig.model, 0);
    unsigned char byte = 0;
    rig.pedal->reset_counters();

    QCOMPARE(rig.store->write_file(0, &byte, 0, nullptr), ACTION_WRITE_FAILED);
    // The second call goes to the layout object directly and so passes by the store's own check.
    // It is given a block outside the end of the song's chain, because the layout must refuse for
    // the zero length and not for a missing block.
    const std::vector<unsigned short> free{static_cast<unsigned short>(before.chain.back() + 1)};
    QCOMPARE(rig.store->get_song(0)->write_file(free, &byte, 0, nullptr), ACTION_WRITE_FAILED);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
    // A refused empty write must not count as a broken directory, or every later write would be
    // refused as well.
    QVERIFY(rig.store->is_load_complete());

    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const SNandSlot after = decode_slot(*rig.pedal, *rig.model, 0);
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    QCOMPARE(after.page, before.page);
    QCOMPARE(after.chain, before.chain);
    QCOMPARE(rig.store->get_file_length(0), stored);
    std::vector<unsigned char> back(stored);
    QCOMPARE(rig.store->read_file(0, back.data(), stored, nullptr), ACTION_OK);
    const std::vector<unsigned char> song = make_song(7, length);
    // Only the bytes that were really written are compared; whatever pads the last frame is left
    // out by taking the smaller of the two lengths.
    QVERIFY(std::equal(song.begin(), song.begin() + std::min(stored, length), back.begin()));
}

void tst_song_store::space_short_lists_free_blocks()
{
    SSongRig rig(10002);
    const SNandFlashConfig& c = rig.cfg();
    // Thirteen slots claim blocks 0..1964, leaving 1965..1969.
    for (unsigned int slot = 0, next = 0; next < 1965; ++slot)
    {
        std::vector<unsigned short> chain;
        while (chain.size() < c.max_song_blocks && next < 1965)
            chain.push_back(static_cast<unsigned short>(next++));
        // The frame count has to fit the chain. A block holds 258048 / 192 = 1344 frames, so a
        // full chain of 160 blocks is recorded with 215040.
        const unsigned int frames =
            static_cast<unsigned int>(chain.size()) * rig.per_block() / c.frame_size;
        raw_info(rig, slot, 0, make_info_page(c, chain, frames));
    }
    // Block 100 is already claimed, so the search has to walk over used blocks until it reaches
    // 1965.
    rig.store->set_random_source([] { return 100u; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.store->get_block_status_table().count(), size_t(1965));

    std::vector<unsigned short> blocks;
    // Six blocks are asked for and five are free. The call fails, yet the list still carries the
    // five it found, so a caller must go by the result code and not by whether the list is empty.
    QCOMPARE(rig.store->apply_space(6 * rig.per_block(), blocks), ACTION_SPACE_NOT_ENOUGH);
    QCOMPARE(blocks, (std::vector<unsigned short>{1965, 1966, 1967, 1968, 1969}));

    // Five full blocks and one byte need a sixth block. The same buffer less that byte fits the
    // five free blocks exactly, which is the write that succeeds at the end.
    const unsigned int length = 5 * rig.per_block() + 1;
    std::vector<unsigned char> data(length);
    rig.pedal->reset_counters();
    QCOMPARE(rig.store->write_file(20, data.data(), length, nullptr), ACTION_SPACE_NOT_ENOUGH);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
    QCOMPARE(rig.store->write_file(20, data.data(), length - 1, nullptr), ACTION_OK);
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

void tst_song_store::random_start_wraps_to_block_0()
{
    SSongRig rig(10002);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    // Only the remainder by the number of data blocks counts.
    rig.store->set_random_source([] { return 1969u + 5 * 1970u; });
    // Two blocks and one byte round up to three. The start value is 1969 + 9850 = 11819, whose
    // remainder by 1970 is 1969, the last data block, so the next two must come from the
    // beginning.
    std::vector<unsigned short> blocks;
    SDebugCapture capture;
    QCOMPARE(rig.store->apply_space(2 * rig.per_block() + 1, blocks), ACTION_OK);
    QCOMPARE(blocks, (std::vector<unsigned short>{1969, 0, 1}));
    QCOMPARE(capture.lines, QStringList{"Searched blocks:1969,0,1,"});
}

void tst_song_store::directory_pages_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("page");
    // In the current layout write n lands on page n - 1. Page 63 is the last of the block, so
    // write 65 has to start again at page 0.
    QTest::newRow("current, 64th write") << 10002u << 64 << 63;
    QTest::newRow("current, 65th write") << 10002u << 65 << 0;
    QTest::newRow("current, 66th write") << 10002u << 66 << 1;
    // The old layout moves two pages per record and begins at page 2, so write n lands on page 2n:
    // write 31 on page 62. Write 32 starts the block again at page 0 and write 33 returns to page
    // 2.
    QTest::newRow("old, first write") << 10003u << 1 << 2;
    QTest::newRow("old, 31st write") << 10003u << 31 << 62;
    QTest::newRow("old, 32nd write") << 10003u << 32 << 0;
    QTest::newRow("old, 33rd write") << 10003u << 33 << 2;
}

void tst_song_store::directory_pages()
{
    QFETCH(unsigned int, model);
    QFETCH(int, writes);
    QFETCH(int, page);
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
    SSongRig rig(model);
    const unsigned int slot = rig.model->song_count - 1;
    const unsigned int length = rig.cfg().page_data_size; // one page, whole frames
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    for (int k = 1; k <= writes; ++k)
    {
        QCOMPARE(put(rig, slot, k, length), ACTION_OK);
        // A reload every eighth write mixes both ways of knowing the current page: found by
        // searching the flash, or carried on in memory from the write before.
        if (k % 8 == 0)
            QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    }
    QCOMPARE(rig.pedal->program_violations(), 0ull);
    const SNandSlot s = decode_slot(*rig.pedal, *rig.model, slot);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.page, page);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QVERIFY(holds(rig, slot, writes, length));
    QLoggingCategory::setFilterRules("kestrova.song.debug=true");
}

void tst_song_store::search_reads_few_pages()
{
    SSongRig rig(10002);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    // Five writes fill directory pages 0 to 4, so page 4 holds the current song, made from seed 4.
    for (int k = 0; k < 5; ++k)
        QCOMPARE(put(rig, 0, k, 192), ACTION_OK);
    SDebugCapture capture;
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    // The search halves the range, probing the middle rounded up: (0 + 63 + 1) / 2 = 32. An unused
    // page moves the upper end below it and a used one becomes the lower end. Six probes reach
    // page 4. This relies on used pages being contiguous from page 0.
    const QStringList expected = {"Find between 0 ~ 63; 32 not used",
                                  "Find between 0 ~ 31; 16 not used",
                                  "Find between 0 ~ 15; 8 not used",
                                  "Find between 0 ~ 7; 4 used",
                                  "Find between 4 ~ 7; 6 not used",
                                  "Find between 4 ~ 5; 5 not used",
                                  "Find finished=4"};
    QCOMPARE(capture.lines, expected);
    QVERIFY(holds(rig, 0, 4, 192));
    QCOMPARE(put(rig, 0, 5, 192), ACTION_OK);
    // The search result also decides where the next directory goes: the page after the one found,
    // here 5.
    QCOMPARE(decode_slot(*rig.pedal, *rig.model, 0).page, 5);
}

void tst_song_store::old_search_from_the_top()
{
    SSongRig rig(10003);
    SDebugCapture capture;
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QStringList expected;
    // The old layout does not halve the range. It steps down from page 62 by two and would stop at
    // the first used page, so an erased block costs all 31 probes.
    for (int p = 62; p >= 2; p -= 2)
        expected << QString("%1 not used").arg(p);
    QCOMPARE(capture.lines, expected);
    QVERIFY(!rig.store->is_file_exist(0));

    // A record whose valid flag is 0 is an empty slot.
    raw_info(rig, 0, 2, make_old_record({7}, 0, 0, 0, 0));
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QVERIFY(!rig.store->is_file_exist(0));
}

void tst_song_store::page_hints_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("deleted");
    // Directory pages written past the pedal's order afterwards: a torn
    // write leaves an erased page and a written one after it.
    QTest::addColumn<QVector<int>>("torn");
    QTest::addColumn<int>(
        "hint"); // a page of slot 0's block; -1 none, -2 beside a page, -3 slot 1's
    // The hinted page's own read, saved when the load answers it.
    QTest::addColumn<int>("saved");
    const QVector<int> none;
    QTest::newRow("no hint") << 10002u << 5 << false << none << -1 << 0;
    QTest::newRow("hint holds") << 10002u << 5 << false << none << 4 << 1;
    QTest::newRow("hint holds, first page") << 10002u << 1 << false << none << 0 << 1;
    QTest::newRow("hint holds, last page") << 10002u << 64 << false << none << 63 << 1;
    // Ten writes end on page 9, so hint 4 names a page that is used but no longer current. The
    // used page after it gives this away, and the normal search runs at full cost.
    QTest::newRow("written past the hint") << 10002u << 10 << false << none << 4 << 0;
    // Write 65 started the block again, so after 66 writes only pages 0 and 1 are used and the
    // hinted page 40 is erased.
    QTest::newRow("block started again") << 10002u << 66 << false << none << 40 << 0;
    QTest::newRow("slot deleted since") << 10002u << 5 << true << none << 4 << 0;
    QTest::newRow("beside a page") << 10002u << 5 << false << none << -2 << 0;
    QTest::newRow("another slot's block") << 10002u << 5 << false << none << -3 << 0;
    // Page 32 is the first page the search probes. Finding it used, the search ends there and not
    // on page 4, so trusting the hint would give another song length than a load without one.
    QTest::newRow("torn page after the hint, searched")
        << 10002u << 5 << false << QVector<int>{32} << 4 << 0;
    // The search finds page 32 unused and never looks at page 40. It settles on page 4 just as the
    // hint says, so here the hint may be used.
    QTest::newRow("torn page after the hint, not searched")
        << 10002u << 5 << false << QVector<int>{40} << 4 << 1;
    // Four writes fill pages 0 to 3. The search finds 32, 16, 8 and 4 unused, then 2 and 3 used,
    // and settles on page 3. Page 9 is used as well, but no search would arrive there.
    QTest::newRow("torn page before the hint")
        << 10002u << 4 << false << QVector<int>{9, 10} << 9 << 0;
    QTest::newRow("old layout searches anyway") << 10003u << 5 << false << none << 10 << 0;
}

void tst_song_store::page_hints()
{
    QFETCH(unsigned int, model);
    QFETCH(int, writes);
    QFETCH(bool, deleted);
    QFETCH(QVector<int>, torn);
    QFETCH(int, hint);
    QFETCH(int, saved);
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
    SSongRig rig(model);
    const SNandFlashConfig& c = rig.cfg();
    const unsigned int length = c.page_data_size;
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    for (int k = 1; k <= writes; ++k)
        QCOMPARE(put(rig, 0, k, length), ACTION_OK);
    // Deleting leaves the hint pointing into an erased directory block, so a load that believed
    // the hint would bring the song back.
    if (deleted)
        QCOMPARE(rig.store->delete_file(0), ACTION_OK);
    // Each torn-off page names the last song's chain with another length,
    // so the page a load settles on shows.
    const std::vector<unsigned short> chain = rig.store->get_slot_song(0).chain;
    // The frame count is the page number plus one, so page 32 records 33 frames while the real
    // song has 4032 / 192 = 21. The two can then be told apart by length alone.
    for (int page : torn)
        raw_info(rig, 0, unsigned(page), make_info_page(c, chain, unsigned(page) + 1));

    unsigned int address = CLooperSongBase::NO_HINT;
    if (hint >= 0)
        address = nand_address(c, c.info_block_start, unsigned(hint));
    else if (hint == -2)
        address = nand_address(c, c.info_block_start, 4) + 2;
    else if (hint == -3)
        address = nand_address(c, c.info_block_start + 1, 4);
    // One entry per slot is needed. All but slot 0 stay at NO_HINT, so a difference in the number
    // of reads can only come from slot 0.
    std::vector<unsigned int> hints(rig.model->song_count, CLooperSongBase::NO_HINT);
    hints[0] = address;

    // A second store on the same connection loads the same flash without hints. Its findings and
    // its number of reads are the standard for the hinted load.
    CLooperSongData plain(&rig.conn);
    rig.pedal->reset_counters();
    QCOMPARE(plain.load_song_info(), ACTION_OK);
    const int plainReads = int(rig.pedal->commands(CVirtualPedal::CMD_READ));
    rig.store->set_page_hints(hints);
    rig.pedal->reset_counters();
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);

    // The hint never changes what the load finds, whatever order the
    // block's pages were written in.
    QCOMPARE(rig.store->is_file_exist(0), plain.is_file_exist(0));
    QCOMPARE(rig.store->get_file_length(0), plain.get_file_length(0));
    QCOMPARE(rig.store->get_slot_song(0).chain, plain.get_slot_song(0).chain);
    // The cast gives null for the old layout, which has its own class; there only the existence,
    // length and chain are compared with the plain load.
    auto* file = dynamic_cast<CLooperSongFile*>(rig.store->get_song(0));
    auto* plainFile = dynamic_cast<CLooperSongFile*>(plain.get_song(0));
    if (file != nullptr)
        QCOMPARE(file->get_current_page(), plainFile->get_current_page());
    // A hint that holds saves exactly one read. A stale or wrong one must save nothing, and must
    // not add reads either.
    QCOMPARE(int(rig.pedal->commands(CVirtualPedal::CMD_READ)), plainReads - saved);
    QLoggingCategory::setFilterRules("kestrova.song.debug=true");
    // With pages written out of order, agreement with the plain load is the whole requirement, so
    // the comparison with the decoded flash is left to the regular cases.
    if (!torn.isEmpty())
        return;
    // What the load found is what the flash says, hint or not.
    const SNandSlot s = decode_slot(*rig.pedal, *rig.model, 0);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(rig.store->is_file_exist(0), !s.empty);
    QCOMPARE(rig.store->get_file_length(0), s.empty ? 0u : s.length);
    if (!s.empty)
    {
        auto* old = dynamic_cast<CLooperSongOld*>(rig.store->get_song(0));
        QCOMPARE(file ? file->get_current_page() : old->get_current_page(), s.page);
        QVERIFY(holds(rig, 0, unsigned(writes), length));
    }
}

void tst_song_store::chain_entry_too_large_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::newRow("current layout") << 10002u;
    QTest::newRow("old layout") << 10003u;
}

void tst_song_store::chain_entry_too_large()
{
    QFETCH(unsigned int, model);
    SSongRig rig(model);
    const SNandFlashConfig& c = rig.cfg();
    const bool file = rig.model->song_format == SONG_FORMAT_FILE;
    // Entry 0 is a usable block and entry 1 lies beyond the 1970 data blocks, so the message names
    // index 1. The old record goes to page 2, where that layout puts its first one.
    if (file)
        raw_info(rig, 0, 0, make_info_page(c, {5, 3000}, 2 * rig.per_block() / c.frame_size));
    else
        raw_info(rig, 0, 2, make_old_record({5, 3000}, 1, 0, 0));
    // A broken chain spoils only its own slot: the load still reports success and the slot counts
    // as empty, unlike a checksum error, which stops the load.
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.prompt.texts(), QStringList{"Error:Block chain 1 greater than 3000"});
    QCOMPARE(rig.prompt.records.first().title, QString("Message"));
    QVERIFY(!rig.store->is_file_exist(0));
    // The block the broken chain still names is not handed out.
    QVERIFY(rig.store->get_block_status_table().test(5));

    // The next directory goes after the broken one.
    QCOMPARE(put(rig, 0, 1, c.frame_size), ACTION_OK);
    // The broken record still occupies its page. The new one follows at page 1 after page 0, or at
    // page 4 after page 2 in the old layout.
    QCOMPARE(decode_slot(*rig.pedal, *rig.model, 0).page, file ? 1 : 4);
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

void tst_song_store::failed_load_refuses_writes()
{
    SSongRig rig(10002);
    const SNandFlashConfig& c = rig.cfg();
    // Starting every search at block 0 makes the block numbers noted on the next writes
    // predictable.
    rig.store->set_random_source([] { return 0u; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(put(rig, 0, 10, 4032), ACTION_OK); // block 0
    QCOMPARE(put(rig, 1, 11, 4032), ACTION_OK); // block 1
    QCOMPARE(put(rig, 4, 14, 4032), ACTION_OK); // block 2

    // Slot 1's checksum is off by one.
    const unsigned int sumAt =
        nand_address(c, c.info_block_start + 1, 0) + 7 + 2 * c.max_song_blocks;
    // The offset is 7 + 2 * 160 = 327 bytes into the directory page. Flipping the lowest bit
    // changes the stored sum by exactly one and leaves the chain itself intact.
    std::vector<unsigned char> sum = rig.pedal->read_nand(sumAt, 1);
    sum[0] ^= 1;
    rig.pedal->write_nand_raw(sumAt, sum.data(), 1);

    QCOMPARE(rig.store->load_song_info(), ACTION_CHECKSUM_ERROR);
    QCOMPARE(rig.store->get_failed_slot(), 1);
    QVERIFY(!rig.store->is_load_complete());
    QVERIFY(holds(rig, 0, 10, 4032));
    // The load stopped at slot 1, so slot 4 is unknown although its song is still in flash. Block
    // 2 therefore looks free, and a write now could destroy that song; this is why the next write
    // must be refused before any command is sent.
    QVERIFY(!rig.store->is_file_exist(4));
    rig.pedal->reset_counters();
    QCOMPARE(put(rig, 2, 12, 4032), LOOPER_WRITE_REFUSED);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);

    // Deleting a slot past the failing one erases its own block only.
    QCOMPARE(rig.store->delete_file(5), ACTION_OK);
    QVERIFY(holds(rig, 0, 10, 4032));
    // Erasing the damaged directory removes the cause of the failure. The reload then gets past
    // slot 1, finds slot 4 again, and writes are accepted once more.
    QCOMPARE(rig.store->delete_file(1), ACTION_OK);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QVERIFY(holds(rig, 4, 14, 4032));
    QCOMPARE(put(rig, 2, 12, 4032), ACTION_OK);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QVERIFY(holds(rig, 0, 10, 4032));
    QVERIFY(holds(rig, 2, 12, 4032));
    QVERIFY(holds(rig, 4, 14, 4032));
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

void tst_song_store::song_file_flag()
{
    SSongRig rig(10003);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    // Marks are put at both ends of the flag area. After a write the first two bytes must read 0
    // and the last two must be erased, which shows that the whole range was erased and only its
    // start programmed.
    rig.pedal->write_system_raw(0x10000, "\x12\x34", 2);
    rig.pedal->write_system_raw(0x17FFE, "\x56\x78", 2);
    QCOMPARE(put(rig, 0, 1, 2046), ACTION_OK);
    QCOMPARE(rig.pedal->read_system(0x10000, 2), (std::vector<unsigned char>{0, 0}));
    QCOMPARE(rig.pedal->read_system(0x17FFE, 2), (std::vector<unsigned char>{0xFF, 0xFF}));

    // Erases: the data block, then the flag sectors 0x10000, 0x10800 ... 0x12000.
    rig.pedal->inject_fault(CVirtualPedal::CMD_ERASE, 6, CVirtualPedal::FAULT_STATUS_1);
    SDebugCapture capture;
    // The sixth erase is the one at 0x12000, after the data block and four flag sectors. The call
    // reports the flag failure, but the reload below shows that the song and its directory had
    // already been written.
    QCOMPARE(put(rig, 0, 2, 3000), ACTION_WRITE_FLAG_FAILED);
    QVERIFY(capture.lines.contains("write_song_file_flag erase failed,Addr=0x00012000"));
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    // 3000 bytes round up to 17 frames of 186, which is 3162. The read therefore returns the song
    // followed by 162 zero bytes, and holds cannot be used because it expects the exact length.
    const unsigned int stored = (3000 + 185) / 186 * 186;
    std::vector<unsigned char> back(stored);
    QCOMPARE(rig.store->read_file(0, back.data(), stored, nullptr), ACTION_OK);
    std::vector<unsigned char> want = make_song(2, 3000);
    want.resize(stored, 0);
    QCOMPARE(back, want);
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

void tst_song_store::length_convert_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<unsigned int>("length");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("frame");
    // The result is the position of the last frame, not a count: 4092 bytes are 11 stereo frames
    // of 372, so the frame is 10. An empty song gives the same zeros as a song of one frame, so
    // callers must check the length themselves.
    QTest::newRow("stereo, one full page") << 10006u << 4092u << 0 << 0 << 10;
    // A mono block holds 11 * 64 frames of 186 bytes. One byte more needs the first frame of the
    // next block.
    QTest::newRow("mono, one block and a byte") << 10003u << 186u * 11 * 64 + 1 << 1 << 0 << 0;
    QTest::newRow("mono, empty") << 10003u << 0u << 0 << 0 << 0;
    QTest::newRow("mono, second page") << 10003u << 2047u << 0 << 1 << 0;
}

void tst_song_store::length_convert()
{
    QFETCH(unsigned int, model);
    QFETCH(unsigned int, length);
    CLooperSongOld song;
    // The conversion is arithmetic on the model's flash layout, so the song object works here with
    // no rig behind it.
    song.set_nand_block(1980, *get_model_info(model)->nand_config, nullptr);
    CLooperSongOld::t_time t{};
    song.length_convert(length, t);
    QTEST(int(t.block), "block");
    QTEST(int(t.page), "page");
    QTEST(int(t.frame), "frame");
}

void tst_song_store::short_buffer_reads_nothing()
{
    SSongRig rig(10006);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(put(rig, 0, 3, 4092), ACTION_OK);
    std::vector<unsigned char> back(4092);
    rig.pedal->reset_counters();
    // One byte short of the stored 4092 is refused before any command goes out, so the buffer is
    // never partly filled.
    QCOMPARE(rig.store->read_file(0, back.data(), 4091, nullptr), ACTION_SPACE_NOT_ENOUGH);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
    QCOMPARE(rig.store->read_file(0, back.data(), 4092, nullptr), ACTION_OK);
    QCOMPARE(back, make_song(3, 4092));
}

void tst_song_store::progress_events()
{
    SSongRig rig(10002);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const unsigned int length = rig.per_block() + 4032 + 192; // two blocks, three pages in the last
    std::vector<unsigned char> data = make_song(4, length);
    SProgress written;
    QCOMPARE(rig.store->write_file(7, data.data(), length, &written), ACTION_OK);
    // The events are delivered by the event loop, so it has to run before the list is compared,
    // and the receiver must still exist at that point.
    QCoreApplication::processEvents();
    const QList<QPair<quint64, quint64>> perBlock = {{rig.per_block(), length}, {length, length}};
    QCOMPARE(written.events, perBlock);

    SProgress read;
    std::vector<unsigned char> back(length);
    QCOMPARE(rig.store->read_file(7, back.data(), length, &read), ACTION_OK);
    QCoreApplication::processEvents();
    QCOMPARE(back, data);
    // One event per full page; the last page ends the read without one.
    QCOMPARE(read.events.size(), 65);
    QCOMPARE(read.events.last(), qMakePair(quint64(rig.per_block() + 4032), quint64(length)));
}

void tst_song_store::name_of_a_slot()
{
    SSongRig rig(10002);
    const SNandFlashConfig& c = rig.cfg();
    // 1572864 bytes are 8192 frames. Six blocks hold only 6 * 1344 = 8064, so the chain needs
    // seven. The size is 1.5 * 1024 * 1024, hence 1.50 MB in the name, and slot 0 is shown as song
    // 001.
    raw_info(rig, 0, 0, make_info_page(c, {0, 1, 2, 3, 4, 5, 6}, 1572864 / 192));
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.store->get_file_length(0), 1572864u);
    QCOMPARE(rig.store->get_name(0), QString("Song 001 -- (1.50  MB)"));
    QCOMPARE(rig.store->get_block_status_table().count(), size_t(7));
}

void tst_song_store::writes_without_reload_keep_songs()
{
    SSongRig rig(10002);
    rig.store->set_random_source([] { return 0u; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(put(rig, 0, 1, 4032), ACTION_OK); // block 0
    QCOMPARE(put(rig, 1, 2, 4032), ACTION_OK); // must not take block 0 again
    QCOMPARE(put(rig, 0, 3, 4032), ACTION_OK); // replaces song 1, frees block 0
    // Block 0 still held the old song while the new one was written, and block 1 belonged to slot
    // 1, so the replacement went to block 2. Block 0 becomes free only after that.
    QCOMPARE(decode_slot(*rig.pedal, *rig.model, 0).chain, (std::vector<unsigned short>{2}));
    QCOMPARE(put(rig, 2, 4, 4032), ACTION_OK); // block 0, free again
    QCOMPARE(rig.store->delete_file(1), ACTION_OK);
    QCOMPARE(put(rig, 1, 5, 4032), ACTION_OK); // after a delete: page 0 of the erased block
    QCOMPARE(decode_slot(*rig.pedal, *rig.model, 1).page, 0);

    // Everything so far relied on the store's own record of blocks and pages. The reload checks
    // that the flash tells the same story.
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QVERIFY(holds(rig, 0, 3, 4032));
    QVERIFY(holds(rig, 1, 5, 4032));
    QVERIFY(holds(rig, 2, 4, 4032));
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

// The guiless main creates a QCoreApplication, which is enough for the event delivery in
// progress_events and needs no display.
QTEST_GUILESS_MAIN(tst_song_store)
#include "tst_song_store.moc"
