// Recognising slots with the pedal's flash sums: songs lying end to end on
// the flash are confirmed with one sum between them, and a change in one
// of them costs only that song its name.
#include "SongRig.h"

#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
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

    // A song read while the pedal lost a flash sum's answer is recorded
    // without sums, agreeing by its directory alone. The next list load
    // proves it block by block against the cached bytes: unchanged, it is
    // known with its sums; changed in place, it loses its name.
    void recorded_without_sums_is_proven_later_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged") << false;
        QTest::newRow("a byte changed in place") << true;
    }

    void recorded_without_sums_is_proven_later()
    {
        QFETCH(bool, changed);
        SSongRig rig(10002);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        QTemporaryDir dir;
        CSongLibrary library(dir.filePath("library.sqlite"));
        CSongCache cache(dir.filePath("songs"));
        CSlotNames names(library, &cache);
        names.set_pedal({CSongLibrary::pedal_key(10002, 0, QString()), 10002});
        const unsigned int length =
            (rig.per_block() + 3000) / rig.cfg().frame_size * rig.cfg().frame_size;
        std::vector<unsigned char> data = make_song(3, length);
        QCOMPARE(rig.store->write_file(0, data.data(), length, nullptr), ACTION_OK);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        names.refresh(*rig.store, rig.conn);

        const CUSBConnect::STimeouts normal = rig.conn.timeouts();
        CUSBConnect::STimeouts brief = normal;
        brief.checksum = 300;
        rig.conn.set_timeouts(brief);
        rig.pedal->inject_fault(CVirtualPedal::CMD_CHECKSUM, 1, CVirtualPedal::FAULT_NO_ANSWER);
        QVERIFY(names.record_read(0, data.data(), length, rig.cfg(), *rig.store, rig.conn, "Take"));
        rig.pedal->clear_faults();
        rig.conn.set_timeouts(normal);
        SSlotFingerprint recorded;
        QVERIFY(library.recorded_slot(names.pedal(), 0, recorded));
        QVERIFY(recorded.flash_sums.isEmpty());
        if (changed)
        {
            const SNandSlot slot = decode_slot(*rig.pedal, *rig.model, 0);
            const unsigned int at = nand_address(rig.cfg(), slot.chain[1], 0) + 7;
            std::vector<unsigned char> b = rig.pedal->read_nand(at, 1);
            b[0] ^= 0x04;
            QVERIFY(rig.pedal->write_nand_raw(at, b.data(), 1));
        }

        names.refresh(*rig.store, rig.conn);
        QCOMPARE(names.entries()[0].match, changed ? SLOT_UNKNOWN : SLOT_KNOWN);
        QCOMPARE(names.title(0), changed ? QString(CSlotNames::kUnknownText) : QString("Take"));
        QCOMPARE(library.recorded_slot(names.pedal(), 0, recorded), !changed);
        if (!changed)
            QVERIFY(!recorded.flash_sums.isEmpty());
    }

    // The library knows where each slot's directory page was, so a list
    // load after a restart reads that page once, with its marker; a slot
    // recorded over meanwhile is still found and not given the old name.
    void directory_pages_hinted_after_a_restart()
    {
        QLoggingCategory::setFilterRules("kestrova.song.debug=false");
        SSongRig rig(10002);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        QTemporaryDir dir;
        const SPedalIdentity pedal{CSongLibrary::pedal_key(10002, 0, QString()), 10002};
        {
            CSongLibrary library(dir.filePath("library.sqlite"));
            CSlotNames names(library, nullptr);
            names.set_pedal(pedal);
            for (unsigned int slot = 0; slot < 3; ++slot)
            {
                std::vector<unsigned char> data = make_song(slot + 1, 5000);
                // Several writes move each directory a few pages on.
                for (unsigned int k = 0; k <= slot; ++k)
                    QCOMPARE(rig.store->write_file(slot, data.data(), 5000, nullptr), ACTION_OK);
                QCOMPARE(rig.store->load_song_info(), ACTION_OK);
                QVERIFY(names.record_read(slot, data.data(), 5000, rig.cfg(), *rig.store, rig.conn,
                                          QString("Song %1").arg(slot + 1)));
            }
        }
        // The pedal records over slot 2 while Kestrova is closed.
        std::vector<unsigned char> other = make_song(99, 7000);
        QCOMPARE(rig.store->write_file(1, other.data(), 7000, nullptr), ACTION_OK);

        CLooperSongData plain(&rig.conn);
        rig.pedal->reset_counters();
        QCOMPARE(plain.load_song_info(), ACTION_OK);
        const unsigned int plainReads = rig.pedal->commands(CVirtualPedal::CMD_READ);

        CSongLibrary library(dir.filePath("library.sqlite"));
        CSlotNames names(library, nullptr);
        names.set_pedal(pedal);
        CLooperSongData store(&rig.conn);
        names.hint_pages(store);
        rig.pedal->reset_counters();
        QCOMPARE(store.load_song_info(), ACTION_OK);
        // The hints that hold (slots 1 and 3) each save their page's read.
        QVERIFY2(rig.pedal->commands(CVirtualPedal::CMD_READ) + 2 == plainReads,
                 qPrintable(QString("%1 reads against %2 without the library")
                                .arg(rig.pedal->commands(CVirtualPedal::CMD_READ))
                                .arg(plainReads)));
        for (unsigned int slot = 0; slot < 30; ++slot)
        {
            QCOMPARE(store.is_file_exist(slot), plain.is_file_exist(slot));
            QCOMPARE(store.get_file_length(slot), plain.get_file_length(slot));
            QCOMPARE(store.get_slot_song(slot).chain, plain.get_slot_song(slot).chain);
        }
        names.refresh(store, rig.conn);
        QCOMPARE(names.title(0), QString("Song 1"));
        QCOMPARE(names.title(1), QString(CSlotNames::kUnknownText));
        QCOMPARE(names.title(2), QString("Song 3"));

        // From then on every used slot's hint holds.
        rig.pedal->reset_counters();
        QCOMPARE(store.load_song_info(), ACTION_OK);
        QCOMPARE(rig.pedal->commands(CVirtualPedal::CMD_READ) + 3u, plainReads);
        QLoggingCategory::setFilterRules("kestrova.song.debug=true");
    }
};

QTEST_MAIN(tst_slot_names)
#include "tst_slot_names.moc"
