// Finding the pedal among the volumes, the vendor command blocks, and the Linux sysfs search.
#include "device/CLinuxStorageAccess.h"
#include "device/CMassStorageDevice.h"
#include "device/CMassStorageDeviceFind.h"
#include "device/LooperModels.h"
#include "device/ScsiCommand.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Exercises the device layer without hardware. identify_pedal runs against two kinds of storage
// access: a virtual pedal that logs what it is asked, and the Linux class pointed at a temporary
// directory laid out like sysfs. The command tests compare the built blocks byte by byte, then
// send some through a device object to show that it must be opened first. The virtual pedal's log
// is what proves that something was not sent.
class tst_ZuviviDevice : public QObject
{
    Q_OBJECT
private slots:
    void identifiesEachModel_data();
    void identifiesEachModel();
    void skipsOtherDrives();
    void commandBlocks_data();
    void commandBlocks();
    void closedDeviceSendsNothing();
    void linuxSysfsSearch();
};

// The models are tried one after another, with a new pass over the letters for each. KORVAN_NANO
// therefore takes two full passes and then six queries, 58 in all. The first pass must not stop at
// a longer name that merely begins with KORVAN.
void tst_ZuviviDevice::identifiesEachModel_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("queried");
    // Every search visits all 26 letters unless it stops at F:, the sixth.
    QTest::newRow("KORVAN") << 0 << 6;
    QTest::newRow("KORVAN_DOUBLE") << 1 << 26 + 6;
    QTest::newRow("KORVAN_NANO") << 2 << 26 + 26 + 6;
}

void tst_ZuviviDevice::identifiesEachModel()
{
    QFETCH(int, model);
    QFETCH(int, queried);
    CVirtualMassStoragePedal pedal(uint8_t(model), 9);
    std::string path;
    // 99 is no model, so the comparison below fails if the search succeeds without setting the
    // result.
    uint8_t found = 99;
    QVERIFY(identify_pedal(pedal, path, found));
    QCOMPARE(int(found), model);
    QCOMPARE(path, std::string(CVirtualMassStoragePedal::PEDAL_PATH));
    QCOMPARE(int(pedal.queried().size()), queried);
}

void tst_ZuviviDevice::skipsOtherDrives()
{
    // Unplugged, only a fixed disk and another vendor's stick carry "KORVAN", and a stick of
    // the same vendor carries another product: none of them is the pedal.
    CVirtualMassStoragePedal pedal(0, 9);
    pedal.unplug();
    std::string path;
    uint8_t model = 0;
    QVERIFY(!identify_pedal(pedal, path, model));
    // A failed search leaves the path empty.
    QVERIFY(path.empty());
    // The search only asks for descriptors; it opens nothing, least of all for writing.
    QVERIFY(pedal.opens().empty());
}

// The expected blocks are 10 bytes long; fromHex skips the space before the last one. The song
// commands come in pairs that differ only in the fifth byte, 01 for reading and 00 for writing, so
// telling them apart takes more than the first bytes.
void tst_ZuviviDevice::commandBlocks_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("read song information")
        << int(CMD_READ_SONG_INFO) << QByteArray::fromHex("CBFE00000100000000 00");
    QTest::newRow("read song data")
        << int(CMD_READ_SONG_DATA) << QByteArray::fromHex("CBFF01000100000000 00");
    QTest::newRow("write song data")
        << int(CMD_WRITE_SONG_DATA) << QByteArray::fromHex("CBFF01000000000000 00");
    QTest::newRow("set song length")
        << int(CMD_SET_SONG_LENGTH) << QByteArray::fromHex("CBFE00000000000000 00");
    QTest::newRow("read firmware version")
        << int(CMD_READ_FIRMWARE_VERSION) << QByteArray::fromHex("CB0100000000000000 00");
    QTest::newRow("write firmware image")
        << int(CMD_WRITE_FIRMWARE_IMAGE) << QByteArray::fromHex("CB0200800000000000 00");
}

void tst_ZuviviDevice::commandBlocks()
{
    QFETCH(int, command);
    QFETCH(QByteArray, expected);
    const SCommandBlock cdb = make_command(EVendorCommand(command));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(cdb.bytes), 10), expected);
    // Decoding must lead back to the same command, as the dialog tests count commands in the
    // pedal's log through command_of.
    QCOMPARE(int(command_of(cdb)), command);
}

