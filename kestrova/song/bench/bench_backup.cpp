// A back-up of a full PULSE TRACK (30 songs) through the full-speed link
// model, compared with the least time that link allows for reading the 30
// songs in the protocol's largest chunks; beside it the same 30 songs only read, so what the
// back-up adds (hashing, WAV files, manifest) shows apart from the transport's own cost.
#include "SongRig.h"
#include "song/CSongBackup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
    SSongRig rig(10002);
    if (rig.store->load_song_info() != ACTION_OK)
        return 1;
    const unsigned int length = 192 * 150; // a fifth of a second of song each
    for (unsigned int slot = 0; slot < 30; ++slot)
    {
        std::vector<unsigned char> data = make_song(slot + 1, length);
        if (rig.store->write_file(slot, data.data(), length, nullptr) != ACTION_OK)
            return 1;
    }
    if (rig.store->load_song_info() != ACTION_OK)
        return 1;

    const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    rig.pedal->set_link_model(&link);
    rig.pedal->reset_counters();
    QTemporaryDir dir;
    CSongBackup backup(*rig.store, rig.conn.m_sDeviceInfo);
    SBackupManifest manifest;
    QElapsedTimer t;
    t.start();
    if (!backup.backup(dir.filePath("backup"), &manifest) || manifest.songs.size() != 30)
        return 1;
    const double ms = t.nsecsElapsed() / 1e6;
    const double floorMs = 30 * link.payload_ms(CVirtualPedal::CMD_READ, length);

    rig.pedal->reset_counters();
    std::vector<unsigned char> back(length);
    t.restart();
    for (unsigned int slot = 0; slot < 30; ++slot)
        if (rig.store->read_file(slot, back.data(), length, nullptr) != ACTION_OK)
            return 1;
    const double readMs = t.nsecsElapsed() / 1e6;
    std::printf("backup_link_ratio = %.3f x (30 songs, floor %.0f ms)\n", ms / floorMs, floorMs);
    std::printf("backup_songs_read_link_ratio = %.3f x (the same reads without the back-up)\n",
                readMs / floorMs);
    return 0;
}
