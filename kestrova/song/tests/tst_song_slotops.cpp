// Copy, move and swap between slots. A move or swap interrupted at any
// command (power cut, lost answer, refused command) must leave every song
// whole in some slot, no slot mixed, and after the kept plan is run again
// the intended layout with no two slots naming the same blocks. The tests'
// own NAND reader judges the flash.
#include "SongRig.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace
{
constexpr int POWER_CUT = -1;

struct SSong
{
    unsigned int seed;
    unsigned int length;
};

ELooperActionResult put(SSongRig& rig, unsigned int slot, const SSong& song)
{
    std::vector<unsigned char> data = make_song(song.seed, song.length);
    return rig.store->write_file(slot, data.data(), song.length, nullptr);
}

CUSBConnect::STimeouts brief(CUSBConnect::STimeouts t)
{
    t.read_chunk = t.write_chunk = t.erase = t.checksum = 400;
    return t;
}

// What the NAND holds: for each slot the index of the song it holds whole
// (-1 empty), the pairs of slots naming a common block, and the first fault.
struct SSurvey
{
    std::vector<int> holder;
    std::set<std::pair<unsigned int, unsigned int>> shared;
    QString fault;
};

SSurvey survey(const SSongRig& rig, const std::vector<SSong>& songs)
{
    SSurvey r;
    const unsigned int count = rig.model->song_count;
    std::vector<SNandSlot> nand;
    for (unsigned int i = 0; i < count; ++i)
    {
        nand.push_back(decode_slot(*rig.pedal, *rig.model, i));
        const SNandSlot& s = nand.back();
        int found = -1;
        if (!s.error.isEmpty())
            r.fault = QString("slot %1: %2").arg(i).arg(s.error);
        else if (!s.empty)
        {
            for (size_t k = 0; k < songs.size() && found < 0; ++k)
            {
                if (s.length == songs[k].length &&
                    check_nand_song(*rig.pedal, rig.cfg(), s.chain, songs[k].seed, songs[k].length)
                        .isEmpty())
                    found = static_cast<int>(k);
            }
            if (found < 0)
                r.fault = QString("slot %1 holds no song whole").arg(i);
        }
        r.holder.push_back(found);
    }
    for (unsigned int i = 0; i < count; ++i)
        for (unsigned int k = i + 1; k < count; ++k)
        {
            if (nand[i].empty || nand[k].empty)
                continue;
            for (unsigned short b : nand[i].chain)
                if (std::count(nand[k].chain.begin(), nand[k].chain.end(), b) != 0)
                    r.shared.insert({i, k});
        }
    return r;
}

std::set<std::pair<unsigned int, unsigned int>> store_shared(SSongRig& rig)
{
    std::set<std::pair<unsigned int, unsigned int>> pairs;
    for (const SSharedChain& s : rig.store->find_shared_chains())
        pairs.insert({s.first, s.second});
    return pairs;
}

enum EOp
{
    OP_MOVE,
    OP_SWAP,
    OP_COPY,
    OP_COPY_CACHED
};
} // namespace

class tst_song_slotops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void interrupted_data();
    void interrupted();
    void refused_data();
    void refused();
    void directories_only();
    void shared_chain_settled_by_delete();
    void stale_plan_changes_nothing();
};

// Slots 0, 1 and 2 hold songs A, B and C; 3 is empty. A swap of 0 and 1
// passes through slot 3.
void tst_song_slotops::interrupted_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<unsigned int>("target");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("full");
    const struct
    {
        const char* name;
        int fault;
    } faults[] = {{"power cut", POWER_CUT},
                  {"answer lost", CVirtualPedal::FAULT_NO_ANSWER},
                  {"refused", CVirtualPedal::FAULT_STATUS_1}};
    const struct
    {
        const char* name;
        int op;
        unsigned int target;
        bool full; // the information blocks written to have no free page
    } ops[] = {{"move to an empty slot", OP_MOVE, 3, false},
               {"move over a song", OP_MOVE, 1, false},
               {"move over a song, full information block", OP_MOVE, 1, true},
               {"swap", OP_SWAP, 1, false},
               {"swap, full information blocks", OP_SWAP, 1, true},
               {"copy to an empty slot", OP_COPY, 3, false},
               {"copy over a song", OP_COPY, 1, false},
               {"copy from the cache", OP_COPY_CACHED, 3, false}};
    for (const auto& o : ops)
        for (const auto& f : faults)
            QTest::addRow("%s, %s", o.name, f.name) << o.op << o.target << f.fault << o.full;
}

