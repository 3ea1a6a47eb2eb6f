// Copy, move and swap with the library: a cut at any command is finished
// from the journal at the next load, a cut nobody recorded is settled by
// the question, a swap on a full pedal goes through the cache, and a copy of
// a song the cache holds reads nothing. The tests' own NAND reader and the
// cache judge every state: each song whole in some slot or in the cache,
// no slot mixed, no two slots naming the same blocks at the end.
#include "SongRig.h"

#include "library/CSlotNames.h"
#include "library/CSlotOperations.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace
{
constexpr int POWER_CUT = -1;
constexpr unsigned int kModel = 10002;

QByteArray sha_of(const std::vector<unsigned char>& bytes)
{
    return QCryptographicHash::hash(
               QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())),
               QCryptographicHash::Sha256)
        .toHex();
}

// A pedal with a library and a cache in a folder of their own.
struct SBench
{
    explicit SBench(const QString& folder)
        : library(folder + "/library.sqlite"), cache(folder + "/songs"), names(library, &cache),
          ops(names, *rig.store, rig.conn)
    {
        names.set_pedal({CSongLibrary::pedal_key(kModel, 0, QString()), kModel});
        rig.store->set_random_source([] { return 10u; });
    }
    bool load()
    {
        if (!rig.reopen() || rig.store->load_song_info() != ACTION_OK)
            return false;
        names.refresh(*rig.store, rig.conn);
        return true;
    }

    SSongRig rig{kModel};
    CSongLibrary library;
    CSongCache cache;
    CSlotNames names;
    CSlotOperations ops;
};

struct SSong
{
    unsigned int seed;
    unsigned int length;
};

// Which song each slot holds whole (-1 empty), any slot that holds none
// whole, and whether two slots name a common block.
struct SSurvey
{
    std::vector<int> holder;
    QString fault;
    bool shared = false;
};

SSurvey survey(const SSongRig& rig, const std::vector<SSong>& songs)
{
    SSurvey r;
    std::vector<unsigned short> seen;
    for (unsigned int i = 0; i < rig.model->song_count; ++i)
    {
        const SNandSlot s = decode_slot(*rig.pedal, *rig.model, i);
        int found = -1;
        if (!s.error.isEmpty())
            r.fault = QString("slot %1: %2").arg(i).arg(s.error);
        else if (!s.empty)
        {
            for (size_t k = 0; k < songs.size() && found < 0; ++k)
                if (s.length == songs[k].length &&
                    check_nand_song(*rig.pedal, rig.cfg(), s.chain, songs[k].seed, songs[k].length)
                        .isEmpty())
                    found = int(k);
            if (found < 0)
                r.fault = QString("slot %1 holds no song whole").arg(i);
            for (unsigned short b : s.chain)
                r.shared = r.shared || std::count(seen.begin(), seen.end(), b) != 0;
            seen.insert(seen.end(), s.chain.begin(), s.chain.end());
        }
        r.holder.push_back(found);
    }
    return r;
}

bool cached(CSongCache& cache, const SSong& song)
{
    QByteArray bytes;
    return cache.get(sha_of(make_song(song.seed, song.length)), bytes);
}

// Writes the songs into slots 0.. and names them "Song <seed>" in the library.
void fill(SBench& b, const std::vector<SSong>& songs)
{
    for (unsigned int slot = 0; slot < songs.size(); ++slot)
    {
        std::vector<unsigned char> data = make_song(songs[slot].seed, songs[slot].length);
        QCOMPARE(b.rig.store->write_file(slot, data.data(), songs[slot].length, nullptr),
                 ACTION_OK);
        QVERIFY(b.names.record_written(slot, data.data(), songs[slot].length, b.rig.cfg(),
                                       *b.rig.store, b.rig.conn,
                                       QString("Song %1").arg(songs[slot].seed), QString()));
    }
    QVERIFY(b.load());
}

enum EOp
{
    OP_MOVE,
    OP_SWAP
};

CUSBConnect::STimeouts brief(CUSBConnect::STimeouts t)
{
    t.read_chunk = t.write_chunk = t.erase = t.checksum = 400;
    return t;
}

