/*
 * Runs CFirmwareUpdater against a simulated pedal and checks the flash commands sent, the bytes
 * the flash holds afterwards and the texts shown to the user. Most tests build a pack with
 * make_pack, set policies, keys and callbacks, and only then start the update, because those
 * settings steer that call. show_result follows the update and adds the closing Successful! or
 * Failed!, so expected texts end with one only where a test calls it. The slots share m_dir,
 * mostly under the one name pack.dat, so a signature file left there would count for the next
 * pack. Rows that need signing are skipped where minisign is not installed.
 */
#include "FirmwareFixtures.h"
#include "MinisignFixture.h"
#include "UpdaterRig.h"

#include "firmware/CFirmwareUpdater.h"
#include "firmware/CFlashConfig.h"
#include "firmware/CMyHttp.h"
#include "firmware/CPackFile.h"
#include "firmware/PackFormat.h"
#include "SkipReport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;

namespace
{
using Runs = QList<QPair<unsigned, unsigned>>;

// One block of a test pack. Only the size of the image is kept, not its bytes: a test can generate
// the same bytes again from the size and the block's place in the list.
struct SBlockSpec
{
    // The layout as raw text, with entries such as TYPE= and Start Address=. Being plain text, it
    // also lets a failure row pass a broken layout, for example one without an end address.
    QByteArray layout;
    int image_size;
};

// Gives each block its own image: the seed starts at 1 and rises by one per block, so block i,
// counted from 0, holds image(size, i + 1). The tests that read the flash back count on this rule
// to notice one block's bytes at another's address. The default product is the model the standard
// rig reports.
QByteArray make_pack(const QList<SBlockSpec>& blocks, const QByteArray& product = "10002")
{
    CPackBuilder builder(product);
    unsigned seed = 1;
    for (const SBlockSpec& block : blocks)
        builder.add_block(block.layout, image(block.image_size, seed++));
    return builder.build();
}

// 20000 bytes in sectors of 0x4000 (16384) take two sectors: 16384 bytes at 0x4000 and the other
// 3616 at 0x8000. Many expected lists below are made of these numbers, so a new size or sector
// here means new lists there.
const SBlockSpec kBoot{layout(0, 0x4000, 0x14000, 0x4000), 20000};
// Two sectors of 0x10000: 65536 bytes at 0x20000 and the remaining 4464 at 0x30000.
const SBlockSpec kMain{layout(0, 0x20000, 0x40000, 0x10000), 70000};
// 3000 bytes fit in one sector of 0x20000, so this block adds a single erase and a single write.
const SBlockSpec kHigh{layout(0, 0x80000, 0xC0000, 0x20000), 3000};
// Type 1 is NAND, read back with read_nand instead of read_system. One sector of 0x40000 holds all
// 20000 bytes.
const SBlockSpec kNand{layout(1, 0x40000, 0xC0000, 0x40000), 20000};
} // namespace

// The list travels through QTest data columns, which need a type known to QMetaType. The macro
// belongs at global scope and ahead of the first use of the list in a column, hence its place
// right after the unnamed namespace.
Q_DECLARE_METATYPE(QList<SBlockSpec>)

class TestUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // QTemporaryDir::path() ends without a slash, so one is added here for callers that append a
    // file name.
    QString folder() const { return m_dir.path() + "/"; }

    // Uses the same file name on each call, so a new pack replaces the one of the row before. A
    // signature beside it is a separate file that this does not touch; tests that sign must remove
    // it themselves.
    QString write_pack(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath("pack.dat");
        write_file(path, bytes);
        return path;
    }

    // Wants pack.dat to be the only visible entry of the folder. It therefore suits only tests
    // that leave the pack in place and put no signature next to it. A failing check here returns
    // from this helper alone, but the running test is still recorded as failed.
    void expect_no_temporary_files()
    {
        QVERIFY(!QFile::exists(folder() + "~calcTemp.ini"));
        QCOMPARE(QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"pack.dat"});
    }

    // Most tests are about the flash work, done from unsigned packs.
    static CFirmwareUpdater unsigned_updater(SUpdaterRig& rig, CPackFile& pack, QObject* receiver)
    {
        // The updater is given plain pointers to the rig's connection, the pack and the receiver,
        // so callers declare those before it and they are destroyed after it.
        CFirmwareUpdater updater(rig.connect.get(), &pack, receiver);
        // With this policy a missing signature raises no question, so the recorded texts hold only
        // what the update itself has to say.
        updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
        return updater;
    }

