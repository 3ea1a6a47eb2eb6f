// Recognising slots with the pedal's flash sums: songs lying end to end on
// the flash are confirmed with one sum between them, and a change in one
// of them costs only that song its name.
#include "SongRig.h"

#include "library/CSlotNames.h"
#include "library/CSongLibrary.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <QtTest>

class tst_slot_names : public QObject
{
    Q_OBJECT

private slots:
    void one_sum_for_songs_end_to_end()
    {
        SSongRig rig(10002);
        // Every new song goes to the first free blocks: end to end.
        rig.store->set_random_source([] { return 0u; });
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        QTemporaryDir dir;
        CSongLibrary library(dir.filePath("library.sqlite"));
        CSlotNames names(library, nullptr);
        names.set_pedal({CSongLibrary::pedal_key(10002, 0, QString()), 10002});
        const unsigned int lengths[] = {rig.per_block() * 2 + 500, 3000, rig.per_block() + 9};
        QByteArray shas[3];
        for (unsigned int slot = 0; slot < 3; ++slot)
        {
            std::vector<unsigned char> data = make_song(slot + 7, lengths[slot]);
            QCOMPARE(rig.store->write_file(slot, data.data(), lengths[slot], nullptr), ACTION_OK);
            shas[slot] =
                QCryptographicHash::hash(
                    QByteArray(reinterpret_cast<const char*>(data.data()), int(lengths[slot])),
                    QCryptographicHash::Sha256)
                    .toHex();
        }
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        names.refresh(*rig.store, rig.conn);
        for (unsigned int slot = 0; slot < 3; ++slot)
        {
            QCOMPARE(names.entries()[int(slot)].match, SLOT_UNKNOWN);
            QVERIFY(names.record_known(slot, shas[slot], lengths[slot], rig.cfg(), *rig.store,
                                       rig.conn, QString("Song %1").arg(slot)));
        }

        rig.pedal->reset_counters();
        names.refresh(*rig.store, rig.conn);
        QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_CHECKSUM), 1u);
        for (unsigned int slot = 0; slot < 3; ++slot)
        {
            QCOMPARE(names.entries()[int(slot)].match, SLOT_KNOWN);
            QCOMPARE(names.title(slot), QString("Song %1").arg(slot));
        }

        // The middle song's audio changes under an unchanged directory.
        const SNandSlot middle = decode_slot(*rig.pedal, *rig.model, 1);
        const unsigned int at = nand_address(rig.cfg(), middle.chain[0], 2);
        std::vector<unsigned char> b = rig.pedal->read_nand(at, 1);
        b[0] ^= 0x10;
        QVERIFY(rig.pedal->write_nand_raw(at, b.data(), 1));
        names.refresh(*rig.store, rig.conn);
        QCOMPARE(names.entries()[0].match, SLOT_KNOWN);
        QCOMPARE(names.entries()[1].match, SLOT_UNKNOWN);
        QCOMPARE(names.title(1), QString(CSlotNames::kUnknownText));
        QCOMPARE(names.entries()[2].match, SLOT_KNOWN);
    }
};

QTEST_MAIN(tst_slot_names)
#include "tst_slot_names.moc"