// Arms the fault at command n of the next operation; the returned function
// restores power and answers.
std::function<void()> arm(SSongRig& rig, int fault, unsigned int n)
{
    const CUSBConnect::STimeouts normal = rig.conn.timeouts();
    rig.pedal->reset_counters();
    if (fault == POWER_CUT)
        rig.power_cut_after(n - 1);
    else
    {
        rig.conn.set_timeouts(brief(normal));
        rig.pedal->inject_fault(CVirtualPedal::CMD_ANY, n, CVirtualPedal::EFault(fault));
    }
    return [&rig, normal]
    {
        rig.power_on();
        rig.pedal->clear_faults();
        rig.conn.set_timeouts(normal);
    };
}
} // namespace

class tst_slot_operations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void plan_bytes_round_trip();
    void finished_from_the_journal_data();
    void finished_from_the_journal();
    void swap_through_the_cache_data();
    void swap_through_the_cache();
    void unrecorded_cut_asks_which_slot_keeps_data();
    void unrecorded_cut_asks_which_slot_keeps();
    void copy_from_the_cache_data();
    void copy_from_the_cache();
    void changed_between_connections_data();
    void changed_between_connections();
};

void tst_slot_operations::plan_bytes_round_trip()
{
    SSlotOperation op;
    op.kind = SLOT_SWAP;
    op.source = 2;
    op.target = 29;
    op.free_slot = 7;
    op.source_song = {5000, {3, 4, 900}};
    op.target_song = {12, {1969}};
    const QByteArray bytes = SlotPlan::encode(op);
    SSlotOperation back;
    QVERIFY(SlotPlan::decode(bytes, back));
    QCOMPARE(back.kind, op.kind);
    QCOMPARE(back.source, op.source);
    QCOMPARE(back.target, op.target);
    QCOMPARE(back.free_slot, op.free_slot);
    QVERIFY(back.source_song == op.source_song && back.target_song == op.target_song);

    // Whatever the database file holds: cut short, trailing bytes, a chain
    // longer than any layout's, a slot out of range.
    QVERIFY(!SlotPlan::decode(bytes.left(bytes.size() - 1), back));
    QVERIFY(!SlotPlan::decode(bytes + 'x', back));
    QByteArray longChain = bytes;
    longChain[9 + 4] = char(0xFF);
    longChain[9 + 5] = char(0xFF);
    QVERIFY(!SlotPlan::decode(longChain, back));
    QByteArray farSlot = bytes;
    farSlot[4] = char(0x10);
    QVERIFY(!SlotPlan::decode(farSlot, back));
    QVERIFY(!SlotPlan::decode(QByteArray(), back));
}

// Slots 0, 1 and 2 hold songs; 3 is empty. A cut at every command position
// of a move or swap is finished at the next load from the journal, with no
// question, and the names follow their songs.
void tst_slot_operations::finished_from_the_journal_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<unsigned int>("target");
    QTest::addColumn<int>("fault");
    for (int fault : {POWER_CUT, int(CVirtualPedal::FAULT_NO_ANSWER)})
    {
        const char* how = fault == POWER_CUT ? "power cut" : "answer lost";
        QTest::addRow("move to an empty slot, %s", how) << int(OP_MOVE) << 3u << fault;
        QTest::addRow("move over a song, %s", how) << int(OP_MOVE) << 1u << fault;
        QTest::addRow("swap, %s", how) << int(OP_SWAP) << 1u << fault;
    }
}