void tst_song_slotops::interrupted()
{
    QFETCH(int, op);
    QFETCH(unsigned int, target);
    QFETCH(int, fault);
    QFETCH(bool, full);
    SSongRig rig(10002);
    const SNandFlashConfig& c = rig.cfg();
    rig.store->set_random_source([] { return 10u; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);

    const std::vector<SSong> songs = {{1, c.page_data_size + 5 * c.frame_size},
                                      {2, 2 * c.page_data_size + 3 * c.frame_size},
                                      {3, 4 * c.frame_size}};
    if (full)
    {
        for (unsigned int slot : {0u, 1u})
            for (unsigned int k = 0; k < 63; ++k)
                QCOMPARE(put(rig, slot, SSong{1000 + k, c.frame_size}), ACTION_OK);
    }
    for (unsigned int slot = 0; slot < 3; ++slot)
        QCOMPARE(put(rig, slot, songs[slot]), ACTION_OK);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);

    // The layout the operation leads to.
    std::vector<int> want = {0, 1, 2, -1};
    const bool overwrite = target == 1;
    if (op == OP_MOVE)
        want = overwrite ? std::vector<int>{-1, 0, 2, -1} : std::vector<int>{-1, 1, 2, 0};
    else if (op == OP_SWAP)
        want = {1, 0, 2, -1};
    else
        want = overwrite ? std::vector<int>{0, 0, 2, -1} : std::vector<int>{0, 1, 2, 0};
    want.resize(rig.model->song_count, -1);
    // Songs that must stay whole somewhere at every cut: B only when it is
    // not the one being overwritten.
    const std::vector<unsigned int> kept = overwrite && op != OP_SWAP
                                               ? std::vector<unsigned int>{0, 2}
                                               : std::vector<unsigned int>{0, 1, 2};

    QTemporaryDir dir;
    const std::string before = dir.filePath("before.flash").toStdString();
    QVERIFY(rig.pedal->save_flash(before));
    const std::vector<unsigned char> cache = make_song(songs[0].seed, songs[0].length);

    const CUSBConnect::STimeouts normal = rig.conn.timeouts();
    int positions = 0, interrupted = 0;
    std::vector<std::pair<bool, unsigned int>> runs; // result OK, commands sent
    for (unsigned int n = 1;; ++n)
    {
        QVERIFY2(n < 60, "the operation never finished");
        QVERIFY(rig.pedal->load_flash(before));
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);

        // The plan is made and kept before the first command.
        SSlotOperation plan;
        if (op == OP_MOVE)
            QCOMPARE(rig.store->plan_move(0, target, overwrite, plan), ACTION_OK);
        else if (op == OP_SWAP)
        {
            QCOMPARE(rig.store->plan_swap(0, target, plan), ACTION_OK);
            QCOMPARE(plan.free_slot, 3u);
        }

        rig.pedal->reset_counters();
        if (fault == POWER_CUT)
            rig.power_cut_after(n - 1);
        else
        {
            rig.conn.set_timeouts(brief(normal));
            rig.pedal->inject_fault(CVirtualPedal::CMD_ANY, n,
                                    static_cast<CVirtualPedal::EFault>(fault));
        }
        ELooperActionResult result;
        if (op == OP_MOVE || op == OP_SWAP)
            result = rig.store->run_slot_operation(plan);
        else
            result = rig.store->copy_slot(0, target, overwrite,
                                          op == OP_COPY_CACHED ? cache.data() : nullptr,
                                          static_cast<unsigned int>(cache.size()), nullptr);
        const unsigned int sent = rig.pedal->commands(CVirtualPedal::CMD_ANY);
        runs.emplace_back(result == ACTION_OK, sent);
        rig.power_on();
        rig.pedal->clear_faults();
        rig.conn.set_timeouts(normal);
        const QByteArray where = QString("command %1, result %2").arg(n).arg(result).toLatin1();

        // Plugged in again: every song whole somewhere, nothing mixed, and
        // the load sees the same shared chains as the NAND shows.
        QVERIFY(rig.reopen());
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        SSurvey cut = survey(rig, songs);
        QVERIFY2(cut.fault.isEmpty(), (where + ": " + cut.fault.toLatin1()).constData());
        for (unsigned int song : kept)
            QVERIFY2(std::count(cut.holder.begin(), cut.holder.end(), int(song)) != 0,
                     (where + ": song lost").constData());
        QVERIFY2(store_shared(rig) == cut.shared, where.constData());
        if (op == OP_COPY || op == OP_COPY_CACHED)
            QVERIFY2(cut.shared.empty(), where.constData());
        if (result == ACTION_OK)
            QVERIFY2(cut.holder == want && cut.shared.empty(), where.constData());

        // Finish from the kept plan (a copy is simply asked again).
        if (result != ACTION_OK)
        {
            ++interrupted;
            ELooperActionResult again;
            if (op == OP_MOVE || op == OP_SWAP)
            {
                QVERIFY2(rig.store->slot_operation_state(plan) != SLOT_OP_STALE, where.constData());
                again = rig.store->run_slot_operation(plan);
            }
            else
                again = rig.store->copy_slot(0, target, true, nullptr, 0, nullptr);
            QVERIFY2(again == ACTION_OK, where.constData());
            QVERIFY(rig.reopen());
            QCOMPARE(rig.store->load_song_info(), ACTION_OK);
            const SSurvey done = survey(rig, songs);
            QVERIFY2(done.fault.isEmpty(), (where + ": " + done.fault.toLatin1()).constData());
            QVERIFY2(done.holder == want, where.constData());
            QVERIFY2(done.shared.empty(), where.constData());
        }
        if (op == OP_MOVE || op == OP_SWAP)
            QCOMPARE(rig.store->slot_operation_state(plan), SLOT_OP_DONE);
        QCOMPARE(rig.pedal->program_violations(), 0ull);
        ++positions;
        if (result == ACTION_OK && sent < n)
            break;
    }
    // The fault told at every position before the last, which ran past the
    // end: the operation broke off, or it took other commands than the
    // clean run to get past it. Were faults not injected at all, every
    // position would look like the clean run.
    const unsigned int clean = runs.back().second;
    int disturbed = 0;
    for (size_t k = 0; k + 1 < runs.size(); ++k)
        disturbed += !runs[k].first || runs[k].second != clean;
    QVERIFY(positions >= 3);
    QCOMPARE(disturbed, positions - 1);
    QVERIFY(interrupted >= 1);
    qInfo("%d positions, %d interrupted and finished", positions, interrupted);
}

