// The directory fingerprint of real slots on a virtual pedal, both layouts:
// stable across loads, changed by any write of the slot, even of the same
// bytes; and the library that recorded the slot names it until then only.
#include "SongRig.h"

#include "library/CSongLibrary.h"
#include "library/SongFingerprint.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <QtTest>

class tst_song_fingerprint : public QObject
{
    Q_OBJECT

private slots:
    void changes_with_every_write_data()
    {
        QTest::addColumn<unsigned int>("model");
        QTest::newRow("current layout") << 10002u;
        QTest::newRow("old layout") << 10003u;
    }

    void changes_with_every_write()
    {
        QFETCH(unsigned int, model);
        SSongRig rig(model);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        SSlotFingerprint empty;
        QVERIFY(!SongFingerprint::from_slot(*rig.store->get_song(0), empty));

        const unsigned int length = rig.per_block() + 1000;
        std::vector<unsigned char> data = make_song(1, length);
        QCOMPARE(rig.store->write_file(0, data.data(), length, nullptr), ACTION_OK);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        SSlotFingerprint first;
        QVERIFY(SongFingerprint::from_slot(*rig.store->get_song(0), first));
        QCOMPARE(first.bytes, rig.store->get_file_length(0));
        QVERIFY(first.info_address >= 0);
        QVERIFY(first.flash_sums.isEmpty());

        // What the NAND says, read by the tests' own reader.
        const SNandSlot nand = decode_slot(*rig.pedal, *rig.model, 0);
        QCOMPARE(first.chain_sha256, SongFingerprint::chain_hash(nand.chain.data(), nand.used));
        QCOMPARE(first.info_address,
                 qint64(nand_address(rig.cfg(), rig.cfg().info_block_start, nand.page)));

        QTemporaryDir dir;
        CSongLibrary library(dir.filePath("library.sqlite"));
        const SPedalIdentity pedal{CSongLibrary::pedal_key(model, 0, "virtual"), model};
        SSongRecord song;
        song.sha256 = QCryptographicHash::hash(
                          QByteArray(reinterpret_cast<const char*>(data.data()), int(length)),
                          QCryptographicHash::Sha256)
                          .toHex();
        song.bytes = length;
        song.frames = length / rig.cfg().frame_size;
        song.channels = rig.cfg().channels;
        song.name = "Take one";
        QVERIFY2(library.record_slot(pedal, 0, first, song), qPrintable(library.error()));

        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        SSlotFingerprint again;
        QVERIFY(SongFingerprint::from_slot(*rig.store->get_song(0), again));
        QVERIFY(again.directory_equals(first));
        SSongRecord named;
        QCOMPARE(library.lookup_slot(pedal, 0, again, &named), SLOT_UNCONFIRMED);
        QCOMPARE(named.name, QString("Take one"));

        // The same song written again (as the pedal's own recording would
        // write a new directory page): the fingerprint no longer agrees.
        rig.store->set_random_source([] { return 0u; });
        QCOMPARE(rig.store->write_file(0, data.data(), length, nullptr), ACTION_OK);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        SSlotFingerprint rewritten;
        QVERIFY(SongFingerprint::from_slot(*rig.store->get_song(0), rewritten));
        QCOMPARE(rewritten.bytes, first.bytes);
        QVERIFY(rewritten.info_address != first.info_address);
        QVERIFY(!rewritten.directory_equals(first));
        QCOMPARE(library.lookup_slot(pedal, 0, rewritten), SLOT_UNKNOWN);
    }
};

QTEST_MAIN(tst_song_fingerprint)
#include "tst_song_fingerprint.moc"