void tst_slot_operations::finished_from_the_journal()
{
    QFETCH(int, op);
    QFETCH(unsigned int, target);
    QFETCH(int, fault);
    QTemporaryDir dir;
    SBench b(dir.path());
    QVERIFY(b.load());
    const SNandFlashConfig& c = b.rig.cfg();
    const std::vector<SSong> songs = {{1, c.page_data_size + 5 * c.frame_size},
                                      {2, 2 * c.page_data_size + 3 * c.frame_size},
                                      {3, 4 * c.frame_size}};
    fill(b, songs);
    const QString before = dir.filePath("before.flash");
    const QString libraryBefore = dir.filePath("before.sqlite");
    QVERIFY(b.rig.pedal->save_flash(before.toStdString()));
    QVERIFY(QFile::copy(b.library.path(), libraryBefore));

    std::vector<int> want = {0, 1, 2, -1};
    if (op == OP_MOVE)
        want = target == 1 ? std::vector<int>{-1, 0, 2, -1} : std::vector<int>{-1, 1, 2, 0};
    else
        want = {1, 0, 2, -1};
    want.resize(b.rig.model->song_count, -1);

    for (unsigned int n = 1;; ++n)
    {
        QVERIFY2(n < 40, "the operation never finished");
        // Each position starts from the same flash and the same library.
        const QString folder = dir.filePath(QString::number(n));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(libraryBefore, folder + "/library.sqlite"));
        SBench run(folder);
        QVERIFY(run.rig.pedal->load_flash(before.toStdString()));
        QVERIFY(run.load());
        QCOMPARE(run.names.title(0), QString("Song 1"));

        const std::function<void()> restore = arm(run.rig, fault, n);
        const ELooperActionResult result =
            op == OP_MOVE ? run.ops.move(0, target, true) : run.ops.swap(0, target, nullptr);
        const unsigned int sent = run.rig.pedal->commands(CVirtualPedal::CMD_ANY);
        restore();
        const QByteArray where = QString("command %1, result %2").arg(n).arg(result).toLatin1();

        QVERIFY(run.load());
        const SSurvey cut = survey(run.rig, songs);
        QVERIFY2(cut.fault.isEmpty(), (where + ": " + cut.fault.toLatin1()).constData());
        for (int song : {0, 2, target == 1 && op == OP_MOVE ? 0 : 1})
            QVERIFY2(std::count(cut.holder.begin(), cut.holder.end(), song) != 0,
                     (where + ": song lost").constData());

        int finished = 0;
        QCOMPARE(run.ops.finish_journal(nullptr, &finished), ACTION_OK);
        QVERIFY(run.rig.prompt.records.isEmpty());
        QVERIFY(run.load());
        const SSurvey done = survey(run.rig, songs);
        QVERIFY2(done.fault.isEmpty(), (where + ": " + done.fault.toLatin1()).constData());
        QVERIFY2(!done.shared && run.ops.shared().empty(), where.constData());
        QVERIFY(run.library.journal_pending(run.names.pedal()).isEmpty());
        if (done.holder == want)
        {
            // Names follow their songs.
            const unsigned int moved = op == OP_MOVE ? target : 1;
            QCOMPARE(run.names.title(moved), QString("Song 1"));
            if (op == OP_SWAP)
                QCOMPARE(run.names.title(0), QString("Song 2"));
            else
                QCOMPARE(run.names.title(0), QString());
        }
        else
        {
            // Cut before the first command took effect: nothing changed, and
            // nothing is started behind the user's back.
            std::vector<int> start = {0, 1, 2, -1};
            start.resize(want.size(), -1);
            QVERIFY2(result != ACTION_OK && finished == 0 && done.holder == start,
                     where.constData());
        }
        QCOMPARE(run.rig.pedal->program_violations(), 0ull);
        if (result == ACTION_OK && sent < n)
            break;
    }
}

// Every slot holds a song: a swap of slots 0 and 1 passes A's song through
// the cache. At every cut each song is whole in some slot or in the cache,
// and the next load finishes the swap from the journal.
void tst_slot_operations::swap_through_the_cache_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("inCache");
    for (int fault : {POWER_CUT, int(CVirtualPedal::FAULT_NO_ANSWER)})
        for (bool inCache : {false, true})
            QTest::addRow("%s, A %s", fault == POWER_CUT ? "power cut" : "answer lost",
                          inCache ? "in the cache" : "read first")
                << fault << inCache;
}

