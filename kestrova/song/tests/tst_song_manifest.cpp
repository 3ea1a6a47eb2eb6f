// The back-up manifest's reader: a manifest from outside names the model
// the restore writes for, so a damaged model number is refused by name.
// And the part of a back-up picked for a partial restore.
#include "device/ModelInfo.h"
#include "song/CSongBackup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The model_id and sha256 tests start from a valid manifest as a JSON object, damage one key,
// serialise it and hand it to the parser, so a refusal can only come from that key. select_songs()
// needs no JSON: it works on records built by hand.
class tst_song_manifest : public QObject
{
    Q_OBJECT

private slots:
    void model_id_data();
    void model_id();
    void sha256_data();
    void sha256();
    void select_songs_data();
    void select_songs();
};

namespace
{
// A manifest of one song for the first model of the table that holds songs.
QJsonObject good_manifest(unsigned int& modelId)
{
    // The loop ends at the first model that has a flash layout and song slots. Models without a
    // nand_config must be passed over, as the layout is read below.
    int count = 0;
    const SModelInfo* table = model_table(&count);
    const SModelInfo* model = nullptr;
    for (int i = 0; i < count && !model; ++i)
        if (table[i].nand_config && table[i].song_count > 0)
            model = &table[i];
    Q_ASSERT(model);
    modelId = model->id;
    SBackupManifest m;
    m.model_id = model->id;
    m.model = QString::fromLatin1(model->name);
    m.firmware = "1.0.0";
    m.date = "2026-01-01T00:00:00Z";
    m.sample_rate = model->nand_config->sample_rate;
    m.channels = model->nand_config->channels;
    m.bits_per_sample = model->nand_config->bits_per_sample;
    SBackupSong s;
    s.slot = 1;
    s.file = SongBackup::song_file_name(1);
    s.bytes = model->nand_config->frame_size;
    s.sha256 = QByteArray(64, 'a');
    m.songs.append(s);
    // Written by the real writer and parsed back, so the tests can alter single keys while the
    // rest stays as Kestrova writes it.
    return QJsonDocument::fromJson(SongBackup::manifest_json(m)).object();
}
} // namespace

void tst_song_manifest::model_id_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error"); // empty: accepted
    unsigned int modelId = 0;
    // Called for the id alone; the "as written" row needs it.
    good_manifest(modelId);
    const QString notNumber = "the manifest's model_id is not a number";
    const QString range = "the manifest's model_id is not a whole number from 0 to 4294967295";
    QTest::newRow("as written") << true << QJsonValue(double(modelId)) << QString();
    // The value is not used in this row, because the key is removed. A key that is present but
    // null is a different case with its own message, tested next.
    QTest::newRow("missing") << false << QJsonValue() << QString("the manifest gives no model_id");
    QTest::newRow("null") << true << QJsonValue(QJsonValue::Null) << notNumber;
    QTest::newRow("text") << true << QJsonValue("7") << notNumber;
    QTest::newRow("object") << true << QJsonValue(QJsonObject{{"id", 7}}) << notNumber;
    QTest::newRow("negative") << true << QJsonValue(-1) << range;
    // 4294967296 is 2^32, the first whole number that does not fit; cut down to 32 bits it would
    // turn into 0.
    QTest::newRow("past 32 bits") << true << QJsonValue(4294967296.0) << range;
    QTest::newRow("huge") << true << QJsonValue(1e300) << range;
    QTest::newRow("fraction") << true << QJsonValue(1.5) << range;
    // Whole and within range, so it passes the number checks and fails only when the model is
    // looked up.
    QTest::newRow("no such model") << true << QJsonValue(4294967294.0)
                                   << QString("the manifest names no pedal model with songs");
}

void tst_song_manifest::model_id()
{
    QFETCH(bool, present);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    unsigned int modelId = 0;
    QJsonObject root = good_manifest(modelId);
    if (present)
        root["model_id"] = value;
    else
        root.remove("model_id");

    SBackupManifest m;
    // A marker value that shows whether a refused parse wrote into the caller's record.
    m.model_id = 12345;
    QString why;
    const bool ok = SongBackup::parse_manifest(QJsonDocument(root).toJson(), m, why);
    // Compared before the result, so a failing row shows the message that was given.
    QCOMPARE(why, error);
    QCOMPARE(ok, error.isEmpty());
    // A refused manifest leaves the caller's record as it was.
    QCOMPARE(m.model_id, ok ? modelId : 12345u);
}

void tst_song_manifest::sha256_data()
{
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("hex") << QString(64, 'a') << true;
    QTest::newRow("upper-case hex") << QString(64, 'F') << true;
    QTest::newRow("short") << QString(63, 'a') << false;
    // This row and the next have the full length of 64 (63 + 1 and 60 + 1 + 3), so a check of the
    // length alone would let them through.
    QTest::newRow("not hex") << QString(63, 'a') + 'g' << false;
    QTest::newRow("control character") << QString(60, 'a') + QChar(0x1F) + "aaa" << false;
}