void tst_song_slotops::refused_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<int>("op");
    QTest::addColumn<unsigned int>("source");
    QTest::addColumn<unsigned int>("target");
    QTest::addColumn<int>("result");
    // Slots 0 and 1 hold songs; a full pedal has none free.
    QTest::newRow("move onto a song")
        << 10002u << int(OP_MOVE) << 0u << 1u << int(LOOPER_TARGET_OCCUPIED);
    QTest::newRow("copy onto a song")
        << 10002u << int(OP_COPY) << 0u << 1u << int(LOOPER_TARGET_OCCUPIED);
    QTest::newRow("move an empty slot")
        << 10002u << int(OP_MOVE) << 4u << 5u << int(LOOPER_SOURCE_EMPTY);
    QTest::newRow("copy an empty slot")
        << 10002u << int(OP_COPY) << 4u << 5u << int(LOOPER_SOURCE_EMPTY);
    QTest::newRow("swap two empty slots")
        << 10002u << int(OP_SWAP) << 4u << 5u << int(LOOPER_SOURCE_EMPTY);
    QTest::newRow("move onto itself")
        << 10002u << int(OP_MOVE) << 0u << 0u << int(ACTION_BAD_INDEX);
    QTest::newRow("swap past the last slot")
        << 10002u << int(OP_SWAP) << 0u << 30u << int(ACTION_BAD_INDEX);
    QTest::newRow("swap on a full pedal")
        << 10002u << int(OP_SWAP) << 0u << 1u << int(LOOPER_NO_FREE_SLOT);
    // The old layout's models have one slot: nothing to copy, move or swap to.
    for (int op : {OP_MOVE, OP_SWAP, OP_COPY})
        QTest::addRow("old layout, op %d", op) << 10003u << op << 0u << 1u << int(ACTION_BAD_INDEX);
}