void tst_slot_operations::swap_through_the_cache()
{
    QFETCH(int, fault);
    QFETCH(bool, inCache);
    QTemporaryDir dir;
    std::vector<SSong> songs;
    std::vector<int> start, want;
    QString before, libraryBefore;
    {
        SBench b(dir.path() + "/setup");
        QVERIFY(b.load());
        const SNandFlashConfig& c = b.rig.cfg();
        for (unsigned int slot = 0; slot < b.rig.model->song_count; ++slot)
            songs.push_back({slot + 1, (slot < 2 ? 3 + slot : 1) * c.frame_size});
        fill(b, songs);
        if (inCache)
        {
            std::vector<unsigned char> a = make_song(songs[0].seed, songs[0].length);
            QVERIFY(b.names.record_read(0, a.data(), songs[0].length, c, *b.rig.store, b.rig.conn));
        }
        before = dir.filePath("before.flash");
        libraryBefore = dir.filePath("before.sqlite");
        QVERIFY(b.rig.pedal->save_flash(before.toStdString()));
        QVERIFY(QFile::copy(b.library.path(), libraryBefore));
        for (unsigned int slot = 0; slot < b.rig.model->song_count; ++slot)
            start.push_back(int(slot));
        want = start;
        std::swap(want[0], want[1]);
    }

    for (unsigned int n = 1;; ++n)
    {
        QVERIFY2(n < 60, "the swap never finished");
        const QString folder = dir.filePath(QString::number(n));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(libraryBefore, folder + "/library.sqlite"));
        if (inCache)
            QVERIFY(QDir().rename(dir.filePath("setup/songs"), folder + "/songs"));
        SBench run(folder);
        QVERIFY(run.rig.pedal->load_flash(before.toStdString()));
        QVERIFY(run.load());

        const std::function<void()> restore = arm(run.rig, fault, n);
        const ELooperActionResult result = run.ops.swap(0, 1, nullptr);
        const unsigned int sent = run.rig.pedal->commands(CVirtualPedal::CMD_ANY);
        const unsigned int reads = run.rig.pedal->commands(CVirtualPedal::CMD_READ);
        restore();
        const QByteArray where = QString("command %1, result %2").arg(n).arg(result).toLatin1();
        // Untroubled, a cached A costs no read (a lost answer may cost a check).
        if (inCache && sent < n)
            QVERIFY2(reads == 0, where.constData());

        QVERIFY(run.load());
        const SSurvey cut = survey(run.rig, songs);
        QVERIFY2(cut.fault.isEmpty(), (where + ": " + cut.fault.toLatin1()).constData());
        for (int song = 0; song < int(songs.size()); ++song)
            QVERIFY2(std::count(cut.holder.begin(), cut.holder.end(), song) != 0 ||
                         (song == 0 && cached(run.cache, songs[0])),
                     (where + ": song lost").constData());

        QCOMPARE(run.ops.finish_journal(nullptr), ACTION_OK);
        QVERIFY(run.load());
        SSurvey done = survey(run.rig, songs);
        if (done.holder == start)
        {
            // Nothing changed yet: asked again, it goes through.
            QVERIFY2(result != ACTION_OK, where.constData());
            QCOMPARE(run.ops.swap(0, 1, nullptr), ACTION_OK);
            QVERIFY(run.load());
            done = survey(run.rig, songs);
        }
        QVERIFY2(done.fault.isEmpty(), (where + ": " + done.fault.toLatin1()).constData());
        QVERIFY2(done.holder == want && !done.shared, where.constData());
        QVERIFY(run.library.journal_pending(run.names.pedal()).isEmpty());
        QCOMPARE(run.names.title(0), QString("Song 2"));
        QCOMPARE(run.names.title(1), QString("Song 1"));
        QCOMPARE(run.rig.pedal->program_violations(), 0ull);
        if (inCache)
            QVERIFY(QDir().rename(folder + "/songs", dir.filePath("setup/songs")));
        if (result == ACTION_OK && sent < n)
            break;
    }
}

// A move cut after the target's directory, with nothing recorded: the
// load finds two slots naming one song and asks which keeps it.
void tst_slot_operations::unrecorded_cut_asks_which_slot_keeps_data()
{
    QTest::addColumn<bool>("keepFirst");
    QTest::newRow("first keeps") << true;
    QTest::newRow("second keeps") << false;
}

void tst_slot_operations::unrecorded_cut_asks_which_slot_keeps()
{
    QFETCH(bool, keepFirst);
    QTemporaryDir dir;
    SBench b(dir.path());
    QVERIFY(b.load());
    const SNandFlashConfig& c = b.rig.cfg();
    const std::vector<SSong> songs = {{1, c.page_data_size + 5 * c.frame_size},
                                      {2, 3 * c.frame_size}};
    fill(b, songs);
    SSlotOperation plan;
    QCOMPARE(b.rig.store->plan_move(0, 4, false, plan), ACTION_OK);
    b.rig.power_cut_after(1);
    QVERIFY(b.rig.store->run_slot_operation(plan) != ACTION_OK);
    b.rig.power_on();
    QVERIFY(b.load());

    if (keepFirst)
        b.rig.prompt.answer_yes();
    else
        b.rig.prompt.answer_no();
    QVERIFY(b.ops.settle(b.rig.prompt, nullptr, nullptr));
    QCOMPARE(b.rig.prompt.texts(),
             QStringList{"Slots 1 and 5 hold the same song after an interrupted move or swap. "
                         "Keep the song in slot 1? (No keeps it in slot 5.) The other slot is "
                         "emptied; the song itself is not touched."});
    QVERIFY(b.load());
    const SSurvey s = survey(b.rig, songs);
    QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
    QVERIFY(!s.shared);
    QCOMPARE(s.holder[0], keepFirst ? 0 : -1);
    QCOMPARE(s.holder[4], keepFirst ? -1 : 0);
    QCOMPARE(s.holder[1], 1);
}

