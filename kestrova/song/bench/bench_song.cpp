// Song transfer speed against the virtual pedal: the largest PULSE TRACK
// song written and read with no link delay, and a 4 MB read through the
// full-speed link model compared with the least time that link allows for
// 4 MB in the protocol's largest read chunks.
#include "SongRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
    SSongRig rig(10002);
    if (rig.store->load_song_info() != ACTION_OK)
        return 1;

    const unsigned int largest = 41287680;
    double writeMs = 0;
    {
        std::vector<unsigned char> data = make_song(1, largest);
        QElapsedTimer t;
        t.start();
        if (rig.store->write_file(0, data.data(), largest, nullptr) != ACTION_OK)
            return 1;
        writeMs = t.nsecsElapsed() / 1e6;
    }
    std::vector<unsigned char> back(largest);
    QElapsedTimer t;
    t.start();
    if (rig.store->read_file(0, back.data(), largest, nullptr) != ACTION_OK)
        return 1;
    const double readMs = t.nsecsElapsed() / 1e6;
    if (back != make_song(1, largest))
        return 1;
    std::printf("song_write_MBps = %.1f MB/s\n", largest / 1e3 / writeMs);
    std::printf("song_read_MBps = %.1f MB/s\n", largest / 1e3 / readMs);
    std::fflush(stdout);

    const unsigned int small = 4 * 1024 * 1024 / 192 * 192;
    {
        std::vector<unsigned char> data = make_song(2, small);
        if (rig.store->write_file(1, data.data(), small, nullptr) != ACTION_OK)
            return 1;
    }
    const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    rig.pedal->set_link_model(&link);
    rig.pedal->reset_counters();
    t.restart();
    if (rig.store->read_file(1, back.data(), small, nullptr) != ACTION_OK)
        return 1;
    const double linkMs = t.nsecsElapsed() / 1e6;
    const double floorMs = link.payload_ms(CVirtualPedal::CMD_READ, small);
    std::printf("song_read_link_ratio = %.3f x (floor %.0f ms)\n", linkMs / floorMs, floorMs);
    return 0;
}