private slots:
    // Qt Test runs this slot first and runs no test when it fails, so the others can use m_dir
    // without checking it again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row gives the blocks in pack order and the expected erases, writes and percentages in
    // the order they must happen. The pack order and the flash order differ on purpose in the row
    // with three blocks.
    void placement_data()
    {
        QTest::addColumn<QList<SBlockSpec>>("blocks");
        QTest::addColumn<QList<unsigned>>("erased");
        QTest::addColumn<Runs>("written");
        QTest::addColumn<QList<int>>("progress");

        // Erasing covers the first 80 percent, shared by the block's sectors: with two sectors the
        // values are 80 * 1 / 2 = 40 and 80 * 2 / 2 = 80. The finished image then brings 100.
        QTest::newRow("system flash, first sector last")
            << QList<SBlockSpec>{kBoot} << QList<unsigned>{0x4000, 0x8000}
            << Runs{{0x8000, 3616}, {0x4000, 16384}} << QList<int>{40, 80, 100};
        // Unlike system flash, NAND has no first sector held back, so the whole image goes out as
        // one run. Its single sector takes the erase progress straight to 80.
        QTest::newRow("NAND in one write") << QList<SBlockSpec>{kNand} << QList<unsigned>{0x40000}
                                           << Runs{{0x40000, 20000}} << QList<int>{80, 100};
        // The percentage starts anew for each block. In address order kBoot gives 40 and 80, kMain
        // 40 and 80, and kHigh with its one sector 80. The three values of 100, one per image,
        // come last because no write starts until all five erases are done. Within a block the
        // first sector is also written last, which puts 0x4000 at the very end.
        QTest::newRow("three blocks, erase rising, write falling")
            << QList<SBlockSpec>{kMain, kBoot, kHigh}
            << QList<unsigned>{0x4000, 0x8000, 0x20000, 0x30000, 0x80000}
            << Runs{{0x80000, 3000},
                    {0x30000, 4464},
                    {0x20000, 65536},
                    {0x8000, 3616},
                    {0x4000, 16384}}
            << QList<int>{40, 80, 40, 80, 80, 100, 100, 100};
        // A pack without blocks counts as a success: nothing is erased or written and no progress
        // is reported, yet the closing text is still Successful!.
        QTest::newRow("no blocks")
            << QList<SBlockSpec>{} << QList<unsigned>{} << Runs{} << QList<int>{};
    }

    // Compares one update with its row in three ways: the commands the rig recorded, the progress
    // values, and the flash contents read back block by block.
    void placement()
    {
        QFETCH(QList<SBlockSpec>, blocks);
        QFETCH(QList<unsigned>, erased);
        // The alias is needed here: QFETCH is a macro, and the bare comma in QList<QPair<unsigned,
        // unsigned>> would split the type into two arguments.
        QFETCH(Runs, written);
        QFETCH(QList<int>, progress);

        SUpdaterRig rig(SUpdaterRig::standard_config());
        QVERIFY(rig.connected);
        CPackFile pack;
        CProgressSink sink;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, &sink);
        QList<int> values;
        updater.set_progress_setter([&](int v) { values << v; });

        const bool ok = updater.update_from_pack(write_pack(make_pack(blocks)), false);
        // The updater showed no text of its own, so this call accounts for the single Successful!
        // expected below.
        CFirmwareUpdater::show_result(ok);
        // Delivers what is still queued for the sink while the sink exists.
        QCoreApplication::processEvents();

        QCOMPARE(rig.prompt.texts(), QStringList{"Successful!"});
        QList<unsigned> gotErased;
        for (const SFlashCommand& c : rig.erases())
            gotErased << c.address;
        QCOMPARE(gotErased, erased);
        // Compares address and length of each run, in order, so a sector written too early fails
        // even when the final bytes are right.
        QCOMPARE(rig.write_runs(), written);
        QCOMPARE(values, progress);
        // Counts writes over bytes that were not erased. Such a write could go unnoticed in the
        // comparison of contents, so it is checked separately.
        QCOMPARE(rig.pedal->program_violations(), 0ull);
        for (int i = 0; i < blocks.size(); ++i)
        {
            // Takes the start address from the layout text itself: the part after the first Start
            // Address= up to the end of that line. For kBoot this gives 0x4000, so the row needs
            // no second copy of the address.
            const unsigned start = CFlashConfig::address_number(
                QString(blocks[i].layout).section("Start Address=", 1).section('\n', 0, 0));
            // The same address can exist in both memories, so the type decides which one is read.
            const bool nand = blocks[i].layout.contains("TYPE=1");
            const std::vector<unsigned char> flash =
                nand ? rig.pedal->read_nand(start, unsigned(blocks[i].image_size))
                     : rig.pedal->read_system(start, unsigned(blocks[i].image_size));
            // make_pack seeds the blocks from 1 in pack order, so index i has to be compared with
            // seed i + 1, whatever order the flash was written in.
            QVERIFY(QByteArray(reinterpret_cast<const char*>(flash.data()), int(flash.size())) ==
                    image(blocks[i].image_size, unsigned(i + 1)));
        }
        expect_no_temporary_files();
    }

    // The flash write's events for the boot block: the sectors behind the
    // first in one chunk, then the first sector in four.
    void progress_events()
    {
        // The counts start again for each part of the write. The 3616 bytes behind the first
        // sector fit in one chunk, giving {1, 1}; the 16384 bytes of the first sector go out in
        // four, giving {1, 4} to {4, 4}.
        SUpdaterRig rig(SUpdaterRig::standard_config());
        CPackFile pack;
        CProgressSink sink;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, &sink);
        QVERIFY(updater.update_from_pack(write_pack(make_pack({kBoot})), false));
        // The steps reach the sink through the event queue, so they must be delivered before they
        // are compared.
        QCoreApplication::processEvents();
        const QList<QPair<quint64, quint64>> expected{{1, 1}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
        QCOMPARE(sink.steps, expected);
    }

    // One measure from the first erase to the last write, never back, ending
    // at its total: what the time left is estimated from.
    void work_progress()
    {
        // Uses two blocks, so that a measure starting again at the second block, as the
        // percentages do, would show up as a step back.
        SUpdaterRig rig(SUpdaterRig::standard_config());
        CPackFile pack;
        CProgressSink sink;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, &sink);
        QList<QPair<quint64, quint64>> steps;
        updater.set_work_progress([&](quint64 done, quint64 total)
                                  { steps << qMakePair(done, total); });
        QVERIFY(updater.update_from_pack(write_pack(make_pack({kMain, kBoot})), false));
        // The two blocks take four erases between them, so more than four steps means that the
        // writing is reported as well.
        QVERIFY(steps.size() > 4);
        // The sectors erased (70000 bytes take two of 0x10000, 20000 two of
        // 0x4000), then the images.
        const quint64 total = 2 * 0x10000 + 70000 + 2 * 0x4000 + 20000;
        // The total must be right from the first step on. Here it is 131072 + 70000 + 32768 +
        // 20000 = 253840 bytes. Equal neighbours are accepted; only a smaller value after a larger
        // one fails.
        for (int i = 0; i < steps.size(); ++i)
        {
            QCOMPARE(steps[i].second, total);
            QVERIFY(i == 0 || steps[i].first >= steps[i - 1].first);
        }
        // An update that stopped counting short of the total would pass the loop above, so the
        // last step is checked on its own.
        QCOMPARE(steps.last().first, total);
        // The write's own events still reach the receiver.
        QCoreApplication::processEvents();
        // Setting the work callback must not take the place of the events sent to the receiver;
        // both are in use in this test.
        QVERIFY(!sink.steps.isEmpty());
    }

    void before_erase_step_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("the step succeeds") << true;
        QTest::newRow("the step fails") << false;
    }

    // The step (a back-up of the songs) runs after every check, before the
    // first erase; when it fails, nothing is erased or written.
    void before_erase_step()
    {
        // The same updater is used twice here: first with a sound pack whose step succeeds or
        // fails, then with a damaged pack. The second run also shows that the flag from the first
        // does not stick.
        QFETCH(bool, succeeds);
        SUpdaterRig rig(SUpdaterRig::standard_config());
        CPackFile pack;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, nullptr);
        int runs = 0;
        // Starts at a value no real count will have, so the later comparison with 0 can hold only
        // if the step ran and stored its own count.
        unsigned int erasesBefore = ~0u;
        updater.set_before_erase(
            [&]()
            {
                ++runs;
                // Adds erases and writes as the pedal has counted them at this moment. A sum of 0
                // shows that neither kind of command came before the step.
                erasesBefore = rig.pedal->commands(CVirtualPedal::CMD_ERASE) +
                               rig.pedal->commands(CVirtualPedal::CMD_WRITE);
                return succeeds;
            });
        QCOMPARE(updater.update_from_pack(write_pack(make_pack({kMain, kBoot})), false), succeeds);
        QCOMPARE(runs, 1);
        QCOMPARE(erasesBefore, 0u);
        // A failed step is reported through this flag and not as declined(), which stands for a
        // question the user turned down. A caller can tell the two apart although update_from_pack
        // returns false for both.
        QCOMPARE(updater.stopped_before_erase(), !succeeds);
        QVERIFY(!updater.declined());
        if (!succeeds)
        {
            QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ERASE), 0u);
            QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_WRITE), 0u);
            // The step says why itself: the updater adds no message.
            QVERIFY(rig.prompt.texts().isEmpty());
        }
        else
            QVERIFY(!rig.write_runs().isEmpty());

        // A pack that fails its checks never gets to the step.
        runs = 0;
        // XOR with a value other than zero changes the byte whatever it was. The checksums are not
        // computed again, so the pack must fail its checks.
        QByteArray bad = make_pack({kMain});
        bad[bad.size() - 10] = char(bad[bad.size() - 10] ^ 0x55);
        QVERIFY(!updater.update_from_pack(write_pack(bad), false));
        QCOMPARE(runs, 0);
        // In the row where the step failed, the flag was true after the first run. It has to be
        // false now, since this time the pack was refused before the step was reached.
        QVERIFY(!updater.stopped_before_erase());
    }

    // A stick pulled out, or a scanner locking the file, once the erasing has
    // begun: the update goes on from the pack read before the first erase.
    void pack_gone_after_first_erase()
    {
        // The progress callback serves as the trigger: it is first called once an erase has been
        // reported, so the pack is still whole while it is read and checked.
        SUpdaterRig rig(SUpdaterRig::standard_config());
        CPackFile pack;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, nullptr);
        const QList<SBlockSpec> blocks{kMain, kBoot, kHigh};
        const QString path = write_pack(make_pack(blocks));
        updater.set_progress_setter(
            [&](int)
            {
                // Overwriting comes before removing, because a removed file can still be read
                // through a handle that was open already. The callback runs at each progress
                // value, so the file is created and removed again each time.
                write_file(path, QByteArray(64, 'x'));
                QFile::remove(path);
            });
        QVERIFY(updater.update_from_pack(path, false));
        QVERIFY(rig.prompt.texts().isEmpty());
        // Two runs each for kMain and kBoot and one for kHigh: all the blocks were written, not
        // only the one in hand when the file went away.
        QCOMPARE(rig.write_runs().size(), 5);
        for (int i = 0; i < blocks.size(); ++i)
        {
            const unsigned start = CFlashConfig::address_number(
                QString(blocks[i].layout).section("Start Address=", 1).section('\n', 0, 0));
            const std::vector<unsigned char> flash =
                rig.pedal->read_system(start, unsigned(blocks[i].image_size));
            QVERIFY(QByteArray(reinterpret_cast<const char*>(flash.data()), int(flash.size())) ==
                    image(blocks[i].image_size, unsigned(i + 1)));
        }
    }

    // A row is either a pack that must be refused, with no fault and 0 erases, or a good pack with
    // a fault injected at the given command. The erases column counts the erase commands sent,
    // including one the pedal refuses.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("packBytes");
        QTest::addColumn<int>("faultKind");
        QTest::addColumn<int>("fault");
        QTest::addColumn<unsigned>("faultNth");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("exact"); // false: the device may show its own protocol text first
        QTest::addColumn<int>("erases");

        // A good pack for the rows that inject faults. Its five sectors, two for kBoot, two for
        // kMain and one for kHigh, explain the count of 5 in rows that fail after the erasing.
        const QByteArray three = make_pack({kMain, kBoot, kHigh});
        const int none = -1;
        // QByteArray shares its data until it is written to, so the change below makes a separate
        // copy and leaves the pack in three intact.
        QByteArray token = three;
        token[112] = 'd';
        QTest::newRow("pack refused")
            << token << none << 0 << 0u << QStringList{"File Token Error", "Failed!"} << true << 0;
        // The pack names 10001 while the rig's pedal is 10002. Shift is not held in this test, so
        // the mismatch is final.
        QTest::newRow("other product")
            << make_pack({kBoot}, "10001") << none << 0 << 0u
            << QStringList{"File not match the connected device,please confirm", "Failed!"} << true
            << 0;
        QTest::newRow("layout refused")
            << make_pack({kBoot, {"[FLASH 1]\nTYPE=0\nStart Address=0x80000\n", 10}}) << none << 0
            << 0u << QStringList{"FLASH end address is empty", "Failed!"} << true << 0;
        // The pack's own reason, once, in place of a general one.
        QByteArray configGone = make_pack({kBoot, kHigh});
        // Skips the pack head and the first block's head to reach the second block's, which is why
        // the expected text names Data2. The offset written there lies far beyond the end of the
        // pack.
        PackFormat::write_le32(reinterpret_cast<unsigned char*>(configGone.data()) +
                                   PackFormat::kHeadSize + PackFormat::kDataHeadSize +
                                   PackFormat::kConfigOffsetField,
                               0xFFFFFF00u);
        // With the checksums made right again, the bad offset itself is the cause of the refusal;
        // otherwise a checksum error could hide it.
        CPackBuilder::fix_checksums(configGone);
        QTest::newRow("layout text past the end")
            << configGone << none << 0 << 0u << QStringList{"Data2 config length error", "Failed!"}
            << true << 0;
        QTest::newRow("layout without group")
            << make_pack({kBoot, {"; nothing here\n", 10}}) << none << 0 << 0u
            << QStringList{"Data2 layout has no FLASH group", "Failed!"} << true << 0;
        // The last block in erase order does not fit: refused before any erase.
        QTest::newRow("image larger than its layout")
            << make_pack({kBoot, {layout(0, 0x80000, 0x84000, 0x4000), 0x4001}}) << none << 0 << 0u
            << QStringList{"Space not enough !", "Failed!"} << true << 0;
        // Built by hand instead of through make_pack, because the stream of one block has to be
        // replaced. Index 1 is kHigh, so kBoot is sound. The count of 0 erases shows that all
        // images are restored before the first sector is touched.
        CPackBuilder broken("10002");
        broken.add_block(kBoot.layout, image(kBoot.image_size));
        broken.add_block(kHigh.layout, image(kHigh.image_size));
        broken.set_raw_stream(1, "broken stream");
        QTest::newRow("image does not restore")
            << broken.build() << none << 0 << 0u << QStringList{"Failed!"} << true << 0;
        // Packs that passed the check before, and erased the boot sector only
        // to fail or to write over it without an erase.
        QTest::newRow("two blocks at one address")
            << make_pack({kBoot, kMain, kBoot}) << none << 0 << 0u
            << QStringList{"Data1 and Data3 overlap in flash", "Failed!"} << true << 0;
        // The images do not meet, only their sectors do. kBoot's bytes end at 0x4000 + 20000 =
        // 0x8E20, but its second sector reaches to 0xC000 and so covers the sector at 0xA000 that
        // the other block erases. Comparing image ranges alone would let this pack through.
        QTest::newRow("erased sectors overlap")
            << make_pack({kMain, {layout(0, 0xA000, 0x20000, 0x2000), 100}, kBoot}) << none << 0
            << 0u << QStringList{"Data2 and Data3 overlap in flash", "Failed!"} << true << 0;
        // The last sector of a layout may reach past its end address.
        QTest::newRow("a sector reaches into the next block")
            << make_pack({{layout(0, 0x1A000, 0x20000, 0x2000), 100},
                          {layout(0, 0x14000, 0x1A000, 0x4000), 0x6000}})
            << none << 0 << 0u << QStringList{"Data1 and Data2 overlap in flash", "Failed!"} << true
            << 0;
        // 256 and 257 have the low bytes 0 and 1, so a type cut down to one byte would pass as
        // system flash or NAND. 4294967295 would turn into -1 in a signed 32-bit integer. The text
        // must show the full number.
        for (unsigned type : {2u, 256u, 257u, 4294967295u})
            QTest::addRow("flash type %u", type)
                << make_pack({kBoot, {layout(type, 0x80000, 0xC0000, 0x20000), 100}}) << none << 0
                << 0u
                << QStringList{QString::asprintf("Data2 flash type %u is not supported", type),
                               "Failed!"}
                << true << 0;
        // An image of 0 bytes needs no sector at all, and the pack is refused for it instead of
        // the block being skipped.
        QTest::newRow("empty image") << make_pack({kBoot, {kHigh.layout, 0}}) << none << 0 << 0u
                                     << QStringList{"Data2 image is empty", "Failed!"} << true << 0;
        // Erases go by rising address, so the second one is kBoot's sector at 0x8000. The update
        // stops there: 2 erases are sent, not 5.
        QTest::newRow("erase refused")
            << three << int(CVirtualPedal::CMD_ERASE) << int(CVirtualPedal::FAULT_STATUS_1) << 2u
            << QStringList{"Erase sector failed,address=0x00008000", "Failed!"} << true << 2;
        // The very first write fails, and by then all 5 sectors are erased.
        QTest::newRow("write refused")
            << three << int(CVirtualPedal::CMD_WRITE) << int(CVirtualPedal::FAULT_STATUS_1) << 1u
            << QStringList{"Write data failed !", "Failed!"} << true << 5;
        // The writes are accepted and the pedal's second checksum answer is wrong, so the
        // read-back sum is what catches the difference.
        QTest::newRow("flash sum differs")
            << three << int(CVirtualPedal::CMD_CHECKSUM) << int(CVirtualPedal::FAULT_WRONG_SUM)
            << 2u << QStringList{"Verify data failed", "Failed!"} << true << 5;
        QTest::newRow("flash sum reply broken")
            << three << int(CVirtualPedal::CMD_CHECKSUM) << int(CVirtualPedal::FAULT_WRONG_CODE)
            << 1u << QStringList{"Write data timeout !", "Failed!"} << false << 5;
    }

    // Runs one failing update and checks the texts, the number of erases and that no temporary
    // file stays behind after a failure.
    void failures()
    {
        QFETCH(QByteArray, packBytes);
        QFETCH(int, faultKind);
        QFETCH(int, fault);
        QFETCH(unsigned, faultNth);
        QFETCH(QStringList, texts);
        QFETCH(bool, exact);
        QFETCH(int, erases);

        SUpdaterRig rig(SUpdaterRig::standard_config());
        QVERIFY(rig.connected);
        // A negative kind means that the pack itself is at fault, so nothing is injected.
        if (faultKind >= 0)
            rig.pedal->inject_fault(CVirtualPedal::ECommandKind(faultKind), faultNth,
                                    CVirtualPedal::EFault(fault));
        CPackFile pack;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, nullptr);
        const bool ok = updater.update_from_pack(write_pack(packBytes), false);
        QVERIFY(!ok);
        CFirmwareUpdater::show_result(ok);

        const QStringList got = rig.prompt.texts();
        // For rows that are not exact only the last texts are compared, as many as the row lists;
        // whatever the device layer showed before them is ignored.
        if (exact)
            QCOMPARE(got, texts);
        else
            QCOMPARE(got.mid(got.size() - texts.size()), texts);
        QCOMPARE(int(rig.erases().size()), erases);
        // Stricter than the count above: for a refused pack no flash command of any kind may have
        // been sent, not even a write or a checksum.
        if (erases == 0)
            QVERIFY(rig.tap.commands.empty());
        expect_no_temporary_files();
    }

    void product_check_data()
    {
        QTest::addColumn<unsigned>("model");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("ok");
        QTest::newRow("mismatch with Shift") << 10002u << true << true;
        QTest::newRow("mismatch") << 10002u << false << false;
    }

    // The pack is for 10005 and the pedal is 10002. With an unsigned pack, Shift lets the update
    // go on despite this; local_signature shows that a signed pack is still refused.
    void product_check()
    {
        QFETCH(unsigned, model);
        QFETCH(bool, shift);
        QFETCH(bool, ok);
        SUpdaterRig rig(SUpdaterRig::standard_config());
        // Changes only what the host remembers about the pedal. A replug would read the device
        // record again and replace it.
        rig.connect->m_sDeviceInfo.model_id = model;
        CPackFile pack;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, nullptr);
        QCOMPARE(updater.update_from_pack(write_pack(make_pack({kHigh}, "10005")), shift), ok);
        QCOMPARE(rig.write_runs().isEmpty(), !ok);
    }

    // A pedal whose device record reads erased (as after an interrupted
    // update) is asked about: the pack must be for the pedal the user picks,
    // or the one the caller names; anything else leaves the flash alone.
    void bound_product_data()
    {
        QTest::addColumn<QByteArray>("product"); // of the pack, signed unless unsigned is set
        QTest::addColumn<bool>("signedPack");
        QTest::addColumn<bool>("erased");
        QTest::addColumn<unsigned>("given"); // set_product; 0: none
        QTest::addColumn<QString>("chosen"); // the item picked; empty: cancelled
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("written");

        const QString which = "The pedal does not say which model it is (as after an "
                              "interrupted update). Which pedal is it? Only firmware for that "
                              "pedal is installed.";
        const QByteArray p = "10002";
        QTest::newRow("signed, nothing chosen")
            << p << true << true << 0u << "" << QStringList{which} << false;
        QTest::newRow("signed, another pedal chosen")
            << p << true << true << 0u << "ORBIT ONE (10003)"
            << QStringList{which,
                           "This firmware is signed for product 10002, not for the connected "
                           "pedal (10003). It is not installed.",
                           "Failed!"}
            << false;
        QTest::newRow("signed, its pedal chosen")
            << p << true << true << 0u << "PULSE TRACK (10002)" << QStringList{which, "Successful!"}
            << true;
        QTest::newRow("unsigned, another pedal chosen")
            << p << false << true << 0u << "ECHO DECK (10004)"
            << QStringList{which, "File not match the connected device,please confirm", "Failed!"}
            << false;
        QTest::newRow("unsigned, its pedal chosen")
            << p << false << true << 0u << "PULSE TRACK (10002)"
            << QStringList{which, "Successful!"} << true;
        QTest::newRow("signed, another product named")
            << p << true << true << 10005u << ""
            << QStringList{"This firmware is signed for product 10002, not for the connected "
                           "pedal (10005). It is not installed.",
                           "Failed!"}
            << false;
        QTest::newRow("signed, its product named")
            << p << true << true << 10002u << "" << QStringList{"Successful!"} << true;
        QTest::newRow("named product is not the pedal's")
            << p << true << false << 10005u << ""
            << QStringList{"The pedal says it is product 10002, not product 10005. The "
                           "firmware is not installed.",
                           "Failed!"}
            << false;
    }

    // Combines three sources of the product: the pedal's own record, the number given to
    // set_product, and the user's choice, which is asked for only when the other two are missing.
    void bound_product()
    {
        QFETCH(QByteArray, product);
        QFETCH(bool, signedPack);
        QFETCH(bool, erased);
        QFETCH(unsigned, given);
        QFETCH(QString, chosen);
        QFETCH(QStringList, texts);
        QFETCH(bool, written);
        // Only rows with a signed pack need minisign; the unsigned ones run without it.
        if (signedPack && !CMinisignKeys::available())
            SKIP_MISSING(
                "minisign is not installed (scripts/setup installs it with the test packages)");
        CMinisignKeys keys;
        const QString path = write_pack(make_pack({kBoot}, product));
        // A test that fails returns early and may leave its signature behind. Removing it here
        // keeps an unsigned row from being taken for a signed one.
        QFile::remove(path + ".minisig");
        if (signedPack)
            QVERIFY(keys.make() && keys.sign(path, "product=" + product + " version=1.2.3"));

        SUpdaterRig rig(SUpdaterRig::standard_config());
        if (erased)
        {
            // Erased flash reads as 0xFF, so filling the record with that byte gives a model of
            // 0xFFFFFFFF. The replug that follows is needed because the host keeps the record it
            // read when it connected.
            const QByteArray blank(int(pedal::DEVICE_INFO_SIZE), '\xFF');
            QVERIFY(rig.pedal->write_system_raw(pedal::DEVICE_INFO_ADDRESS, blank.constData(),
                                                unsigned(blank.size())));
            QVERIFY(rig.replug());
            QCOMPARE(rig.connect->m_sDeviceInfo.model_id, 0xFFFFFFFFu);
        }
        // Makes the erase and write counts checked at the end cover the update alone.
        rig.pedal->reset_counters();
        // The order matters: the prompt is answered with an index into this list, and the list
        // shown must equal it item by item. Several models share a name, so the number in brackets
        // tells them apart.
        const QStringList items{"RK-20 (10001)",     "PULSE TRACK (10002)", "ORBIT ONE (10003)",
                                "ECHO DECK (10004)", "ORBIT MICRO (10005)", "ORBIT DUO (10006)",
                                "RK-20 (10007)",     "RK-20 (10008)"};
        // With no choice scripted, the prompt counts as cancelled.
        if (!chosen.isEmpty())
            rig.prompt.answer_choice(int(items.indexOf(chosen)));
        CPackFile pack;
        CFirmwareUpdater updater(rig.connect.get(), &pack, nullptr);
        if (signedPack)
            updater.set_trusted_keys({keys.key()});
        updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
        updater.set_product(given);
        const bool ok = updater.update_from_pack(path, false);
        // Cancelling is the user's own decision, so no Failed! is added; the rows for it expect
        // the question as the last text.
        if (!updater.declined())
            CFirmwareUpdater::show_result(ok);

        QCOMPARE(rig.prompt.texts(), texts);
        // Asked only while the pedal cannot say, and then with every model.
        QCOMPARE(rig.prompt.choices,
                 erased && given == 0 ? QList<QStringList>{items} : QList<QStringList>{});
        QCOMPARE(ok, written);
        // Declined means cancelled at the question. A refusal by the updater, such as a product
        // that does not match, also returns false but leaves this false.
        QCOMPARE(updater.declined(), erased && given == 0 && chosen.isEmpty());
        // Called without a seed, image gives the same bytes as seed 1, which make_pack uses for
        // the first block.
        const QByteArray expected = image(20000);
        if (written)
            QVERIFY(rig.pedal->read_system(0x4000, 20000) ==
                    std::vector<unsigned char>(expected.begin(), expected.end()));
        else
        {
            QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ERASE), 0u);
            QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_WRITE), 0u);
        }
        QFile::remove(path + ".minisig");
    }

    // The window asks before an older firmware goes on; the command line
    // refuses one unless told (--allow-downgrade), whatever the answers.
    void downgrade_policy_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("written");
        const QString older =
            "This is an older firmware (1.2.3) than the pedal has (1.7.0). Install it anyway?";
        const int ask = CFirmwareUpdater::DOWNGRADE_ASK;
        const int refuse = CFirmwareUpdater::DOWNGRADE_REFUSE;
        QTest::newRow("asked, Yes") << ask << true << QStringList{older, "Successful!"} << true;
        QTest::newRow("asked, No") << ask << false << QStringList{older} << false;
        QTest::newRow("refused though every answer is Yes")
            << refuse << true
            << QStringList{"This is an older firmware (1.2.3) than the pedal has (1.7.0), so it "
                           "is not installed.",
                           "Failed!"}
            << false;
    }

    // The signed version 1.2.3 is older than the 1.7.0 of the rig's pedal, so each row comes to
    // the downgrade decision and only the policy and the answer differ.
    void downgrade_policy()
    {
        QFETCH(int, policy);
        QFETCH(bool, answer);
        QFETCH(QStringList, texts);
        QFETCH(bool, written);
        if (!CMinisignKeys::available())
            SKIP_MISSING(
                "minisign is not installed (scripts/setup installs it with the test packages)");
        CMinisignKeys keys;
        const QString path = write_pack(make_pack({kBoot}));
        QVERIFY(keys.make() && keys.sign(path, "product=10002 version=1.2.3"));
        SUpdaterRig rig(SUpdaterRig::standard_config());
        rig.pedal->reset_counters();
        // The answer is set in the refusing row too. The expected texts there hold no question,
        // which shows that the Yes was not used.
        answer ? rig.prompt.answer_yes() : rig.prompt.answer_no();
        CPackFile pack;
        CFirmwareUpdater updater(rig.connect.get(), &pack, nullptr);
        updater.set_trusted_keys({keys.key()});
        updater.set_downgrade_policy(CFirmwareUpdater::EDowngradePolicy(policy));
        const bool ok = updater.update_from_pack(path, false);
        if (!updater.declined())
            CFirmwareUpdater::show_result(ok);
        QCOMPARE(rig.prompt.texts(), texts);
        QCOMPARE(ok, written);
        if (!written)
            QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_ERASE), 0u);
        QFile::remove(path + ".minisig");
    }

    // A FIFO in place of the pack is refused at once: nothing waits for a
    // writer. Should the reader block all the same, a writer comes after a
    // while, so the test ends and says so instead of hanging.
    void fifo_pack_refused()
    {
        const QString fifo = m_dir.filePath("fifo.dat");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Shared between the two threads, hence atomic: done is set by the test to end the guard,
        // unblocked by the guard to report that it had to step in.
        std::atomic<bool> done{false};
        std::atomic<bool> unblocked{false};
        std::thread guard(
            [&]
            {
                // The steady clock keeps the wait at three seconds even if the system time is
                // changed. In the normal case done is set long before, and the guard ends without
                // opening the FIFO.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (!done && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                while (!done)
                {
                    // Opening a FIFO for writing with O_NONBLOCK fails while nobody has it open
                    // for reading. A valid descriptor therefore proves that the reader is holding
                    // the FIFO, and closing it gives that reader an end of file. The loop tries
                    // again until done, in case the reader opens it later.
                    const int fd = ::open(QFile::encodeName(fifo).constData(),
                                          O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                    {
                        unblocked = true;
                        ::close(fd);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        SUpdaterRig rig(SUpdaterRig::standard_config());
        CPackFile pack;
        CFirmwareUpdater updater = unsigned_updater(rig, pack, nullptr);
        const bool ok = updater.update_from_pack(fifo, false);
        // Both lines must come before the first check that can fail. A failing QVERIFY returns
        // from the test, and destroying a std::thread that was not joined ends the whole program.
        done = true;
        guard.join();
        QVERIFY2(!unblocked, "the pack reader waited on the FIFO");
        QVERIFY(!ok);
        // show_result is not called in this test, so the updater's reason stands alone without
        // Failed!.
        QCOMPARE(rig.prompt.texts(),
                 QStringList{"'" + QDir::toNativeSeparators(fifo) +
                             "' is not a plain file (a FIFO, a device or a folder)"});
        QVERIFY(rig.tap.commands.empty());
        QFile::remove(fifo);
    }

    // From the update server a signature is required, and the pack and its
    // signature are held in memory only: nothing appears in the program's
    // folder or the working folder.
    void web_update_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("texts"); // %HTTP: the download's error text
        QTest::addColumn<bool>("written");
        QTest::newRow("signed") << "" << QStringList{"Successful!"} << true;
        QTest::newRow("signature missing")
            << "no signature"
            << QStringList{"The update server has no signature for this firmware pack (%HTTP). "
                           "Firmware from the update server is installed only when it is "
                           "signed, so it is not installed.",
                           "Failed!"}
            << false;
        QTest::newRow("signed by an unknown key")
            << "other key"
            << QStringList{"The firmware pack's signature is not valid: it is signed by key "
                           "%OTHER, which is not a trusted key. The pack is not installed.",
                           "Failed!"}
            << false;
        QTest::newRow("signature of another pack")
            << "other pack"
            << QStringList{"The firmware pack's signature is not valid: the pack does not match "
                           "its signature. The pack is not installed.",
                           "Failed!"}
            << false;
        QTest::newRow("pack missing")
            << "no pack" << QStringList{"Download firmware failed !", "Failed!"} << false;
    }

    // Serves a pack and its signature from a folder over loopback HTTP and alters one of them per
    // row. A refused row must not have sent a single flash command.
    void web_update()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, texts);
        QFETCH(bool, written);
        if (!CMinisignKeys::available())
            SKIP_MISSING(
                "minisign is not installed (scripts/setup installs it with the test packages)");
        CMinisignKeys keys, otherKeys;
        QVERIFY(keys.make() && otherKeys.make());

        QTemporaryDir served;
        const QString pack = served.filePath("fw.dat");
        QVERIFY(write_file(pack, make_pack({kBoot})));
        // Signing needs the pack in place, so the changes follow it. In the row with another pack,
        // the signature made for kBoot stays while kHigh is served, so the key is right but the
        // content is not.
        QVERIFY(
            (change == "other key" ? otherKeys : keys).sign(pack, "product=10002 version=2.0.0"));
        if (change == "no signature")
            QVERIFY(QFile::remove(pack + ".minisig"));
        else if (change == "other pack")
            QVERIFY(write_file(pack, make_pack({kHigh})));
        else if (change == "no pack")
            QVERIFY(QFile::remove(pack));
        CLoopbackServer server;
        QVERIFY(server.serve_folder(served.path()));

        // Includes hidden entries, so a temporary file with a leading dot is noticed as well.
        const auto listing = [](const QString& dir)
        { return QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden); };
        // Both lists are taken before the update and compared with new ones after it. That shows
        // files left behind, not files that came and went in between.
        const QStringList programFolder = listing(QCoreApplication::applicationDirPath());
        const QStringList workFolder = listing(QDir::currentPath());

        SUpdaterRig rig(SUpdaterRig::standard_config());
        CPackFile pack_reader;
        CFirmwareUpdater updater(rig.connect.get(), &pack_reader, nullptr);
        updater.set_trusted_keys({keys.key()});
        const bool ok = updater.update_from_web(server.base() + "/fw.dat", false);
        CFirmwareUpdater::show_result(ok);

        QCOMPARE(ok, written);
        // The placeholders are filled in here because their values exist only at run time: the
        // error text comes from the download just made, and the key's id from a key generated in
        // this test.
        texts.replaceInStrings("%HTTP", CMyHttp::get_instance()->last_error());
        texts.replaceInStrings("%OTHER", otherKeys.key().id_text());
        QCOMPARE(rig.prompt.texts(), texts);
        if (written)
            QCOMPARE(rig.write_runs(), (Runs{{0x8000, 3616}, {0x4000, 16384}}));
        else
            QVERIFY(rig.tap.commands.empty());
        // The signature's smaller ceiling was the download's only.
        QCOMPARE(CMyHttp::get_instance()->max_size(), CMyHttp::kDefaultMaxSize);
        // Checked in the failing rows too, where a forgotten clean-up is more likely to show.
        QCOMPARE(listing(QCoreApplication::applicationDirPath()), programFolder);
        QCOMPARE(listing(QDir::currentPath()), workFolder);
    }

    // Local packs: a signature is checked, a missing one asked about; the
    // signed product and version count, not the header's or the name's.
    // Every refusal and every No leaves the pedal untouched.
    void local_signature_data()
    {
        QTest::addColumn<QByteArray>("product"); // of the pack's header
        QTest::addColumn<QString>("comment");    // empty: not signed
        QTest::addColumn<QString>("change");
        QTest::addColumn<unsigned>("device"); // the pedal's firmware version
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("policy");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("written");

        // The signed version 1.2.3 compares as 0x00010203, one byte per part. Against a pedal at
        // 0x00010200 it is newer, against 0x00010203 equal, and against 0x00010300 older; only the
        // last leads to the downgrade question.
        const int ask = CFirmwareUpdater::UNSIGNED_ASK;
        const QString good = "product=10002 version=1.2.3";
        const QString unsignedQuestion = "This firmware pack is not signed. Install it only if "
                                         "you trust where it came from. Install anyway?";
        const QString older =
            "This is an older firmware (1.2.3) than the pedal has (1.3.0). Install it anyway?";
        const QString invalid = "The firmware pack's signature is not valid: %1. The pack is "
                                "not installed.";
        const QByteArray p = "10002";
        const QList<bool> none;

        QTest::newRow("signed") << p << good << "" << 0x00010200u << false << ask << none
                                << QStringList{"Successful!"} << true;
        // An equal version is no downgrade, so the same firmware can be installed again without a
        // question.
        QTest::newRow("signed, same version") << p << good << "" << 0x00010203u << false << ask
                                              << none << QStringList{"Successful!"} << true;
        QTest::newRow("signed older, Yes")
            << p << good << "" << 0x00010300u << false << ask << QList<bool>{true}
            << QStringList{older, "Successful!"} << true;
        QTest::newRow("signed older, No") << p << good << "" << 0x00010300u << false << ask
                                          << QList<bool>{false} << QStringList{older} << false;
        // An empty comment column means that no signature is made at all, so this row tests the
        // question about unsigned packs.
        QTest::newRow("unsigned, Yes") << p << ""
                                       << "" << 0x00010200u << false << ask << QList<bool>{true}
                                       << QStringList{unsignedQuestion, "Successful!"} << true;
        QTest::newRow("unsigned, No") << p << ""
                                      << "" << 0x00010200u << false << ask << QList<bool>{false}
                                      << QStringList{unsignedQuestion} << false;
        QTest::newRow("unsigned, refused")
            << p << ""
            << "" << 0x00010200u << false << int(CFirmwareUpdater::UNSIGNED_REFUSE) << none
            << QStringList{"This firmware pack is not signed, so it is not installed.", "Failed!"}
            << false;
        // The question comes only for a pack that passed every other check.
        QTest::newRow("unsigned, other product")
            << QByteArray("10005") << ""
            << "" << 0x00010200u << false << ask << none
            << QStringList{"File not match the connected device,please confirm", "Failed!"}
            << false;
        // Shift is held, yet the pack is refused: the override seen in product_check does not
        // reach a product named in a signature.
        QTest::newRow("signed for another product, Shift held")
            << QByteArray("10005") << "product=10005 version=1.2.3"
            << "" << 0x00010200u << true << ask << none
            << QStringList{"This firmware is signed for product 10005, not for the connected "
                           "pedal (10002). It is not installed.",
                           "Failed!"}
            << false;
        QTest::newRow("changed pack")
            << p << good << "pack" << 0x00010200u << false << ask << none
            << QStringList{invalid.arg("the pack does not match its signature"), "Failed!"}
            << false;
        // The pack and its own signature still match here; only the comment was altered. Since
        // product and version are taken from that comment, it needs this check of its own.
        QTest::newRow("changed trusted comment")
            << p << good << "comment" << 0x00010200u << false << ask << none
            << QStringList{invalid.arg("the trusted comment does not match its signature"),
                           "Failed!"}
            << false;
        QTest::newRow("unknown key")
            << p << good << "other key" << 0x00010200u << false << ask << none
            << QStringList{invalid.arg("it is signed by key %OTHER, which is not a trusted key"),
                           "Failed!"}
            << false;
        QTest::newRow("truncated signature")
            << p << good << "truncate" << 0x00010200u << false << ask << none
            << QStringList{invalid.arg("the signature file ends before its global signature"),
                           "Failed!"}
            << false;
        // The signature is valid in this row. The pack is refused because, without a version, it
        // cannot be compared with what the pedal has.
        QTest::newRow("no version signed")
            << p << "product=10002"
            << "" << 0x00010200u << false << ask << none
            << QStringList{invalid.arg("the trusted comment names no version (product=<id> "
                                       "version=<a.b.c>)"),
                           "Failed!"}
            << false;
    }

    // Signs the pack, then alters the pack or the signature file as the row says, and scripts the
    // answers before the update starts.
    void local_signature()
    {
        QFETCH(QByteArray, product);
        QFETCH(QString, comment);
        QFETCH(QString, change);
        QFETCH(unsigned, device);
        QFETCH(bool, shift);
        QFETCH(int, policy);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, texts);
        QFETCH(bool, written);
        if (!CMinisignKeys::available())
            SKIP_MISSING(
                "minisign is not installed (scripts/setup installs it with the test packages)");
        CMinisignKeys keys, otherKeys;
        QVERIFY(keys.make() && otherKeys.make());

        const QString path = write_pack(make_pack({kBoot}, product));
        QFile::remove(path + ".minisig");
        if (!comment.isEmpty())
            QVERIFY((change == "other key" ? otherKeys : keys).sign(path, comment));
        // Read back after signing, so that the changes below start from a real signature file.
        QByteArray sig = read_file(path + ".minisig");
        // Each change comes after the signing, or it would be signed too. For truncate, the search
        // from -2 skips the newline that ends the file and finds the one before the last line, so
        // only that line, the global signature, is cut off.
        if (change == "pack")
            QVERIFY(write_file(path, make_pack({kBoot}, product) + "x"));
        else if (change == "comment")
            QVERIFY(write_file(path + ".minisig", sig.replace("version=1.2.3", "version=9.9.9")));
        else if (change == "truncate")
            QVERIFY(write_file(path + ".minisig", sig.left(sig.lastIndexOf('\n', -2) + 1)));

        SUpdaterRig rig(SUpdaterRig::standard_config());
        QVERIFY(rig.connected);
        // Set in the host's copy of the device record, so the pedal must not be replugged before
        // the update or the row's version would be lost.
        rig.connect->m_sDeviceInfo.firmware_version = device;
        // The prompt is given one answer per expected question, in the order the questions will
        // come.
        for (bool yes : answers)
            yes ? rig.prompt.answer_yes() : rig.prompt.answer_no();
        CPackFile pack;
        CFirmwareUpdater updater(rig.connect.get(), &pack, nullptr);
        updater.set_trusted_keys({keys.key()});
        updater.set_unsigned_policy(CFirmwareUpdater::EUnsignedPolicy(policy));
        const bool ok = updater.update_from_pack(path, shift);
        // True only when the last scripted answer was No. Rows without answers end in success or
        // in the updater's own refusal, and neither counts as declined.
        QCOMPARE(updater.declined(), !answers.isEmpty() && !answers.last());
        if (!updater.declined())
            CFirmwareUpdater::show_result(ok);

        texts.replaceInStrings("%OTHER", otherKeys.key().id_text());
        QCOMPARE(rig.prompt.texts(), texts);
        // The first records must be questions titled Update, not plain messages: a message with
        // the same text would pass the comparison of texts.
        for (int i = 0; i < answers.size(); ++i)
        {
            QCOMPARE(int(rig.prompt.records[i].kind), int(CScriptedPrompt::SRecord::Question));
            QCOMPARE(rig.prompt.records[i].title, QString("Update"));
        }
        QCOMPARE(ok, written);
        const QByteArray expected = image(20000);
        if (written)
            QVERIFY(rig.pedal->read_system(0x4000, 20000) ==
                    std::vector<unsigned char>(expected.begin(), expected.end()));
        else
            QVERIFY(rig.tap.commands.empty());
        if (comment.isEmpty())
            QCOMPARE(int(updater.signature().state), int(SPackSignature::SIG_NONE));
    }

    void version_from_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<unsigned>("version");
        QTest::newRow("fw_V1.0.5") << "fw_V1.0.5" << 0x00010005u;
        QTest::newRow("fw-v2.1.0_beta") << "fw-v2.1.0_beta" << 0x00020100u;
        QTest::newRow("bare") << "1.2.3" << 0x00010203u;
        QTest::newRow("first _v counts") << "a_vb_V3.0.0" << 0u;
    }

    // The result packs one byte per part: 1.0.5 becomes 0x00010005. The rows show that the letter
    // V may be of either case, that an ending such as _beta is dropped and that a bare number
    // works. In a_vb_V3.0.0 the text after the first _v is no number, so the result is 0 although
    // a valid one follows.
    void version_from_name()
    {
        QFETCH(QString, name);
        QFETCH(unsigned, version);
        QCOMPARE(CFirmwareUpdater::get_version_from_file_name(name), version);
    }
};

// QTEST_GUILESS_MAIN defines a function called main. Renaming it for this one line leaves the name
// free for SKIP_REPORTING_MAIN, which is handed qtest_main; the #undef has to come before that.
#define main qtest_main
// The guiless form creates a QCoreApplication, which the event processing and applicationDirPath()
// in the tests need, and requires no display.
QTEST_GUILESS_MAIN(TestUpdater)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_updater.moc"
