// The directory fingerprint of real slots on a virtual pedal, both layouts:
// stable across loads, changed by any write of the slot, even of the same
// bytes; and the library that recorded the slot names it until then only.
#include "SongRig.h"

#include "library/CSongLibrary.h"
#include "library/SongFingerprint.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QVector>

#include <QtTest>

class tst_song_fingerprint : public QObject
{
    Q_OBJECT

private slots:
    // Every stored song is named through this hash: a change of its encoding
    // would silently lose every name, so its value over known chains is
    // fixed here (SHA-256 of the entries, two bytes little-endian each).
    void chain_hash_is_pinned_data()
    {
        QTest::addColumn<QVector<unsigned short>>("chain");
        QTest::addColumn<QByteArray>("sha256");
        QTest::newRow("empty")
            << QVector<unsigned short>{}
            << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("one block, 07 00")
            << QVector<unsigned short>{7}
            << QByteArray("0a6361b3a802f55cd5ae06101c88a1e216320fe11cc0cfe1d791eed08a1200fd");
        QTest::newRow("three blocks, 02 01 ff 00 34 12")
            << QVector<unsigned short>{0x0102, 0x00FF, 0x1234}
            << QByteArray("b3a83a190742351078fd79d71102b37b1c7254f323c5102b0a4a2d57530c6cf1");
    }
    void chain_hash_is_pinned()
    {
        QFETCH(QVector<unsigned short>, chain);
        QFETCH(QByteArray, sha256);
        QCOMPARE(SongFingerprint::chain_hash(chain.constData(), unsigned(chain.size())), sha256);
    }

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

    // The pedal's sums are additive over bytes: a change that cancels inside
    // one summed range passes. Per block, changes in two blocks of one run
    // of consecutive blocks (one range for the list's cheaper sums) are
    // caught; so is a song of another length, and a pedal that stops
    // answering proves nothing.
    void proves_each_block_data()
    {
        QTest::addColumn<unsigned int>("model");
        QTest::addColumn<double>("blocks"); // song length in blocks
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("expected");
        const struct
        {
            const char* name;
            double blocks;
            const char* change;
            int expected;
        } rows[] = {
            {"under a page", 0.01, "none", SongFingerprint::PROOF_HOLDS},
            {"part of the first block", 0.4, "none", SongFingerprint::PROOF_HOLDS},
            {"one block", 1.0, "none", SongFingerprint::PROOF_HOLDS},
            {"three and a half blocks", 3.5, "none", SongFingerprint::PROOF_HOLDS},
            {"+1 and -1 in two blocks of a run", 3.5, "cancel", SongFingerprint::PROOF_DIFFERS},
            {"+1 in audio page 0", 3.5, "page0", SongFingerprint::PROOF_DIFFERS},
            {"+1 in the last page", 3.5, "tail", SongFingerprint::PROOF_DIFFERS},
            {"another song", 2.0, "other", SongFingerprint::PROOF_DIFFERS},
            {"a frame shorter", 2.0, "length", SongFingerprint::PROOF_DIFFERS},
            {"no answer", 2.0, "power", SongFingerprint::PROOF_NO_ANSWER},
        };
        for (unsigned int model : {10002u, 10003u})
            for (const auto& r : rows)
                QTest::newRow(qPrintable(QString("%1, %2").arg(model).arg(r.name)))
                    << model << r.blocks << QString(r.change) << r.expected;
    }

    void proves_each_block()
    {
        QFETCH(unsigned int, model);
        QFETCH(double, blocks);
        QFETCH(QString, change);
        QFETCH(int, expected);
        SSongRig rig(model);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        const unsigned int frame = rig.cfg().frame_size;
        const unsigned int length = unsigned(blocks * rig.per_block()) / frame * frame;
        std::vector<unsigned char> data = make_song(7, length);
        QCOMPARE(rig.store->write_file(0, data.data(), length, nullptr), ACTION_OK);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        const SNandSlot nand = decode_slot(*rig.pedal, *rig.model, 0);
        QVERIFY(nand.error.isEmpty());
        QVERIFY(nand.chain.size() >= nand.used);

        QByteArray bytes(reinterpret_cast<const char*>(data.data()), int(length));
        // Where audio byte i of the song lies, by the tests' own reckoning.
        const SNandFlashConfig& c = rig.cfg();
        auto address_of = [&](unsigned int i)
        {
            const unsigned int block = i / rig.per_block();
            const unsigned int audioPage = i % rig.per_block() / c.page_data_size;
            const unsigned int physical =
                block == 0 ? (audioPage == 0 ? c.pages_per_block - 1 : audioPage - 1) : audioPage;
            return nand_address(c, nand.chain[block], physical) + i % c.page_data_size;
        };
        auto bump = [&](unsigned int i, int by)
        {
            const unsigned int at = address_of(i);
            unsigned char b = rig.pedal->read_nand(at, 1)[0];
            b = static_cast<unsigned char>(b + by);
            QVERIFY(rig.pedal->write_nand_raw(at, &b, 1));
        };
        // The run sums the list load takes are blind to the cancelling pair.
        SSlotFingerprint before;
        QVERIFY(SongFingerprint::from_slot(*rig.store->get_song(0), before));
        QVERIFY(SongFingerprint::add_flash_sums(*rig.store->get_song(0), rig.conn, before));
        if (change == "cancel")
        {
            bump(rig.per_block() + 100, +1);
            bump(2 * rig.per_block() + 100, -1);
            SSlotFingerprint after = before;
            QVERIFY(SongFingerprint::add_flash_sums(*rig.store->get_song(0), rig.conn, after));
            QCOMPARE(after.flash_sums, before.flash_sums);
        }
        else if (change == "page0")
            bump(5, +1);
        else if (change == "tail")
            bump(length - 1, +1);
        else if (change == "other")
            bytes =
                QByteArray(reinterpret_cast<const char*>(make_song(8, length).data()), int(length));
        else if (change == "length")
            bytes.chop(int(frame));
        else if (change == "power")
            rig.power_cut_after(0);

        int exchanges = 0;
        QCOMPARE(int(SongFingerprint::prove(*rig.store->get_song(0), rig.conn, bytes, &exchanges)),
                 expected);
        if (expected == SongFingerprint::PROOF_HOLDS)
            // One a block, the first block's audio page 0 apart.
            QCOMPARE(exchanges, int(nand.used) + (length > c.page_data_size ? 1 : 0));
        rig.power_on();
    }
};

QTEST_MAIN(tst_song_fingerprint)
#include "tst_song_fingerprint.moc"
