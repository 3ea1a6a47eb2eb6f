// A back-up that takes the slots the library recognises from the song cache
// and reads only the others: bit-exact against the first back-up and the
// tests' own NAND reader, a cache miss or damage or audio changed under an
// unchanged directory read from the pedal again, and a cut link leaving the
// pedal untouched and no back-up behind.
#include "SongRig.h"

#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "song/CSongBackup.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
struct SSong
{
    unsigned int seed;
    unsigned int length;
};

CUSBConnect::STimeouts brief(CUSBConnect::STimeouts t)
{
    t.read_chunk = t.write_chunk = t.erase = t.checksum = 400;
    return t;
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray sha_of(const SSong& song)
{
    const std::vector<unsigned char> data = make_song(song.seed, song.length);
    return QCryptographicHash::hash(
               QByteArray(reinterpret_cast<const char*>(data.data()), int(data.size())),
               QCryptographicHash::Sha256)
        .toHex();
}

// A pedal with songs, a library and a song cache in a folder of their own.
struct SBackupRig
{
    explicit SBackupRig(const std::vector<SSong>& songs) : rig(10002), songs(songs)
    {
        library = std::make_unique<CSongLibrary>(dir.filePath("library.sqlite"));
        cache = std::make_unique<CSongCache>(dir.filePath("songs"), 1u << 30);
        names = std::make_unique<CSlotNames>(*library, cache.get());
        names->set_pedal({CSongLibrary::pedal_key(10002, 0, QString()), 10002});
    }

    bool put_songs()
    {
        if (rig.store->load_song_info() != ACTION_OK)
            return false;
        for (unsigned int slot = 0; slot < songs.size(); ++slot)
            if (!put(slot, songs[slot]))
                return false;
        return rig.store->load_song_info() == ACTION_OK;
    }

    bool put(unsigned int slot, const SSong& song)
    {
        std::vector<unsigned char> data = make_song(song.seed, song.length);
        songs[slot] = song;
        return rig.store->write_file(slot, data.data(), song.length, nullptr) == ACTION_OK;
    }

    // A back-up as the window and the command line run it.
    bool backup(const QString& name, CSongBackup& run)
    {
        names->refresh(*rig.store, rig.conn);
        names->attach_backup(run, rig.cfg(), *rig.store, rig.conn);
        return run.backup(dir.filePath(name));
    }

    // Every song of the back-up is the song the NAND holds in its slot.
    QString check_against_nand(const QString& name)
    {
        CSongBackup run(*rig.store, rig.conn.m_sDeviceInfo);
        SBackupManifest manifest;
        QVector<QByteArray> bytes;
        if (!run.load(dir.filePath(name), manifest, bytes))
            return run.error();
        if (manifest.songs.size() != int(songs.size()))
            return QString("%1 songs in the back-up").arg(manifest.songs.size());
        for (int k = 0; k < manifest.songs.size(); ++k)
        {
            const unsigned int slot = manifest.songs[k].slot - 1;
            const SNandSlot nand = decode_slot(*rig.pedal, *rig.model, slot);
            const QString fault = check_nand_song(*rig.pedal, rig.cfg(), nand.chain,
                                                  songs[slot].seed, songs[slot].length);
            if (!fault.isEmpty())
                return QString("slot %1 on the NAND: %2").arg(slot + 1).arg(fault);
            if (manifest.songs[k].sha256 != sha_of(songs[slot]) ||
                quint32(bytes[k].size()) != songs[slot].length)
                return QString("slot %1 in the back-up is not the NAND's song").arg(slot + 1);
        }
        return QString();
    }

    QTemporaryDir dir;
    SSongRig rig;
    std::vector<SSong> songs;
    std::unique_ptr<CSongLibrary> library;
    std::unique_ptr<CSongCache> cache;
    std::unique_ptr<CSlotNames> names;
};

const std::vector<SSong> kSongs = {
    {11, 192 * 700}, {12, 192 * 2100}, {13, 192 * 90}, {14, 192 * 1500}};
} // namespace