void tst_song_slotops::refused()
{
    QFETCH(unsigned int, model);
    QFETCH(int, op);
    QFETCH(unsigned int, source);
    QFETCH(unsigned int, target);
    QFETCH(int, result);
    SSongRig rig(model);
    const SNandFlashConfig& c = rig.cfg();
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const bool fill = QByteArray(QTest::currentDataTag()).contains("full pedal");
    const unsigned int filled = fill ? rig.model->song_count : std::min(2u, rig.model->song_count);
    for (unsigned int slot = 0; slot < filled; ++slot)
        QCOMPARE(put(rig, slot, SSong{slot + 1, 2 * c.frame_size}), ACTION_OK);

    rig.pedal->reset_counters();
    SSlotOperation plan;
    if (op == OP_MOVE)
        QCOMPARE(int(rig.store->plan_move(source, target, false, plan)), result);
    else if (op == OP_SWAP)
        QCOMPARE(int(rig.store->plan_swap(source, target, plan)), result);
    else
        QCOMPARE(int(rig.store->copy_slot(source, target, false, nullptr, 0, nullptr)), result);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
}

// A move or swap sends directories only, however long the song; a swap
// with one empty slot is a move into it.
void tst_song_slotops::directories_only()
{
    SSongRig rig(10002);
    const SNandFlashConfig& c = rig.cfg();
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const SSong a{1, 3 * c.pages_per_block * c.page_data_size};
    const SSong b{2, 5 * c.frame_size};
    QCOMPARE(put(rig, 0, a), ACTION_OK);
    QCOMPARE(put(rig, 1, b), ACTION_OK);

    SSlotOperation plan;
    QCOMPARE(rig.store->plan_swap(0, 1, plan), ACTION_OK);
    rig.pedal->reset_counters();
    QCOMPARE(rig.store->run_slot_operation(plan), ACTION_OK);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_READ), 0u);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_WRITE), 3u);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ERASE), 1u);

    QCOMPARE(rig.store->plan_swap(5, 0, plan), ACTION_OK);
    QCOMPARE(plan.kind, SLOT_MOVE);
    QCOMPARE(plan.source, 0u);
    QCOMPARE(plan.target, 5u);
    rig.pedal->reset_counters();
    QCOMPARE(rig.store->run_slot_operation(plan), ACTION_OK);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 2u);

    QVERIFY(rig.reopen());
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const SSurvey s = survey(rig, {a, b});
    QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
    std::vector<int> want(rig.model->song_count, -1);
    want[1] = 0;
    want[5] = 1;
    QCOMPARE(s.holder, want);
}

