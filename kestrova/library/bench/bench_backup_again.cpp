// A second back-up of an unchanged PULSE TRACK (the 30 songs of the back-up
// benchmark) against the first, both through the full-speed link model and
// both as the window and the command line run them: the slots looked up in
// the library, the recognised ones taken from the song cache.
#include "SongRig.h"

#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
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

    QTemporaryDir dir;
    CSongLibrary library(dir.filePath("library.sqlite"));
    CSongCache cache(dir.filePath("songs"), quint64(1) << 30);
    CSlotNames names(library, &cache);
    names.set_pedal({CSongLibrary::pedal_key(10002, 0, QString()), 10002});
    if (!library.is_available())
        return 1;

    const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    rig.pedal->set_link_model(&link);
    double ms[2] = {0, 0};
    int cached = 0;
    for (int round = 0; round < 2; ++round)
    {
        CSongBackup backup(*rig.store, rig.conn.m_sDeviceInfo);
        QElapsedTimer t;
        t.start();
        names.refresh(*rig.store, rig.conn);
        names.attach_backup(backup, rig.cfg(), *rig.store, rig.conn);
        SBackupManifest manifest;
        if (!backup.backup(dir.filePath(QString("backup%1").arg(round)), &manifest) ||
            manifest.songs.size() != 30)
            return 1;
        ms[round] = t.nsecsElapsed() / 1e6;
        cached = backup.songs_from_cache();
    }
    if (cached != 30)
        return 1;
    std::fprintf(stderr, "30 songs: first back-up %.0f ms, again %.0f ms\n", ms[0], ms[1]);
    std::printf("backup_again_ratio = %.3f ratio\n", ms[1] / ms[0]);
    return 0;
}
