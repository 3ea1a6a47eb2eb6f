// Tempo detection on loops made here: click tracks and drum patterns at
// common tempos, with and without silence before the first beat, each
// within 0.5 BPM (half, double, 2/3 and 3/2 of the tempo are wrong), with
// its first beat and bars; a declared tempo wins over the heard one.
#include "LoopFixture.h"

#include "audio/CTempoDetector.h"
#include "audio/DeclaredTempo.h"

#include <QBuffer>
#include <QtTest>

#include <cstring>

using namespace fixture;

// Qt Test pairs a slot with the one of the same name ending in _data and calls it once for each
// row of that table; no_beat has no table and runs once.
class TestTempoDetector : public QObject
{
    Q_OBJECT

private slots:
    void heard_tempo_data();
    void heard_tempo();
    void declared_tempo_data();
    void declared_tempo();
    void no_beat();
};

namespace
{
// QBuffer wants a pointer to a modifiable array, so the const input is copied. The copy is
// declared before the device because it must outlive the buffer that reads it. The name passed
// here is the one the tests look for in the error of a refused file.
bool detect(const QByteArray& wav, STempoEstimate& e, QString& error)
{
    QByteArray copy = wav;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    return CTempoDetector::detect(device, "loop.wav", e, error);
}
} // namespace

void TestTempoDetector::heard_tempo_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<double>("leadIn");
    QTest::addColumn<int>("rate");
    const double tempos[] = {80, 96, 117, 120, 140, 174};
    // Six tempos, two patterns and two lead-ins give 24 rows. The rows with silence in front also
    // switch to 48000 Hz, so both sample rates are heard.
    for (const double bpm : tempos)
        for (const int pattern : {LOOP_CLICKS, LOOP_DRUMS})
            for (const double leadIn : {0.0, 0.7})
            {
                const QByteArray name = QByteArray(pattern == LOOP_CLICKS ? "clicks " : "drums ") +
                                        QByteArray::number(bpm) +
                                        (leadIn > 0 ? " after silence" : "");
                QTest::newRow(name.constData())
                    << pattern << bpm << leadIn << (leadIn > 0 ? 48000 : 44100);
            }
}

void TestTempoDetector::heard_tempo()
{
    QFETCH(int, pattern);
    QFETCH(double, bpm);
    QFETCH(double, leadIn);
    QFETCH(int, rate);
    const std::vector<double> x = loop_samples(ELoopPattern(pattern), bpm, 4, leadIn, rate);
    STempoEstimate e;
    QString error;
    QVERIFY2(detect(loop_wav(x, quint32(rate)), e, error), qPrintable(error));
    QVERIFY2(std::fabs(e.bpm - bpm) <= 0.5, qPrintable(QString::number(e.bpm, 'f', 3)));
    QVERIFY(!e.declared);
    QVERIFY2(std::fabs(e.first_beat_s - leadIn) < 0.005,
             qPrintable(QString::number(e.first_beat_s, 'f', 4)));
    QCOMPARE(e.bars(4, true), 4);
    // Here the silence counts as length, so it adds a bar only when longer than half of one, which
    // is 120 / bpm seconds. A lead-in of 0.7 s passes that at 174 BPM (0.690 s) and gives 5 bars,
    // but not at 140 BPM (0.857 s), which stays at 4.
    QCOMPARE(e.bars(4, false), leadIn > 0.5 * 60 * 4 / bpm ? 5 : 4);
}

void TestTempoDetector::declared_tempo_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<double>("bpm"); // 0: the heard tempo
    QTest::addColumn<int>("beats");
    QTest::addColumn<bool>("readable"); // libsndfile refuses a damaged header
    const QByteArray acid = chunk("acid", acid_body(117.5f, 16));
    QTest::newRow("acid before the data") << acid << QByteArray() << 117.5 << 16 << true;
    // Chunks as loop tools leave them: a list chunk of odd size, acid last.
    QTest::newRow("acid after the data")
        << chunk("LIST", QByteArray("INFOISFT\x05\0\0\0abcd\0", 17)) + QByteArray(1, '\0') << acid
        << 117.5 << 16 << true;
    // The chunk still carries 117.5 BPM and 16 beats, but the one-shot flag means neither may be
    // used.
    QTest::newRow("one-shot: no tempo")
        << chunk("acid", acid_body(117.5f, 16, 1)) << QByteArray() << 0.0 << 0 << true;
    QTest::newRow("tempo out of bounds")
        << chunk("acid", acid_body(1e9f, 16)) << QByteArray() << 0.0 << 0 << true;
    // The chunk header promises 24 bytes and only 10 follow.
    QTest::newRow("chunk cut short")
        << QByteArray() << QByteArray("acid") + le32(24) + acid_body(117.5f, 16).left(10) << 0.0
        << 0 << false;
}

void TestTempoDetector::declared_tempo()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(double, bpm);
    QFETCH(int, beats);
    QFETCH(bool, readable);
    // The clicks run at 120 BPM while the chunks say 117.5, so a mix-up of heard and declared
    // tempo exceeds both tolerances below.
    const std::vector<double> x = loop_samples(LOOP_CLICKS, 120, 4, 0.25, 44100);
    const QByteArray wav = loop_wav(x, 44100, before, after);
    SDeclaredTempo declared;
    QByteArray copy = wav;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    QCOMPARE(DeclaredTempo::read_acid_tempo(device, declared), bpm > 0);
    // The device must be back at its start whether or not a tempo was found.
    QCOMPARE(device.pos(), qint64(0));

    STempoEstimate e;
    QString error;
    QCOMPARE(detect(wav, e, error), readable);
    if (!readable)
    {
        QVERIFY(error.contains("loop.wav"));
        return;
    }
    QCOMPARE(e.declared, bpm > 0);
    QVERIFY2(std::fabs(e.bpm - (bpm > 0 ? bpm : 120.0)) <= (bpm > 0 ? 1e-6 : 0.5),
             qPrintable(QString::number(e.bpm)));
    QCOMPARE(e.declared_beats, beats);
    // The first beat is found in the sound even when the tempo is declared.
    QVERIFY2(std::fabs(e.first_beat_s - 0.25) < 0.005, qPrintable(QString::number(e.first_beat_s)));
}

void TestTempoDetector::no_beat()
{
    // Silence has no tempo, and a file of no audio is refused by name.
    STempoEstimate e;
    QString error;
    // Silence is a success with a tempo of 0, and bars() must then answer 0 instead of dividing by
    // it.
    QVERIFY(detect(loop_wav(std::vector<double>(44100 * 3), 44100), e, error));
    QCOMPARE(e.bpm, 0.0);
    QCOMPARE(e.bars(4, false), 0);
    QVERIFY(!detect(QByteArray("not audio at all"), e, error));
    QVERIFY(error.contains("loop.wav"));
}

QTEST_GUILESS_MAIN(TestTempoDetector)
#include "tst_tempo_detector.moc"
