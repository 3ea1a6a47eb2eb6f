// A song write cut short at every command, by a power cut, a lost answer
// (the command ran, its reply never came) or a failed answer, must leave the
// slot with its previous song or the new one, and every other slot as it
// was; a delete whose answer is lost must not let the next write put its
// directory where a reload cannot find it. The tests' own NAND reader
// checks the flash after every run.
#include "SongRig.h"

#include <QTemporaryDir>
#include <QtTest>

#include <utility>
#include <vector>

namespace
{
constexpr int POWER_CUT = -1;

bool holds(SSongRig& rig, unsigned int slot, unsigned int seed, unsigned int length)
{
    if (rig.store->get_file_length(slot) != length)
        return false;
    std::vector<unsigned char> back(length);
    if (rig.store->read_file(slot, back.data(), length, nullptr) != ACTION_OK)
        return false;
    return back == make_song(seed, length);
}

ELooperActionResult put(SSongRig& rig, unsigned int slot, unsigned int seed, unsigned int length)
{
    std::vector<unsigned char> data = make_song(seed, length);
    return rig.store->write_file(slot, data.data(), length, nullptr);
}
} // namespace

class tst_song_safety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void interrupted_write_data();
    void interrupted_write();
    void interrupted_delete_data();
    void interrupted_delete();
};

namespace
{
// A lost answer is noticed when its wait ends: short waits keep the
// matrices quick; loads and checks run with the real ones.
CUSBConnect::STimeouts brief(CUSBConnect::STimeouts t)
{
    t.read_chunk = t.write_chunk = t.erase = t.checksum = 400;
    return t;
}
} // namespace

void tst_song_safety::interrupted_write_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("rollover");
    const struct
    {
        const char* name;
        int fault;
    } faults[] = {{"power cut", POWER_CUT},
                  {"answer lost", CVirtualPedal::FAULT_NO_ANSWER},
                  {"refused", CVirtualPedal::FAULT_STATUS_1},
                  {"done, bad answer", CVirtualPedal::FAULT_BAD_CHECKSUM},
                  {"wrong flash sum", CVirtualPedal::FAULT_WRONG_SUM}};
    for (unsigned int model : {10002u, 10003u})
        for (const auto& f : faults)
            for (bool rollover : {false, true})
            {
                if (f.fault == CVirtualPedal::FAULT_WRONG_SUM && model != 10003)
                    continue; // only the old layout verifies
                QTest::addRow("%s, %s%s", get_model_info(model)->name, f.name,
                              rollover ? ", full information block" : "")
                    << model << f.fault << rollover;
            }
}

