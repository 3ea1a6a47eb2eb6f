// What the names cost on the link: a song list load of a full PULSE TRACK
// (30 songs of one to seven blocks) through the full-speed link model, with
// and without looking every slot up in the library (the pedal's flash sums
// over each song's blocks are the only added traffic).
#include "SongRig.h"

#include "library/CSlotNames.h"
#include "library/CSongLibrary.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
    SSongRig rig(10002);
    if (rig.store->load_song_info() != ACTION_OK)
        return 1;
    const SNandFlashConfig& nand = rig.cfg();
    QTemporaryDir dir;
    CSongLibrary library(dir.filePath("library.sqlite"));
    if (!library.is_available())
        return 1;
    CSlotNames names(library, nullptr);
    names.set_pedal({CSongLibrary::pedal_key(10002, 0, QString()), 10002});
    std::vector<QByteArray> shas;
    for (unsigned int slot = 0; slot < 30; ++slot)
    {
        const unsigned int length = (slot % 7 + 1) * 250000 / 192 * 192;
        std::vector<unsigned char> data = make_song(slot + 1, length);
        if (rig.store->write_file(slot, data.data(), length, nullptr) != ACTION_OK)
            return 1;
        shas.push_back(QCryptographicHash::hash(
                           QByteArray(reinterpret_cast<const char*>(data.data()), int(length)),
                           QCryptographicHash::Sha256)
                           .toHex());
    }
    if (rig.store->load_song_info() != ACTION_OK)
        return 1;
    names.refresh(*rig.store, rig.conn);
    for (unsigned int slot = 0; slot < 30; ++slot)
        if (!names.record_known(slot, shas[slot], rig.store->get_file_length(slot), nand,
                                *rig.store, rig.conn, QString("Song %1").arg(slot + 1)))
            return 1;

    const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    rig.pedal->set_link_model(&link);
    double plainMs = 1e300;
    double namedMs = 1e300;
    double sumsMs = 1e300;
    unsigned int sums = 0;
    unsigned int plainReads = 0;
    unsigned int namedReads = 0;
    for (int round = 0; round < 3; ++round)
    {
        // Today's load: no library, so nothing tells the store where a
        // directory page was.
        rig.store->set_page_hints({});
        rig.pedal->reset_counters();
        QElapsedTimer t;
        t.start();
        if (rig.store->load_song_info() != ACTION_OK)
            return 1;
        plainMs = std::min(plainMs, t.nsecsElapsed() / 1e6);
        plainReads = rig.pedal->commands(CVirtualPedal::CMD_READ);

        // With names, as on connecting: the library's pages, the load, the sums.
        names.hint_pages(*rig.store);
        rig.pedal->reset_counters();
        t.restart();
        if (rig.store->load_song_info() != ACTION_OK)
            return 1;
        const qint64 loaded = t.nsecsElapsed();
        names.refresh(*rig.store, rig.conn);
        namedMs = std::min(namedMs, t.nsecsElapsed() / 1e6);
        sumsMs = std::min(sumsMs, (t.nsecsElapsed() - loaded) / 1e6);
        sums = rig.pedal->commands(CVirtualPedal::CMD_CHECKSUM);
        namedReads = rig.pedal->commands(CVirtualPedal::CMD_READ);
        for (unsigned int slot = 0; slot < 30; ++slot)
            if (names.entries()[int(slot)].match != SLOT_KNOWN)
                return 1;
    }
    std::printf("names_list_link_ratio = %.3f x (30 songs, list load %.0f ms and %u reads; "
                "with names %u reads and %u flash sums)\n",
                namedMs / plainMs, plainMs, plainReads, namedReads, sums);
    std::printf("names_sums_link_share = %.3f x (the flash sums alone against the list load)\n",
                sumsMs / plainMs);
    return 0;
}