// Follows a device from before Open to after Close. Both directions must fail on the unopened
// device, and the pedal's empty log shows that the refusal came before anything was sent.
void tst_ZuviviDevice::closedDeviceSendsNothing()
{
    CVirtualMassStoragePedal pedal(0, 9);
    CMassStorageDevice device(pedal);
    uint8_t info[5] = {};
    QVERIFY(!ScsiCommandIn(device, make_command(CMD_READ_SONG_INFO), 5, info));
    QVERIFY(!ScsiCommandOut(device, make_command(CMD_SET_SONG_LENGTH), 5, info));
    QVERIFY(pedal.commands().empty());

    QVERIFY(device.Open(CVirtualMassStoragePedal::PEDAL_PATH,
                        STORAGE_ACCESS_READ | STORAGE_ACCESS_WRITE,
                        STORAGE_SHARE_READ | STORAGE_SHARE_WRITE));
    QVERIFY(ScsiCommandIn(device, make_command(CMD_READ_SONG_INFO), 5, info));
    QCOMPARE(int(info[0]), 1); // no song stored
    device.Close();
    QVERIFY(!device.is_open());
    // Closing must not send a last command either.
    QCOMPARE(pedal.stale_commands(), 0);
}

namespace
{
// A failed QVERIFY in a helper returns from the helper alone: the test is marked as failed but its
// caller carries on.
void write_text(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// sys/devices/<bus path>/block/<name> with device/vendor and device/model, linked from sys/block.
void add_disk(const QString& sys, const QString& name, const QString& busPath,
              const QByteArray& vendor, const QByteArray& model)
{
    // The real directory holds the bus path in its name, as in sysfs, so following the link from
    // sys/block also tells how the disk is attached.
    const QString real = sys + "/devices/" + busPath + "/block/" + name;
    QVERIFY(QDir().mkpath(real + "/device"));
    // The callers pad vendors to 8 characters and products to 16, the field widths of a SCSI
    // inquiry, and sysfs adds a line end. The search has to match names in spite of both.
    write_text(real + "/device/vendor", vendor + "\n");
    write_text(real + "/device/model", model + "\n");
    // Linked last, so the disk appears in sys/block with its attributes already in place.
    QVERIFY(QFile::link(real, sys + "/block/" + name));
}
} // namespace

void tst_ZuviviDevice::linuxSysfsSearch()
{
    QTemporaryDir dir;
    const QString sys = dir.path() + "/sys";
    QVERIFY(QDir().mkpath(sys + "/block"));
    // Right product name, wrong vendor, and no USB in its path. The next disk is on USB but has
    // another vendor, so neither may match.
    add_disk(sys, "sda", "pci0000:00/ata1/host0/target0:0:0/0:0:0:0", "ATA     ",
             "KORVAN_NANO     ");
    add_disk(sys, "sdb", "pci0000:00/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", "SANDISK ",
             "KORVAN_NANO     ");
    QVERIFY(QFile::link("/dev/null", sys + "/block/loop0")); // not a SCSI disk: never listed

    CLinuxStorageAccess access(sys.toStdString(), "/dev");
    std::string path;
    uint8_t model = 0;
    QVERIFY(!identify_pedal(access, path, model));
    // Disks that were there from the start do not count as an arrival.
    QCOMPARE(access.poll_change(), DEVICE_CHANGE_NONE);

    add_disk(sys, "sdc", "pci0000:00/usb2/2-3/2-3:1.0/host7/target7:0:0/7:0:0:0", "MOXU    ",
             "KORVAN_NANO     ");
    QCOMPARE(access.poll_change(), DEVICE_CHANGE_ARRIVAL);
    // A change is reported once; the next poll compares with the new list.
    QCOMPARE(access.poll_change(), DEVICE_CHANGE_NONE);
    QVERIFY(identify_pedal(access, path, model));
    // The path joins the device directory given to the constructor with the name found in
    // sys/block.
    QCOMPARE(path, std::string("/dev/sdc"));
    QCOMPARE(int(model), 2);

    // Removes the link but leaves the directory under devices, so the removal can be noticed only
    // through sys/block.
    QVERIFY(QFile::remove(sys + "/block/sdc"));
    QCOMPARE(access.poll_change(), DEVICE_CHANGE_REMOVAL);
    QVERIFY(!identify_pedal(access, path, model));
}

QTEST_GUILESS_MAIN(tst_ZuviviDevice)
#include "tst_ZuviviDevice.moc"
