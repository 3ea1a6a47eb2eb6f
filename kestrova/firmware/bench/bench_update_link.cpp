// A 1 MiB system-flash update through the virtual pedal's full-speed
// USB-MIDI link model: the measured time beside the time the traffic needs
// on that link when the host adds nothing (the model's floor).
#include "device/CUSBConnect.h"
#include "firmware/CFirmwareUpdater.h"
#include "firmware/CPackFile.h"
#include "tools/packtool/CPackBuilder.h"
#include "util/CScriptedPrompt.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CScriptedPrompt prompt;
    CPrompt::set_instance(&prompt);

    const unsigned kStart = 0x100000;
    const unsigned kSize = 1u << 20;
    QByteArray image(int(kSize), '\0');
    unsigned x = 7;
    for (int i = 0; i < image.size(); ++i)
    {
        x = x * 1103515245u + 12345u;
        image[i] = char(x >> 16);
    }
    CPackBuilder builder("10002");
    builder.add_block(QString::asprintf("[FLASH 1]\nTYPE=0\nStart Address=0x%X\nEnd Address=0x%X\n"
                                        "Sector Size=0x10000\n",
                                        kStart, kStart + kSize)
                          .toLatin1(),
                      image);
    const QString packPath = dir.filePath("bench.dat");
    QString error;
    if (!builder.write(packPath, error))
        return 1;

    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10002);
    config.add_system_sectors(kStart, kStart + kSize, 0x10000);
    CVirtualMidiSystem sys;
    CMidiBackend::set_instance(&sys);
    CVirtualPedal pedal(config);
    sys.plug(&pedal);
    int result = 1;
    {
        CUSBConnect connect;
        if (!connect.open(0))
        {
            std::fprintf(stderr, "no pedal\n");
            return 1;
        }
        const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
        pedal.set_link_model(&link);

        CPackFile pack;
        QObject receiver;
        CFirmwareUpdater updater(&connect, &pack, &receiver);
        pedal.reset_counters();
        QElapsedTimer timer;
        timer.start();
        const bool ok = updater.update_from_pack(packPath, false);
        const double measured = timer.nsecsElapsed() / 1e6;
        const double floor = pedal.floor_ms();
        if (ok && floor > 0)
        {
            std::printf("firmware_update_ms = %.0f ms\n", measured);
            std::printf("firmware_update_floor_ms = %.0f ms\n", floor);
            std::printf("firmware_update_link_ratio = %.3f\n", measured / floor);
            result = 0;
        }
        else
            std::fprintf(stderr, "update failed: %s\n", qPrintable(prompt.texts().join(" | ")));
        pedal.set_link_model(nullptr);
    }
    sys.unplug(&pedal);
    CMidiBackend::set_instance(nullptr);
    CPrompt::set_instance(nullptr);
    return result;
}
