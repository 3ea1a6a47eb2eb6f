// The song cache: files named by their SHA-256, checked when read, trimmed
// to the size limit least recently used first, and the limit setting.
#include "library/CSongCache.h"
#include "util/CSettings.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QSet>
#include <QtTest>

namespace
{
// Runs a CSongCache over real files in a temporary directory and checks what it keeps, refuses,
// evicts and repairs. Songs are runs of one repeated letter, 1000 bytes unless a size is given, so
// limits read as song counts and sha_of gives the expected key independently of the cache. Tests
// get their cache from make_cache, whose fake clock makes the eviction order predictable; the
// settings test builds its own. The directory and the clock's tick are shared by all tests, so
// init empties the songs folder before each data row.
QByteArray bytes_of(char fill, int size = 1000)
{
    return QByteArray(size, fill);
}

QByteArray sha_of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
} // namespace

class tst_song_cache : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Never reset, so a later use gets a later time even across tests.
    qint64 m_iTick = 0;

    // A cache whose clock moves one second per use, so the order of use is
    // the order of calls.
    CSongCache make_cache(quint64 limit)
    {
        CSongCache cache(m_dir.filePath("songs"), limit);
        // The lambda captures the test object, not the local cache, so it stays valid after the
        // cache is returned by value.
        cache.set_clock(
            [this] {
                return QDateTime::fromMSecsSinceEpoch(1700000000000LL + ++m_iTick * 1000, Qt::UTC);
            });
        return cache;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Only the songs folder goes; other files in m_dir, such as Config.ini, outlive the row.
        QDir(m_dir.filePath("songs")).removeRecursively();
    }

    void songs_are_kept_under_their_hash()
    {
        CSongCache cache = make_cache(1 << 20);
        const QByteArray song = bytes_of('a');
        QByteArray sha;
        QVERIFY(cache.put(song, &sha));
        QCOMPARE(sha, sha_of(song));
        // Looks for the file directly, which pins the naming: the bare lowercase hex hash, with no
        // extension.
        QVERIFY(QFileInfo(m_dir.filePath("songs/" + QString::fromLatin1(sha))).isFile());
        QVERIFY(cache.contains(sha));
        QByteArray back;
        QVERIFY(cache.get(sha, back));
        QCOMPARE(back, song);
        QVERIFY(cache.put(song)); // again: nothing new
        QCOMPARE(cache.total_bytes(), quint64(1000));
        QVERIFY(!cache.get(sha_of("absent"), back));
        // A key that is not a hash must fail like an absent one.
        QVERIFY(!cache.get("../../etc/passwd", back));
    }

    void least_recently_used_go_first_data()
    {
        QTest::addColumn<QByteArray>("pinned");
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<QByteArray>("kept");
        // a, b, c stored in order, a read again, then d stored: 3 of 4 fit.
        QTest::newRow("oldest use goes") << QByteArray() << QByteArray() << QByteArray("acd");
        // With b exempt, the next oldest use is c, which goes instead.
        QTest::newRow("pinned stays") << QByteArray("b") << QByteArray() << QByteArray("abd");
        QTest::newRow("kept by the library stays")
            << QByteArray() << QByteArray("b") << QByteArray("abd");
    }

    void least_recently_used_go_first()
    {
        QFETCH(QByteArray, pinned);
        QFETCH(QByteArray, library);
        QFETCH(QByteArray, kept);
        CSongCache cache = make_cache(3000);
        cache.set_pinned_source(
            [library]
            {
                QSet<QByteArray> set;
                for (char c : library)
                    set.insert(sha_of(bytes_of(c)));
                return set;
            });
        for (char c : QByteArray("abc"))
            QVERIFY(cache.put(bytes_of(c)));
        QByteArray back;
        QVERIFY(cache.get(sha_of(bytes_of('a')), back));
        // Pins must be in place before d is stored, because that put forces the eviction.
        for (char c : pinned)
            cache.pin(sha_of(bytes_of(c)));
        QVERIFY(cache.put(bytes_of('d')));
        QByteArray present;
        // Probing in fixed order lets the result compare with the row's letters, whatever order
        // songs were evicted in.
        for (char c : QByteArray("abcd"))
        {
            if (cache.contains(sha_of(bytes_of(c))))
                present.append(c);
        }
        QCOMPARE(present, kept);
        QCOMPARE(cache.total_bytes(), quint64(3000));
    }

    void other_files_are_left_alone()
    {
        CSongCache cache = make_cache(1500);
        QVERIFY(QDir().mkpath(m_dir.filePath("songs")));
        QFile notes(m_dir.filePath("songs/README"));
        // At 5000 bytes this file alone exceeds the 1500 limit, so b surviving below shows that it
        // isn't counted as a song.
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write(QByteArray(5000, 'x')) == 5000);
        notes.close();
        QVERIFY(cache.put(bytes_of('a')));
        QVERIFY(cache.put(bytes_of('b')));
        QVERIFY(!cache.contains(sha_of(bytes_of('a'))));
        QVERIFY(cache.contains(sha_of(bytes_of('b'))));
        QVERIFY(QFileInfo(m_dir.filePath("songs/README")).isFile());
    }

    void song_above_the_limit_is_not_kept()
    {
        CSongCache cache = make_cache(999);
        // The limit is inclusive: 999 bytes fit in 999.
        QVERIFY(cache.put(bytes_of('s', 999)));
        QVERIFY(!cache.put(bytes_of('a', 1000)));
        // 1000 bytes come to 0 in whole MiB.
        QCOMPARE(cache.error(), QString("The song (0 MiB) is larger than the song cache's limit."));
        // A refused song must not evict what is already there.
        QVERIFY(cache.contains(sha_of(bytes_of('s', 999))));
    }

    void damaged_file_is_removed_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The length stays 1000, so a size check alone would miss this damage.
        QTest::newRow("one byte changed") << QByteArray(1000, 'a').replace(500, 1, "b");
        QTest::newRow("cut short") << QByteArray(999, 'a');
        QTest::newRow("empty") << QByteArray();
    }

    void damaged_file_is_removed()
    {
        QFETCH(QByteArray, content);
        CSongCache cache = make_cache(1 << 20);
        QByteArray sha;
        QVERIFY(cache.put(bytes_of('a'), &sha));
        const QString path = m_dir.filePath("songs/" + QString::fromLatin1(sha));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
        // Closing flushes QFile's buffer; otherwise the cache could still read old content.
        file.close();
        // A marker value, to show that a failed get leaves the caller's buffer alone.
        QByteArray back("untouched");
        QVERIFY(!cache.get(sha, back));
        QCOMPARE(back, QByteArray("untouched"));
        QCOMPARE(cache.error(), QString("The cached song %1 was damaged and has been removed.")
                                    .arg(QString::fromLatin1(sha)));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(cache.put(bytes_of('a'))); // a fresh read puts it back
        QVERIFY(cache.get(sha, back));

        // Stored again while damaged: the good bytes replace the file.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();
        QVERIFY(cache.put(bytes_of('a')));
        QVERIFY(cache.get(sha, back));
        QCOMPARE(back, bytes_of('a'));
    }

    void limit_from_the_settings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<quint64>("mib");
        // A null string marks the row that writes no key at all.
        QTest::newRow("absent") << QString() << quint64(2048);
        QTest::newRow("set") << "512" << quint64(512);
        QTest::newRow("spaces") << " 64 " << quint64(64);
        QTest::newRow("not a number") << "lots" << quint64(2048);
        QTest::newRow("negative") << "-1" << quint64(2048);
        // 1 TiB is 1048576 MiB, so this is one past the largest accepted range and falls back to
        // the default.
        QTest::newRow("beyond 1 TiB") << "1048577" << quint64(2048);
        QTest::newRow("overflowing") << "99999999999999999999999" << quint64(2048);
    }

    void limit_from_the_settings()
    {
        QFETCH(QString, value);
        QFETCH(quint64, mib);
        const QString ini = m_dir.filePath("Config.ini");
        // init leaves this file alone, so an earlier row's value would otherwise still be read.
        QFile::remove(ini);
        CSettings::set_file_path(ini);
        if (!value.isNull())
            CSettings::write(CSongCache::kLimitKey, value);
        QCOMPARE(CSongCache::limit_from_settings(), mib * 1024 * 1024);
        // Without a limit argument the constructor takes the one from the settings; "512" gives
        // 536870912 bytes.
        QCOMPARE(CSongCache(m_dir.filePath("songs")).limit(), mib * 1024 * 1024);
        CSettings::set_file_path(QString());
    }
};

QTEST_GUILESS_MAIN(tst_song_cache)
#include "tst_song_cache.moc"