// Without the plan, the two slots a cut move leaves naming one song are
// settled by deleting one; until then no move starts, and a song written
// over one of them does not free blocks the other still names.
void tst_song_slotops::shared_chain_settled_by_delete()
{
    SSongRig rig(10002);
    const SNandFlashConfig& c = rig.cfg();
    unsigned int start = 10;
    rig.store->set_random_source([&] { return start; });
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    const SSong a{1, c.page_data_size + 5 * c.frame_size};
    const SSong b{2, 3 * c.frame_size};
    QCOMPARE(put(rig, 0, a), ACTION_OK);
    QCOMPARE(put(rig, 1, b), ACTION_OK);

    SSlotOperation plan;
    QCOMPARE(rig.store->plan_move(0, 4, false, plan), ACTION_OK);
    rig.power_cut_after(1); // the target's directory is written, the source kept
    QVERIFY(rig.store->run_slot_operation(plan) != ACTION_OK);
    rig.power_on();
    QVERIFY(rig.reopen());
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.store->slot_operation_state(plan), SLOT_OP_INTERRUPTED);
    QCOMPARE(rig.store->find_shared_chains().size(), size_t(1));
    QCOMPARE(rig.store->find_shared_chains()[0].first, 0u);
    QCOMPARE(rig.store->find_shared_chains()[0].second, 4u);
    QCOMPARE(rig.store->plan_move(1, 6, false, plan), LOOPER_SHARED_CHAINS);
    QCOMPARE(rig.store->plan_swap(1, 4, plan), LOOPER_SHARED_CHAINS);

    // Slot 0 records a new song; slot 4's blocks stay taken for the next write.
    QCOMPARE(put(rig, 0, SSong{3, 2 * c.frame_size}), ACTION_OK);
    start = 10; // where A lies
    QCOMPARE(put(rig, 7, SSong{4, 2 * c.frame_size}), ACTION_OK);
    QVERIFY(rig.reopen());
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    SSurvey s = survey(rig, {a, b, {3, 2 * c.frame_size}, {4, 2 * c.frame_size}});
    QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
    QCOMPARE(s.holder[4], 0);
    QCOMPARE(s.holder[7], 3);
    QVERIFY(s.shared.empty());
    QVERIFY(rig.store->find_shared_chains().empty());

    // The same cut settled the other way: the source is deleted.
    QCOMPARE(rig.store->plan_move(4, 8, false, plan), ACTION_OK);
    rig.power_cut_after(1);
    QVERIFY(rig.store->run_slot_operation(plan) != ACTION_OK);
    rig.power_on();
    QVERIFY(rig.reopen());
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(rig.store->find_shared_chains().size(), size_t(1));
    QCOMPARE(rig.store->delete_file(4), ACTION_OK);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QVERIFY(rig.store->find_shared_chains().empty());
    s = survey(rig, {a, b, {3, 2 * c.frame_size}, {4, 2 * c.frame_size}});
    QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
    QCOMPARE(s.holder[8], 0);
    QCOMPARE(s.holder[4], -1);
}

// A plan whose slots changed before it ran (a song recorded on the pedal)
// is refused without a command.
void tst_song_slotops::stale_plan_changes_nothing()
{
    SSongRig rig(10002);
    const SNandFlashConfig& c = rig.cfg();
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    QCOMPARE(put(rig, 0, SSong{1, 2 * c.frame_size}), ACTION_OK);
    QCOMPARE(put(rig, 1, SSong{2, 2 * c.frame_size}), ACTION_OK);
    SSlotOperation move, swap;
    QCOMPARE(rig.store->plan_move(0, 3, false, move), ACTION_OK);
    QCOMPARE(rig.store->plan_swap(0, 1, swap), ACTION_OK);
    QCOMPARE(put(rig, 0, SSong{3, 4 * c.frame_size}), ACTION_OK);
    rig.pedal->reset_counters();
    QCOMPARE(rig.store->slot_operation_state(move), SLOT_OP_STALE);
    QCOMPARE(rig.store->run_slot_operation(move), LOOPER_OPERATION_STALE);
    QCOMPARE(rig.store->run_slot_operation(swap), LOOPER_OPERATION_STALE);
    QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
}

QTEST_GUILESS_MAIN(tst_song_slotops)
#include "tst_song_slotops.moc"