void tst_song_safety::interrupted_write()
{
    QFETCH(unsigned int, model);
    QFETCH(int, fault);
    QFETCH(bool, rollover);
    SSongRig rig(model);
    const SNandFlashConfig& c = rig.cfg();
    const bool file = rig.model->song_format == SONG_FORMAT_FILE;
    const bool other = rig.model->song_count > 1;
    unsigned int start = 10;
    rig.store->set_random_source([&] { return start; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);

    const unsigned int oldLength = c.page_data_size + 5 * c.frame_size;
    const unsigned int newLength = 2 * c.page_data_size + 3 * c.frame_size;
    if (rollover)
    {
        // Bring the previous song's directory to the last page it can use.
        const int fills = file ? 63 : 30;
        for (int k = 0; k < fills; ++k)
            QCOMPARE(put(rig, 0, 1000 + k, c.frame_size), ACTION_OK);
    }
    QCOMPARE(put(rig, 0, 1, oldLength), ACTION_OK);
    if (other)
        QCOMPARE(put(rig, 1, 2, 2 * c.frame_size), ACTION_OK);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(decode_slot(*rig.pedal, *rig.model, 0).page,
             rollover ? int(c.pages_per_block) - (file ? 1 : 2) : (file ? 0 : 2));

    QTemporaryDir dir;
    const std::string before = dir.filePath("before.flash").toStdString();
    QVERIFY(rig.pedal->save_flash(before));

    const CUSBConnect::STimeouts normal = rig.conn.timeouts();
    int emptyPositions = 0;
    int positions = 0, succeeded = 0, kept = 0, replacedAnyway = 0;
    std::vector<std::pair<bool, unsigned int>> runs; // result OK, commands sent
    for (unsigned int n = 1;; ++n)
    {
        QVERIFY2(n < 100, "the write never finished");
        QVERIFY(rig.pedal->load_flash(before));
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        rig.pedal->reset_counters();
        if (fault == POWER_CUT)
            rig.power_cut_after(n - 1);
        else
        {
            rig.conn.set_timeouts(brief(normal));
            rig.pedal->inject_fault(CVirtualPedal::CMD_ANY, n,
                                    static_cast<CVirtualPedal::EFault>(fault));
        }
        const ELooperActionResult result = put(rig, 0, 3, newLength);
        const unsigned int sent = rig.pedal->commands(CVirtualPedal::CMD_ANY);
        runs.emplace_back(result == ACTION_OK, sent);
        rig.power_on();
        rig.pedal->clear_faults();
        rig.conn.set_timeouts(normal);

        // Plug in again and look.
        QVERIFY(rig.reopen());
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        const bool previous = holds(rig, 0, 1, oldLength);
        const bool replaced = holds(rig, 0, 3, newLength);
        const QByteArray where = QString("command %1, result %2").arg(n).arg(result).toLatin1();
        if (result == ACTION_OK || result == ACTION_WRITE_FLAG_FAILED)
            QVERIFY2(replaced, where.constData());
        if (!previous && !replaced)
        {
            // A full information block must be erased before its page 0 can
            // take the new directory; only a pedal that goes silent between
            // those two commands leaves the slot without either.
            QVERIFY2(rollover && fault == POWER_CUT && !rig.store->is_file_exist(0),
                     where.constData());
            ++emptyPositions;
        }
        if (other)
            QVERIFY2(holds(rig, 1, 2, 2 * c.frame_size), where.constData());
        const SNandSlot s = decode_slot(*rig.pedal, *rig.model, 0);
        QVERIFY2(s.error.isEmpty(), (where + ": " + s.error.toLatin1()).constData());
        QCOMPARE(rig.pedal->program_violations(), 0ull);
        ++positions;
        if (result == ACTION_OK)
            ++succeeded;
        else if (replaced)
            ++replacedAnyway;
        else if (previous)
            ++kept;
        if (result == ACTION_OK && sent < n)
            break;
    }
    QVERIFY(emptyPositions <= 1);
    // The fault told at every position before the last, which ran past the
    // end: the write failed, or it took other commands than the clean run
    // to get past it. Were faults not injected at all, every position would
    // look like the clean run. A bad answer or a wrong sum is told only
    // where an answer carries data the host checks (the old layout's
    // verification); an acknowledgement's checksum is not looked at.
    const unsigned int clean = runs.back().second;
    int disturbed = 0;
    for (size_t k = 0; k + 1 < runs.size(); ++k)
        disturbed += !runs[k].first || runs[k].second != clean;
    QVERIFY(positions >= 6);
    if (fault == CVirtualPedal::FAULT_BAD_CHECKSUM || fault == CVirtualPedal::FAULT_WRONG_SUM)
        QVERIFY(file || disturbed >= 1);
    else
    {
        QCOMPARE(disturbed, positions - 1);
        QVERIFY(succeeded < positions);
    }
    if (fault == POWER_CUT)
        QCOMPARE(succeeded, 1);
    qInfo("%d positions: %d succeeded, %d failed keeping the previous song, %d failed "
          "with the new song in place, %d left the slot empty",
          positions, succeeded, kept, replacedAnyway, emptyPositions);
}

void tst_song_safety::interrupted_delete_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<int>("fault");
    for (unsigned int model : {10002u, 10003u})
    {
        QTest::addRow("%s, answer lost", get_model_info(model)->name)
            << model << int(CVirtualPedal::FAULT_NO_ANSWER);
        QTest::addRow("%s, refused", get_model_info(model)->name)
            << model << int(CVirtualPedal::FAULT_STATUS_1);
    }
}

// A delete is one erase. Its answer lost (the erase ran) or refused (it did
// not): the store asks for a reload before it writes again, and the write
// after that reload is found where the next load looks.
void tst_song_safety::interrupted_delete()
{
    QFETCH(unsigned int, model);
    QFETCH(int, fault);
    SSongRig rig(model);
    const SNandFlashConfig& c = rig.cfg();
    const bool other = rig.model->song_count > 1;
    unsigned int start = 10;
    rig.store->set_random_source([&] { return start; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const unsigned int length = c.page_data_size + 5 * c.frame_size;
    QCOMPARE(put(rig, 0, 1, length), ACTION_OK);
    if (other)
        QCOMPARE(put(rig, 1, 2, 2 * c.frame_size), ACTION_OK);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);

    const CUSBConnect::STimeouts normal = rig.conn.timeouts();
    rig.conn.set_timeouts(brief(normal));
    rig.pedal->inject_fault(CVirtualPedal::CMD_ERASE, 1, static_cast<CVirtualPedal::EFault>(fault));
    QCOMPARE(rig.store->delete_file(0), ACTION_FLASH_ERASE_FAILED);
    rig.conn.set_timeouts(normal);
    QVERIFY(!rig.store->is_load_complete());
    QCOMPARE(put(rig, 0, 3, length), LOOPER_WRITE_REFUSED);

    const bool erased = fault == CVirtualPedal::FAULT_NO_ANSWER;
    QCOMPARE(decode_slot(*rig.pedal, *rig.model, 0).empty, erased);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.store->is_file_exist(0), !erased);
    if (!erased)
        QVERIFY(holds(rig, 0, 1, length));

    // The next write lands where a reload finds it.
    start = 200;
    QCOMPARE(put(rig, 0, 3, length), ACTION_OK);
    QVERIFY(rig.reopen());
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QVERIFY(holds(rig, 0, 3, length));
    const SNandSlot s = decode_slot(*rig.pedal, *rig.model, 0);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.length, length);
    QCOMPARE(check_nand_song(*rig.pedal, c, s.chain, 3, length), QString());
    if (other)
        QVERIFY(holds(rig, 1, 2, 2 * c.frame_size));
    QCOMPARE(rig.pedal->program_violations(), 0ull);
}

QTEST_GUILESS_MAIN(tst_song_safety)
#include "tst_song_safety.moc"
