// An update of three blocks broken off at every command, by a power cut or
// by a lost answer (the command ran, its reply never came), must leave a
// pedal that the same update repairs after a replug: the right bytes in
// every sector, the boot sector written after everything else, and never a
// write over bytes that were not erased.
#include "FirmwareFixtures.h"
#include "UpdaterRig.h"

#include "firmware/CFirmwareUpdater.h"
#include "firmware/CPackFile.h"
#include "firmware/PackFormat.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace
{
constexpr int POWER_CUT = -1;

struct SBlockSpec
{
    unsigned start;
    unsigned end;
    unsigned sector;
    int size;
};

// In file order; erased rising, written falling: 0x4000 is the boot block.
const SBlockSpec kBlocks[] = {{0x20000, 0x40000, 0x10000, 70000},
                              {0x4000, 0x14000, 0x4000, 20000},
                              {0x80000, 0xC0000, 0x20000, 3000}};
constexpr unsigned kBootStart = 0x4000;
constexpr unsigned kBootEnd = 0x8000; // the boot block's first sector

QByteArray make_pack(unsigned seed)
{
    CPackBuilder builder("10002");
    for (const SBlockSpec& b : kBlocks)
        builder.add_block(layout(0, b.start, b.end, b.sector), image(b.size, seed++));
    return builder.build();
}

// The pack's image in each block's erased sectors, erased bytes after it.
QString check_pack_on_pedal(const SUpdaterRig& rig, unsigned seed)
{
    for (const SBlockSpec& b : kBlocks)
    {
        const unsigned sectors = (unsigned(b.size) + b.sector - 1) / b.sector;
        QByteArray expected = image(b.size, seed++);
        expected.append(QByteArray(int(sectors * b.sector) - b.size, char(0xFF)));
        const std::vector<unsigned char> flash =
            rig.pedal->read_system(b.start, unsigned(expected.size()));
        if (QByteArray(reinterpret_cast<const char*>(flash.data()), int(flash.size())) != expected)
            return QString::asprintf("block at 0x%X holds other bytes", b.start);
    }
    return QString();
}

// No write reaches the boot sector before every other write is done.
QString check_boot_last(const std::vector<SFlashCommand>& commands)
{
    bool bootWritten = false;
    for (const SFlashCommand& c : commands)
    {
        if (c.code != pedal::CMD_FLASH_WRITE)
            continue;
        const bool boot = c.address >= kBootStart && c.address < kBootEnd;
        if (bootWritten && !boot)
            return QString::asprintf("write at 0x%X after the boot sector", c.address);
        bootWritten = bootWritten || boot;
    }
    return QString();
}
} // namespace

class TestUpdateFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void interrupted_update_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("power cut") << POWER_CUT;
        QTest::newRow("answer lost") << int(CVirtualPedal::FAULT_NO_ANSWER);
        QTest::newRow("refused") << int(CVirtualPedal::FAULT_STATUS_1);
    }

    void interrupted_update()
    {
        QFETCH(int, fault);
        SUpdaterRig rig(SUpdaterRig::standard_config());
        QVERIFY(rig.connected);
        const QString folder = m_dir.path() + "/";
        const QString oldPack = m_dir.filePath("old.dat");
        const QString newPack = m_dir.filePath("new.dat");
        QVERIFY(write_file(oldPack, make_pack(1)));
        QVERIFY(write_file(newPack, make_pack(11)));
        CPackFile pack;
        CFirmwareUpdater updater(rig.connect.get(), &pack, nullptr);
        // Unsigned test packs: the flash work is what is under test here.
        updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
        QVERIFY(updater.update_from_pack(oldPack, false));
        const std::string before = m_dir.filePath("before.flash").toStdString();
        QVERIFY(rig.pedal->save_flash(before));

        // A lost answer is only noticed when its wait ends: short waits keep
        // the matrix quick, and the repairing update runs with the real ones.
        const CUSBConnect::STimeouts normal = rig.connect->timeouts();
        CUSBConnect::STimeouts brief = normal;
        brief.read_chunk = brief.write_chunk = brief.erase = brief.checksum = 400;

        int failed = 0;
        int positions = 0;
        for (unsigned n = 1;; ++n)
        {
            QVERIFY2(n < 100, "the update never finished");
            const QByteArray where = QString("command %1").arg(n).toLatin1();
            QVERIFY(rig.pedal->load_flash(before));
            QVERIFY(rig.replug());
            rig.tap.commands.clear();
            rig.prompt.clear();
            rig.pedal->reset_counters();
            if (fault == POWER_CUT)
                rig.power_cut_after(n - 1);
            else
            {
                rig.connect->set_timeouts(brief);
                rig.pedal->inject_fault(CVirtualPedal::CMD_ANY, n, CVirtualPedal::EFault(fault));
            }
            const bool ok = updater.update_from_pack(newPack, false);
            const unsigned sent = rig.pedal->commands(CVirtualPedal::CMD_ANY);
            rig.pedal->clear_faults();
            rig.connect->set_timeouts(normal);

            const QString order = check_boot_last(rig.tap.commands);
            QVERIFY2(order.isEmpty(), (where + ": " + order.toLatin1()).constData());
            QCOMPARE(rig.pedal->program_violations(), 0ull);
            if (ok)
            {
                const QString held = check_pack_on_pedal(rig, 11);
                QVERIFY2(held.isEmpty(), (where + ": " + held.toLatin1()).constData());
            }
            else
                ++failed;
            ++positions;

            // Plugged in again (update mode), the same update repairs it.
            QVERIFY2(rig.replug(), where.constData());
            rig.tap.commands.clear();
            rig.prompt.clear();
            QVERIFY2(updater.update_from_pack(newPack, false),
                     (where + ": " + rig.prompt.texts().join(" / ").toLatin1()).constData());
            const QString held = check_pack_on_pedal(rig, 11);
            QVERIFY2(held.isEmpty(), (where + ": " + held.toLatin1()).constData());
            const QString order2 = check_boot_last(rig.tap.commands);
            QVERIFY2(order2.isEmpty(), (where + ": " + order2.toLatin1()).constData());
            QCOMPARE(rig.pedal->program_violations(), 0ull);
            if (ok && sent < n)
                break;
        }
        // Every command of the update is a position; the last run reached
        // past the end and succeeded.
        QVERIFY(positions > 30);
        QCOMPARE(failed, positions - 1);
        qInfo("%d positions, %d broken off and repaired, 1 past the end succeeded", positions,
              failed);
    }

    // The pedal reports the version of the image it holds after the update.
    void version_after_replug()
    {
        SVirtualPedalConfig config = SUpdaterRig::standard_config();
        config.add_system_sectors(0x2000, 0x4000, 0x2000);
        config.firmware_version = 0x00010700;
        SUpdaterRig rig(config);
        QVERIFY(rig.connected);
        QCOMPARE(rig.connect->m_sDeviceInfo.firmware_version, 0x00010700u);

        QByteArray record = image(0x2000, 5);
        auto* info = reinterpret_cast<unsigned char*>(record.data()) + 0x180;
        PackFormat::write_le32(info + 0, 0x00020103);
        PackFormat::write_le32(info + 4, 10002);
        PackFormat::write_le32(info + 8, 7);
        CPackBuilder builder("10002");
        builder.add_block(layout(0, 0x4000, 0x14000, 0x4000), image(20000, 6));
        builder.add_block(layout(0, 0x2000, 0x4000, 0x2000), record);
        const QString path = m_dir.filePath("versioned.dat");
        QVERIFY(write_file(path, builder.build()));

        CPackFile pack;
        CFirmwareUpdater updater(rig.connect.get(), &pack, nullptr);
        // Unsigned test packs: the flash work is what is under test here.
        updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
        QVERIFY(updater.update_from_pack(path, false));
        QVERIFY(rig.replug());
        QCOMPARE(rig.connect->m_sDeviceInfo.firmware_version, 0x00020103u);
        QCOMPARE(rig.connect->m_sDeviceInfo.model_id, 10002u);
        QCOMPARE(rig.connect->m_sDeviceInfo.aux_word, 7u);
    }
};

QTEST_GUILESS_MAIN(TestUpdateFaults)
#include "tst_update_faults.moc"
