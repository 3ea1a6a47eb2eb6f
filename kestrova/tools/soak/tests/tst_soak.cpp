// The soak's model must catch stores that lose songs: a pedal that skips
// its erases, a store that writes a song's directory before its data
// (a cut in the data then leaves a directory naming half a song), and a
// move that empties the source before the target names the song (a cut
// between the two leaves the song in no slot). Its library checks must
// catch a journal struck out without keeping the song only the cache
// holds, two pedals of one port taken for one, and a name that follows a
// song without the pedal's proof.
#include "CSoakRun.h"
#include "SongRig.h"

#include "library/SongFingerprint.h"

#include <QtTest>

namespace
{
// The current layout written in the wrong order: directory first, then data.
ELooperActionResult directory_first(CSoakRun& run, unsigned int slot,
                                    std::vector<unsigned char>& data)
{
    const SModelInfo& model = run.model();
    const SNandFlashConfig& c = *model.nand_config;
    const auto length = static_cast<unsigned int>(data.size());
    if (model.song_format != SONG_FORMAT_FILE)
        return run.store().write_file(slot, data.data(), length, nullptr);
    std::vector<unsigned short> blocks;
    const ELooperActionResult space = run.store().apply_space(length, blocks);
    if (space != ACTION_OK)
        return space;
    CUSBConnect& conn = run.connection();
    const unsigned int info = c.info_block_start + slot;
    unsigned int page = static_cast<unsigned int>(decode_slot(run.pedal(), model, slot).page + 1);
    if (page >= c.pages_per_block)
    {
        if (!conn.flash_erase(FLASH_TYPE_NAND, nand_address(c, info, 0)))
            return ACTION_FLASH_ERASE_FAILED;
        page = 0;
    }
    const std::vector<unsigned char> directory = make_info_page(c, blocks, length / c.frame_size);
    if (!conn.flash_write(FLASH_TYPE_NAND, nand_address(c, info, page), directory.data(),
                          static_cast<unsigned int>(directory.size()), nullptr))
        return ACTION_WRITE_FAILED;
    unsigned int done = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (!conn.flash_erase(FLASH_TYPE_NAND, nand_address(c, blocks[i], 0)))
            return ACTION_FLASH_ERASE_FAILED;
        for (unsigned int p = 0; p < c.pages_per_block && done < length; ++p)
        {
            const unsigned int phys = i == 0 ? (p == 0 ? c.pages_per_block - 1 : p - 1) : p;
            const unsigned int n = std::min(c.page_data_size, length - done);
            if (!conn.flash_write(FLASH_TYPE_NAND, nand_address(c, blocks[i], phys),
                                  data.data() + done, n, nullptr))
                return ACTION_WRITE_FAILED;
            done += n;
        }
    }
    return run.store().load_song_info();
}

// A move in the wrong order: the source's directory erased first. Run to
// the end it leaves the right slots; it loses the song only when cut.
ELooperActionResult source_first(CSoakRun& run, const SSlotOperation& op)
{
    CLooperSongData& store = run.store();
    if (op.kind != SLOT_MOVE)
        return store.run_slot_operation(op);
    if (!store.get_slot_song(op.source).empty())
    {
        const ELooperActionResult cleared = store.delete_file(op.source);
        if (cleared != ACTION_OK)
            return cleared;
    }
    const ELooperActionResult pointed =
        store.get_song(op.target)->write_directory(op.source_song.chain, op.source_song.length);
    if (pointed != ACTION_OK)
        return pointed;
    return store.load_song_info();
}
} // namespace

class tst_soak : public QObject
{
    Q_OBJECT

private slots:
    void broken_store_data()
    {
        QTest::addColumn<int>("broken");
        QTest::newRow("pedal skips its erases") << 0;
        QTest::newRow("directory before data") << 1;
        QTest::newRow("move empties the source first") << 2;
    }

    void broken_store()
    {
        QFETCH(int, broken);
        SSoakOptions options;
        options.seed = 5;
        options.print_violations = false;
        if (broken == 0)
        {
            options.ops = 120;
            options.fault_rate = 0;
            options.models = {10003, 10002};
        }
        else
        {
            options.ops = 200;
            options.fault_rate = 1;
            options.models = {10002};
        }
        CSoakRun run(options);
        if (broken == 0)
            run.set_segment_hook([](CSoakRun& r) { r.pedal().set_ignore_nand_erases(true); });
        else if (broken == 1)
            run.set_import(directory_first);
        else
            run.set_slot_operation(source_first);
        const SSoakResult result = run.run();
        qInfo("%llu violations, first: %s", result.violations, qPrintable(result.reports.value(0)));
        QVERIFY(result.violations > 0);
        // Each names the seed and the operation that reproduce it.
        QVERIFY(result.reports.value(0).startsWith("soak_violation: seed 5, op "));
    }

    void broken_library_data()
    {
        QTest::addColumn<int>("broken");
        QTest::addColumn<QString>("caught");
        // The same history with nothing broken reports nothing.
        QTest::newRow("unbroken") << -1 << QString();
        QTest::newRow("stale journal struck without keeping") << 0 << "song lost: ";
        QTest::newRow("one pedal key for two pedals") << 1 << "wrong name: ";
        QTest::newRow("name set without proof") << 2 << "wrong name: ";
    }

    void broken_library()
    {
        QFETCH(int, broken);
        QFETCH(QString, caught);
        SSoakOptions options;
        options.seed = 5;
        options.ops = 400;
        options.models = {10002};
        options.print_violations = false;
        CSoakRun run(options);
        CSlotOperations::SHooks hooks;
        if (broken == 0)
            hooks.drop = [](CSongLibrary& library, const SJournalEntry& entry)
            { library.journal_finish(entry.id); };
        else if (broken == 1)
            run.set_identify(
                [](CSoakRun& r) {
                    return SPedalIdentity{QStringLiteral("soak"), r.model().id};
                });
        else if (broken == 2)
            hooks.proof = [](unsigned int, const QByteArray& sha256) {
                return sha256.isEmpty() ? SongFingerprint::PROOF_DIFFERS
                                        : SongFingerprint::PROOF_HOLDS;
            };
        run.set_slot_hooks(hooks);
        const SSoakResult result = run.run();
        int right = 0;
        for (const QString& line : result.reports)
            right += line.contains(caught) ? 1 : 0;
        qInfo("%llu violations, %d of them \"%s\", first: %s", result.violations, right,
              qPrintable(caught), qPrintable(result.reports.value(0)));
        if (broken < 0)
            QCOMPARE(result.violations, 0ull);
        else
            QVERIFY(right > 0);
    }

    // The same seed gives the same history.
    void reproducible()
    {
        SSoakOptions options;
        options.ops = 30;
        options.seed = 11;
        options.fault_rate = 0.5;
        options.models = {10002};
        options.print_violations = false;
        // Waits long enough that no answer is missed on a loaded machine.
        options.answer_timeout_ms = 1000;
        SSoakResult a = CSoakRun(options).run();
        SSoakResult b = CSoakRun(options).run();
        QCOMPARE(a.violations, 0ull);
        QCOMPARE(a.faults, b.faults);
        QCOMPARE(a.ops, b.ops);
    }
};

QTEST_MAIN(tst_soak)
#include "tst_soak.moc"
