// Moving the longest song a PULSE TRACK slot holds against copying it, on
// the full-speed link model. A move sends two directory commands whatever
// the song's length; a copy reads and writes every byte, so its time grows
// with the song: it is measured on a song of one block and scaled to the
// longest song's blocks (a copy of 40 MB at link speed takes most of an
// hour).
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
    const unsigned int blocks = rig.cfg().max_song_blocks;
    const unsigned int longest = blocks * rig.per_block();
    const unsigned int shortest = rig.per_block();
    {
        std::vector<unsigned char> data = make_song(1, longest);
        if (rig.store->write_file(0, data.data(), longest, nullptr) != ACTION_OK)
            return 1;
        data = make_song(2, shortest);
        if (rig.store->write_file(2, data.data(), shortest, nullptr) != ACTION_OK)
            return 1;
    }
    if (rig.store->load_song_info() != ACTION_OK)
        return 1;

    const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    rig.pedal->set_link_model(&link);
    QElapsedTimer t;
    SSlotOperation plan;
    if (rig.store->plan_move(0, 1, false, plan) != ACTION_OK)
        return 1;
    t.start();
    if (rig.store->run_slot_operation(plan) != ACTION_OK)
        return 1;
    const double moveMs = t.nsecsElapsed() / 1e6;

    rig.pedal->reset_counters();
    t.restart();
    if (rig.store->copy_slot(2, 3, false, nullptr, 0, nullptr) != ACTION_OK)
        return 1;
    const double copyMs = t.nsecsElapsed() / 1e6;
    // The block read and written in the largest chunks, and erased first.
    const double copyFloorMs = link.payload_ms(CVirtualPedal::CMD_READ, shortest) +
                               link.payload_ms(CVirtualPedal::CMD_WRITE, shortest) +
                               link.command_ms(CVirtualPedal::CMD_ERASE, 1);
    const double copyLongestMs = copyMs * blocks;

    std::printf("move_ms = %.1f ms (a song of %u bytes, %u blocks)\n", moveMs, longest, blocks);
    std::printf("copy_link_ratio = %.3f x (one block: %.1f ms against the least time of its "
                "erase, read and write, %.1f ms)\n",
                copyMs / copyFloorMs, copyMs, copyFloorMs);
    std::printf("move_vs_copy_ratio = %.6f x (copy scaled to %u blocks)\n", moveMs / copyLongestMs,
                blocks);
    return 0;
}