// A copy of a song the cache holds costs one write; otherwise the song is
// read, and the read song goes into the cache. The copy takes the name.
void tst_slot_operations::copy_from_the_cache_data()
{
    QTest::addColumn<bool>("inCache");
    QTest::newRow("in the cache") << true;
    QTest::newRow("not in the cache") << false;
}

void tst_slot_operations::copy_from_the_cache()
{
    QFETCH(bool, inCache);
    QTemporaryDir dir;
    SBench b(dir.path());
    QVERIFY(b.load());
    const SNandFlashConfig& c = b.rig.cfg();
    const std::vector<SSong> songs = {{1, 2 * c.page_data_size + 7 * c.frame_size},
                                      {2, 3 * c.frame_size}};
    fill(b, songs);
    if (inCache)
    {
        std::vector<unsigned char> a = make_song(songs[0].seed, songs[0].length);
        QVERIFY(b.names.record_read(0, a.data(), songs[0].length, c, *b.rig.store, b.rig.conn));
        QVERIFY(b.load());
    }
    QCOMPARE(cached(b.cache, songs[0]), inCache);

    b.rig.pedal->reset_counters();
    QCOMPARE(b.ops.copy(0, 1, false, nullptr), LOOPER_TARGET_OCCUPIED);
    QCOMPARE(b.rig.pedal->commands(CVirtualPedal::CMD_ANY), 0u);
    QCOMPARE(b.ops.copy(0, 1, true, nullptr), ACTION_OK);
    QCOMPARE(b.rig.pedal->commands(CVirtualPedal::CMD_READ) == 0, inCache);
    QVERIFY(cached(b.cache, songs[0]));
    QCOMPARE(b.names.title(1), QString("Song 1"));

    QVERIFY(b.load());
    const SSurvey s = survey(b.rig, songs);
    QVERIFY2(s.fault.isEmpty(), qPrintable(s.fault));
    QVERIFY(!s.shared);
    QCOMPARE(s.holder[0], 0);
    QCOMPARE(s.holder[1], 0);
    QCOMPARE(b.names.title(1), QString("Song 1"));
}

QTEST_MAIN(tst_slot_operations)
#include "tst_slot_operations.moc"

// Between the cut and the next connection the pedal was played on its own.
// A swap through the cache cut after B was cleared, then a recording into B
// (of A's old song's length or another): B's recording is never written
// over, A's old song is kept in the library (pinned, named) and can be
// written to a free slot. A move cut after the target's directory, then a
// byte of the song changed in place: the move is finished, but the name
// does not follow bytes the pedal's sums do not prove.
void tst_slot_operations::changed_between_connections_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("cache swap, B recorded at A's length") << "equal";
    QTest::newRow("cache swap, B recorded at another length") << "other";
    QTest::newRow("move, a byte changed in place") << "byte";
}

