// The demo's flash file: what the window writes to the virtual pedal is in
// the file once the window is idle again, and a new pedal loads it back.
#include "app/KestrovaQT.h"
#include "app/demo/CFlashKeeper.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Each test works in its own temporary folder. The first follows a write from the window through
// the keeper's timer into the file and out into a second pedal; the other gives load() bytes that
// are no flash image.
class TestFlashKeeper : public QObject
{
    Q_OBJECT

private slots:
    void kept_between_runs();
    void unreadable_file_leaves_blank_pedal();
};

void TestFlashKeeper::kept_between_runs()
{
    QTemporaryDir dir;
    CSettings::set_file_path(dir.filePath("Config.ini"));
    CScriptedPrompt prompt;
    CPrompt::set_instance(&prompt);
    CVirtualMidiSystem midi;
    CMidiBackend::set_instance(&midi);
    // The folder sub is not there yet, so the save has to create it.
    const QString path = dir.filePath("sub/virtual-pedal.flash");
    const unsigned int addr = 3 * 262144;
    const QByteArray data("written through the window");

    {
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
        CFlashKeeper keeper(&pedal, path);
        QVERIFY(!keeper.load()); // no file yet: a blank pedal
        midi.plug(&pedal);
        {
            KestrovaQT w;
            keeper.watch(&w);
            // A write in the middle of work waits for the idle window.
            w.begin_work_state(KestrovaQT::WS_DOWNLOAD_SONG);
            CUSBConnect* c = w.usb_connect();
            QVERIFY(c->flash_erase(FLASH_TYPE_NAND, addr));
            QVERIFY(c->flash_write(FLASH_TYPE_NAND, addr,
                                   reinterpret_cast<const unsigned char*>(data.constData()),
                                   data.size(), nullptr));
            // Longer than the keeper's 1000 ms tick, so a tick meets a changed count and a busy
            // window; after a shorter wait the missing file would prove nothing.
            QTest::qWait(1500);
            QVERIFY(!QFileInfo::exists(path));
            w.end_work_state();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 3000);
        }
        midi.unplug(&pedal);
    }

    // A separate pedal, so the bytes read back can only have come through the file.
    CVirtualPedal next(SVirtualPedalConfig::for_model(10002));
    CFlashKeeper keeper(&next, path);
    QVERIFY(keeper.load());
    const std::vector<unsigned char> back = next.read_nand(addr, data.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(back.data()), int(back.size())), data);

    // The MIDI system and the prompt are locals here, so the global pointers are cleared before
    // they go.
    CMidiBackend::set_instance(nullptr);
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

void TestFlashKeeper::unreadable_file_leaves_blank_pedal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("virtual-pedal.flash");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a flash file");
    // Closing flushes QFile's buffer, so load() meets the text and not an empty file.
    f.close();

    CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
    CFlashKeeper keeper(&pedal, path);
    QVERIFY(!keeper.load());
    // Erased NAND reads as 0xFF; the file's text must not have reached the first bytes.
    QCOMPARE(pedal.read_nand(0, 4), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
}

QTEST_MAIN(TestFlashKeeper)
#include "tst_flash_keeper.moc"
