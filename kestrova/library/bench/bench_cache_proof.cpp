// What proving a cached song costs on the link against reading it: the
// pedal's sum over every block of the slot (as a back-up, a copy or a name
// that follows a move asks them) and a whole read of the same song, both
// through the full-speed link model, side by side in one run.
#include "SongRig.h"

#include "library/SongFingerprint.h"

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
    // Two and a half blocks: whole blocks, the rotated first one and a tail.
    const unsigned int length =
        (rig.per_block() * 5 / 2) / rig.cfg().frame_size * rig.cfg().frame_size;
    std::vector<unsigned char> data = make_song(5, length);
    if (rig.store->write_file(0, data.data(), length, nullptr) != ACTION_OK ||
        rig.store->load_song_info() != ACTION_OK)
        return 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), int(length));

    const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    rig.pedal->set_link_model(&link);
    QElapsedTimer t;
    t.start();
    int sums = 0;
    if (SongFingerprint::prove(*rig.store->get_song(0), rig.conn, bytes, &sums) !=
        SongFingerprint::PROOF_HOLDS)
        return 1;
    const double proofMs = t.nsecsElapsed() / 1e6;
    std::vector<unsigned char> back(length);
    t.restart();
    if (rig.store->read_file(0, back.data(), length, nullptr) != ACTION_OK || back != data)
        return 1;
    const double readMs = t.nsecsElapsed() / 1e6;
    std::fprintf(stderr, "%u bytes: proof %.1f ms (%d sums), read %.0f ms\n", length, proofMs, sums,
                 readMs);
    std::printf("cache_proof_link_share = %.4f ratio\n", proofMs / readMs);
    return 0;
}