void tst_slot_operations::changed_between_connections()
{
    QFETCH(QString, what);
    const bool swap = what != "byte";
    QTemporaryDir dir;
    std::vector<SSong> songs;
    QString before, libraryBefore;
    {
        SBench b(dir.path() + "/setup");
        QVERIFY(b.load());
        const SNandFlashConfig& c = b.rig.cfg();
        const unsigned int count = swap ? b.rig.model->song_count : 3;
        for (unsigned int slot = 0; slot < count; ++slot)
            songs.push_back({slot + 1, (slot < 2 ? 3 + slot : 1) * c.frame_size});
        fill(b, songs);
        std::vector<unsigned char> a = make_song(songs[0].seed, songs[0].length);
        QVERIFY(b.names.record_read(0, a.data(), songs[0].length, c, *b.rig.store, b.rig.conn));
        before = dir.filePath("before.flash");
        libraryBefore = dir.filePath("before.sqlite");
        QVERIFY(b.rig.pedal->save_flash(before.toStdString()));
        QVERIFY(QFile::copy(b.library.path(), libraryBefore));
    }
    const unsigned int target = swap ? 1 : 3;
    for (unsigned int n = 1;; ++n)
    {
        QVERIFY2(n < 40, "no cut left the state looked for");
        const QString folder = dir.filePath(QString::number(n));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(libraryBefore, folder + "/library.sqlite"));
        QVERIFY(QDir().rename(dir.filePath("setup/songs"), folder + "/songs"));
        SBench run(folder);
        QVERIFY(run.rig.pedal->load_flash(before.toStdString()));
        QVERIFY(run.load());
        const std::function<void()> restore = arm(run.rig, POWER_CUT, n);
        if (swap)
            run.ops.swap(0, 1, nullptr);
        else
            run.ops.move(0, target, true);
        restore();
        QVERIFY(run.load());
        const SSurvey cut = survey(run.rig, songs);
        // The swap: B cleared, A's song only in the cache. The move: both
        // slots name the song.
        const bool wanted = swap ? cut.holder[0] == 1 && cut.holder[1] == -1
                                 : cut.holder[0] == 0 && cut.holder[target] == 0;
        if (!wanted)
        {
            QVERIFY(QDir().rename(folder + "/songs", dir.filePath("setup/songs")));
            continue;
        }

        // The pedal, on its own.
        const SNandFlashConfig& c = run.rig.cfg();
        if (swap)
        {
            const SSong recorded{99, what == "equal" ? songs[0].length : 7 * c.frame_size};
            std::vector<unsigned char> data = make_song(recorded.seed, recorded.length);
            run.rig.store->set_random_source([] { return 3u; });
            QCOMPARE(run.rig.store->write_file(1, data.data(), recorded.length, nullptr),
                     ACTION_OK);
            songs.push_back(recorded);
        }
        else
        {
            const SNandSlot slot = decode_slot(*run.rig.pedal, *run.rig.model, target);
            // Audio page 0 lies in the first block's last page.
            const unsigned int at = nand_address(c, slot.chain[0], c.pages_per_block - 1) + 10;
            unsigned char b = static_cast<unsigned char>(run.rig.pedal->read_nand(at, 1)[0] + 1);
            QVERIFY(run.rig.pedal->write_nand_raw(at, &b, 1));
        }

        QVERIFY(run.load());
        QCOMPARE(run.ops.finish_journal(nullptr), ACTION_OK);
        QVERIFY(run.rig.prompt.records.isEmpty());
        QVERIFY(run.load());
        QVERIFY(run.library.journal_pending(run.names.pedal()).isEmpty());
        QVERIFY(run.ops.shared().empty());
        if (!swap)
        {
            QVERIFY(!run.rig.store->is_file_exist(0));
            QCOMPARE(run.names.title(target), QString("Recorded on the pedal"));
            QVERIFY(run.ops.newly_kept().isEmpty());
            break;
        }
        const SSurvey done = survey(run.rig, songs);
        QVERIFY2(done.fault.isEmpty(), qPrintable(done.fault));
        QCOMPARE(done.holder[0], 1);
        QCOMPARE(done.holder[1], int(songs.size()) - 1); // the recording, untouched
        QCOMPARE(std::count(done.holder.begin(), done.holder.end(), 0), 0);
        QCOMPARE(run.names.title(0), QString("Song 2"));
        QCOMPARE(run.names.title(1), QString("Recorded on the pedal"));
        const QByteArray x = sha_of(make_song(songs[0].seed, songs[0].length));
        QCOMPARE(run.ops.newly_kept().size(), 1);
        QCOMPARE(run.ops.newly_kept()[0].song.sha256, x);
        QCOMPARE(run.ops.newly_kept()[0].song.name, QString("Song 1"));
        QCOMPARE(run.ops.kept_text(run.ops.newly_kept()[0]),
                 QString("The song \u201cSong 1\u201d, last in slot 1, is on no slot now: an "
                         "interrupted swap could not put it back because the pedal has changed "
                         "since. It is kept in the song library."));
        QVERIFY(run.library.pinned_songs().contains(x));
        // Kept across a cache that must shrink, and into a slot made free.
        QVERIFY(cached(run.cache, songs[0]));
        QCOMPARE(run.ops.free_slot(), -1);
        QCOMPARE(run.rig.store->delete_file(2), ACTION_OK);
        QVERIFY(run.load());
        QCOMPARE(run.ops.restore_kept(x, 1, nullptr), LOOPER_TARGET_OCCUPIED);
        QCOMPARE(run.ops.free_slot(), 2);
        QCOMPARE(run.ops.restore_kept(x, 2, nullptr), ACTION_OK);
        QVERIFY(run.load());
        QCOMPARE(survey(run.rig, songs).holder[2], 0);
        QCOMPARE(run.names.title(2), QString("Song 1"));
        QVERIFY(run.library.kept_songs().isEmpty());
        break;
    }
}
