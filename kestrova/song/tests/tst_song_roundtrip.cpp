// Songs of every interesting size written to and read back from a virtual
// pedal of each NAND geometry, checked against the NAND itself.
#include "SongRig.h"

#include <QtTest>

// Each data row names a pedal model and a song length in bytes, and the test builds a new rig for
// it. The song goes into the last slot through the store, then is judged twice: first from the
// pedal's NAND by the test's own decoder, then through the store after a second load. Expected
// bytes are recomputed from the seed, so no copy of the written buffer is needed.
class tst_song_roundtrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void roundtrip_data();
    void roundtrip();
};

void tst_song_roundtrip::roundtrip_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<unsigned int>("length");
    for (unsigned int id : {10002u, 10003u, 10006u})
    {
        const SNandFlashConfig& c = *get_model_info(id)->nand_config;
        const unsigned int block = c.pages_per_block * c.page_data_size;
        const QByteArray name = get_model_info(id)->name;
        auto row = [&](const char* what, unsigned int length) {
            QTest::newRow((name + " " + what).constData()) << id << length;
        };
        row("1 byte", 1);
        row("one frame", c.frame_size);
        row("one page", c.page_data_size);
        row("one page + 1", c.page_data_size + 1);
        row("one block", block);
        row("one block + 1", block + 1);
        row("largest", block * c.max_song_blocks);
        if (id == 10002)
            row("1000 bytes", 1000); // five whole frames and a part
    }
}

void tst_song_roundtrip::roundtrip()
{
    QFETCH(unsigned int, model);
    QFETCH(unsigned int, length);
    SSongRig rig(model);
    const SNandFlashConfig& c = rig.cfg();
    const bool file = rig.model->song_format == SONG_FORMAT_FILE;
    // Two blocks before the end of the data area, so longer songs wrap to 0.
    const unsigned int start = c.info_block_start - 2;
    // The value lies past the data area on purpose: the chain check below holds only if the store
    // reduces it modulo info_block_start, which gives start again.
    rig.store->set_random_source([&] { return start + 3 * c.info_block_start; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const unsigned int slot = rig.model->song_count - 1;
    const unsigned int seed = length ^ model;
    {
        std::vector<unsigned char> data = make_song(seed, length);
        QCOMPARE(rig.store->write_file(slot, data.data(), length, nullptr), ACTION_OK);
    }
    QCOMPARE(rig.pedal->program_violations(), 0ull);

    // The current layout keeps whole frames, the old one the last frame's position.
    const unsigned int frame = c.frame_size;
    // A 1 byte song shows the difference: it rounds down to 0 in the file format and up to one
    // full frame in the old one.
    const unsigned int stored =
        file ? length / frame * frame : (length + frame - 1) / frame * frame;
    const SNandSlot s = decode_slot(*rig.pedal, *rig.model, slot);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.length, stored);
    QCOMPARE(s.page, file ? 0 : 2);
    // A chain of three blocks must read start, start + 1, 0.
    for (size_t i = 0; i < s.chain.size(); ++i)
        QCOMPARE(unsigned(s.chain[i]), unsigned((start + i) % c.info_block_start));
    const QString fault = check_nand_song(*rig.pedal, c, s.chain, seed, length);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.store->get_file_length(slot), stored);
    // A song stored as 0 bytes must count as no song, yet the read of length 0 below must still
    // succeed.
    QCOMPARE(rig.store->is_file_exist(slot), stored != 0);
    std::vector<unsigned char> back(stored);
    QCOMPARE(rig.store->read_file(slot, back.data(), stored, nullptr), ACTION_OK);
    for (unsigned int i = 0; i < stored; ++i)
    {
        // Only the old layout reaches past length, and the rest of its last frame must read as
        // zeros.
        const unsigned char want = i < length ? song_byte(seed, i) : 0;
        if (back[i] != want)
            QFAIL(qPrintable(QString("byte %1 reads %2, not %3").arg(i).arg(back[i]).arg(want)));
    }
}

QTEST_GUILESS_MAIN(tst_song_roundtrip)
#include "tst_song_roundtrip.moc"