class tst_backup_again : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }

    void unchanged_pedal_is_not_read_again()
    {
        SBackupRig r(kSongs);
        QVERIFY(r.put_songs());
        CSongBackup first(*r.rig.store, r.rig.conn.m_sDeviceInfo);
        QVERIFY2(r.backup("first", first), qPrintable(first.error()));
        QCOMPARE(first.songs_from_cache(), 0);

        r.rig.pedal->reset_counters();
        CSongBackup again(*r.rig.store, r.rig.conn.m_sDeviceInfo);
        QVERIFY2(r.backup("again", again), qPrintable(again.error()));
        QCOMPARE(again.songs_from_cache(), int(kSongs.size()));
        QCOMPARE(r.rig.pedal->commands(CVirtualPedal::CMD_READ), 0u);

        // Byte for byte the first back-up's song files, and the NAND's songs.
        for (unsigned int slot = 1; slot <= kSongs.size(); ++slot)
        {
            const QString file = SongBackup::song_file_name(slot);
            const QByteArray a = file_bytes(QDir(r.dir.filePath("first")).filePath(file));
            QVERIFY(!a.isEmpty());
            QCOMPARE(file_bytes(QDir(r.dir.filePath("again")).filePath(file)), a);
        }
        QCOMPARE(r.check_against_nand("again"), QString());
    }

    void only_what_changed_is_read_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a new song in the slot") << "rewrite";
        QTest::newRow("audio changed under the same directory") << "flip";
        QTest::newRow("the cached song is missing") << "remove";
        QTest::newRow("the cached song is damaged") << "damage";
    }

    void only_what_changed_is_read()
    {
        QFETCH(QString, change);
        SBackupRig r(kSongs);
        QVERIFY(r.put_songs());
        CSongBackup first(*r.rig.store, r.rig.conn.m_sDeviceInfo);
        QVERIFY2(r.backup("first", first), qPrintable(first.error()));

        const unsigned int slot = 1;
        const QString cached = QDir(r.dir.filePath("songs")).filePath(sha_of(kSongs[slot]));
        if (change == "rewrite")
        {
            QVERIFY(r.put(slot, {21, 192 * 1800}));
            QCOMPARE(r.rig.store->load_song_info(), ACTION_OK);
        }
        else if (change == "flip")
        {
            // The pedal recorded over the blocks: only its flash sums tell.
            const SNandSlot nand = decode_slot(*r.rig.pedal, *r.rig.model, slot);
            const unsigned int at = nand_address(r.rig.cfg(), nand.chain[0], 1);
            std::vector<unsigned char> b = r.rig.pedal->read_nand(at, 1);
            b[0] ^= 0x40;
            QVERIFY(r.rig.pedal->write_nand_raw(at, b.data(), 1));
        }
        else if (change == "remove")
            QVERIFY(QFile::remove(cached));
        else
        {
            QFile file(cached);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(100);
            file.write("x");
        }

        CSongBackup again(*r.rig.store, r.rig.conn.m_sDeviceInfo);
        QVERIFY2(r.backup("again", again), qPrintable(again.error()));
        QCOMPARE(again.songs_from_cache(), int(kSongs.size()) - 1);
        if (change == "flip")
        {
            // The back-up holds what the pedal holds now, not the cached song.
            SBackupManifest manifest;
            QVector<QByteArray> bytes;
            CSongBackup load(*r.rig.store, r.rig.conn.m_sDeviceInfo);
            QVERIFY(load.load(r.dir.filePath("again"), manifest, bytes));
            std::vector<unsigned char> now(kSongs[slot].length);
            QCOMPARE(r.rig.store->read_file(slot, now.data(), kSongs[slot].length, nullptr),
                     ACTION_OK);
            QCOMPARE(bytes[int(slot)],
                     QByteArray(reinterpret_cast<const char*>(now.data()), int(now.size())));
            QVERIFY(manifest.songs[int(slot)].sha256 != sha_of(kSongs[slot]));
            return;
        }
        QCOMPARE(r.check_against_nand("again"), QString());
        // The song read again is cached whole for the next time.
        CSongBackup third(*r.rig.store, r.rig.conn.m_sDeviceInfo);
        QVERIFY2(r.backup("third", third), qPrintable(third.error()));
        QCOMPARE(third.songs_from_cache(), int(kSongs.size()));
    }

    void cut_link_changes_nothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("power cut") << -1;
        QTest::newRow("lost answer") << int(CVirtualPedal::FAULT_NO_ANSWER);
    }

    // At every command of an incremental back-up: refused with its reason,
    // no back-up left behind, and no erase or write sent to the pedal.
    void cut_link_changes_nothing()
    {
        QFETCH(int, fault);
        SBackupRig r(kSongs);
        QVERIFY(r.put_songs());
        CSongBackup first(*r.rig.store, r.rig.conn.m_sDeviceInfo);
        QVERIFY2(r.backup("first", first), qPrintable(first.error()));
        QVERIFY(r.put(2, {31, 192 * 40})); // a few pages: a few positions
        QCOMPARE(r.rig.store->load_song_info(), ACTION_OK);
        const std::string before = r.dir.filePath("pedal.bin").toStdString();
        QVERIFY(r.rig.pedal->save_flash(before));
        const CUSBConnect::STimeouts normal = r.rig.conn.timeouts();

        int failures = 0;
        int readInstead = 0;
        unsigned int n = 1;
        for (;; ++n)
        {
            QVERIFY2(n < 80, "the back-up never finished");
            QVERIFY(r.rig.pedal->load_flash(before));
            QVERIFY(r.rig.reopen());
            QCOMPARE(r.rig.store->load_song_info(), ACTION_OK);
            r.names->refresh(*r.rig.store, r.rig.conn);
            r.rig.pedal->reset_counters();
            if (fault < 0)
                r.rig.power_cut_after(n - 1);
            else
            {
                r.rig.conn.set_timeouts(brief(normal));
                r.rig.pedal->inject_fault(CVirtualPedal::CMD_ANY, n,
                                          static_cast<CVirtualPedal::EFault>(fault));
            }
            CSongBackup run(*r.rig.store, r.rig.conn.m_sDeviceInfo);
            r.names->attach_backup(run, r.rig.cfg(), *r.rig.store, r.rig.conn);
            const bool ok = run.backup(r.dir.filePath("again"));
            const unsigned int sent = r.rig.pedal->commands(CVirtualPedal::CMD_ANY);
            const unsigned int erases = r.rig.pedal->commands(CVirtualPedal::CMD_ERASE);
            const unsigned int writes = r.rig.pedal->commands(CVirtualPedal::CMD_WRITE);
            const unsigned int reads = r.rig.pedal->commands(CVirtualPedal::CMD_READ);
            r.rig.power_on();
            r.rig.pedal->clear_faults();
            r.rig.conn.set_timeouts(normal);
            const QByteArray where = QString("command %1").arg(n).toLatin1();
            QVERIFY2(erases == 0 && writes == 0, where.constData());
            QCOMPARE(r.rig.pedal->program_violations(), 0ull);
            if (ok)
            {
                // A sum the pedal did not give proves nothing: the song is
                // read instead, and past the last read a lost sum costs
                // only the record.
                QVERIFY2(r.check_against_nand("again").isEmpty(), where.constData());
                QVERIFY(QDir(r.dir.filePath("again")).removeRecursively());
                if (sent < n)
                    break;
                if (reads > 0)
                    ++readInstead;
                continue;
            }
            ++failures;
            QVERIFY2(!run.error().isEmpty(), where.constData());
            QVERIFY2(QDir(r.dir.filePath("again")).entryList(QDir::Files | QDir::Hidden).isEmpty(),
                     where.constData());
        }
        // Every position was hit: the back-up failed, or read what the cut
        // sum could not prove.
        QVERIFY(n > 1);
        QCOMPARE(failures + readInstead, int(n) - 1);
    }
};

QTEST_MAIN(tst_backup_again)
#include "tst_backup_again.moc"