// A SHA-256 that is not 64 hex digits could never match a song file.
void tst_song_manifest::sha256()
{
    QFETCH(QString, sha256);
    QFETCH(bool, accepted);
    unsigned int modelId = 0;
    QJsonObject root = good_manifest(modelId);
    // Qt hands out JSON arrays and objects as copies, so the changed song must be put back into
    // the array and the array back into the root.
    QJsonArray songs = root["songs"].toArray();
    QJsonObject song = songs[0].toObject();
    song["sha256"] = sha256;
    songs[0] = song;
    root["songs"] = songs;

    SBackupManifest m;
    QString why;
    QCOMPARE(SongBackup::parse_manifest(QJsonDocument(root).toJson(), m, why), accepted);
    QCOMPARE(why, accepted ? QString() : QString("the manifest gives slot 1 no SHA-256"));
    if (accepted)
        QCOMPARE(m.songs.value(0).sha256, sha256.toLatin1().toLower());
}

// QtTest columns carry their values as QVariant, which needs the type declared, at global scope
// and before its first use below.
Q_DECLARE_METATYPE(QVector<SongBackup::SPick>)

void tst_song_manifest::select_songs_data()
{
    QTest::addColumn<QVector<SongBackup::SPick>>("picks");
    QTest::addColumn<QString>("error"); // empty: picked
    // A pick is {from, to}: song 5 stays in its slot and song 2 moves to slot 9. They are listed
    // against the back-up's order to show that the result follows the picks.
    QTest::newRow("two songs, one moved")
        << QVector<SongBackup::SPick>{{5, 5}, {2, 9}} << QString();
    // Slot 2 alone would be fine; a single bad pick refuses the whole selection.
    QTest::newRow("a slot the back-up lacks")
        << QVector<SongBackup::SPick>{{2, 2}, {3, 3}} << "The back-up holds no song of slot 3.";
    QTest::newRow("two songs into one slot")
        << QVector<SongBackup::SPick>{{2, 5}, {5, 5}} << "Two songs cannot both go into slot 5.";
    QTest::newRow("past the last slot") << QVector<SongBackup::SPick>{{2, 31}}
                                        << "Slot 31 is out of range: the pedal has slots 1 to 30.";
    QTest::newRow("slot 0") << QVector<SongBackup::SPick>{{2, 0}}
                            << "Slot 0 is out of range: the pedal has slots 1 to 30.";
}

void tst_song_manifest::select_songs()
{
    QFETCH(QVector<SongBackup::SPick>, picks);
    QFETCH(QString, error);
    SBackupManifest m;
    m.model_id = 10002;
    // The two songs differ in size, fill byte and hash, so bytes or a hash paired with the wrong
    // song would be noticed.
    m.songs = {{2, "Song 002.wav", 384, QByteArray(64, 'a')},
               {5, "Song 005.wav", 768, QByteArray(64, 'b')}};
    const QVector<QByteArray> songs{QByteArray(384, '2'), QByteArray(768, '5')};
    SBackupManifest picked;
    // Both outputs start with contents of their own, so a refusal that cleared or partly filled
    // them would show.
    picked.songs = {m.songs[0]};
    QVector<QByteArray> bytes{"untouched"};
    QString why;
    // 30 is the pedal's slot count, which makes 31 the first target out of range.
    const bool ok = SongBackup::select_songs(m, songs, picks, 30, picked, bytes, why);
    QCOMPARE(why, error);
    QCOMPARE(ok, error.isEmpty());
    if (!ok)
    {
        // Nothing handed out on a refusal.
        QCOMPARE(picked.songs.size(), 1);
        QCOMPARE(bytes, QVector<QByteArray>{"untouched"});
        return;
    }
    QCOMPARE(picked.model_id, 10002u);
    QCOMPARE(picked.songs.size(), picks.size());
    for (int k = 0; k < picks.size(); ++k)
    {
        QCOMPARE(picked.songs[k].slot, picks[k].to);
        // Slot 2 is index 0 of the back-up and slot 5 is index 1. For the pick {2, 9} the slot
        // becomes 9, while the bytes and the hash are still those of song 2.
        QCOMPARE(bytes[k], songs[picks[k].from == 2 ? 0 : 1]);
        QCOMPARE(picked.songs[k].sha256, m.songs[picks[k].from == 2 ? 0 : 1].sha256);
    }
}

QTEST_GUILESS_MAIN(tst_song_manifest)
#include "tst_song_manifest.moc"
