// Fitting to a tempo by stretching: a stretched sine keeps its frequency
// within a cent and comes out exactly as long as asked; a drum loop at one
// tempo becomes exactly the store frames of the bars at another, its seam
// folded as the cut fit folds it; stretches beyond 0.5× or 2× are refused
// with a message; the bytes are the same on every run and thread count.
#include "LoopFixture.h"

#include "audio/CSongConvert.h"
#include "audio/CSongShaper.h"
#include "audio/CTimeStretch.h"
#include "audio/CWave.h"

#include <QBuffer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace fixture;

namespace
{
const quint32 kRate = 46875;

// Frequency from the rising zero crossings (interpolated) of channel c
// within the middle of the clip, away from the ends' transients.
double frequency(const std::vector<float>& x, unsigned ch, unsigned c, quint32 rate)
{
    const size_t n = x.size() / ch;
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = n / 5; i + 1 < n - n / 5; ++i)
    {
        const double a = x[i * ch + c], b = x[(i + 1) * ch + c];
        if (a < 0 && b >= 0)
        {
            const double t = double(i) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * rate / (last - first) : 0.0;
}

QByteArray song_bytes(const CWave& w)
{
    return QByteArray(reinterpret_cast<const char*>(w.GetBuffer()), int(w.GetBufferLength()));
}
} // namespace

class TestTimeStretch : public QObject
{
    Q_OBJECT

private slots:
    void sine_keeps_its_pitch_data();
    void sine_keeps_its_pitch();
    void loop_to_another_tempo();
    void beyond_the_limits_data();
    void beyond_the_limits();
    void same_bytes_on_every_run_and_thread_count();
};

void TestTimeStretch::sine_keeps_its_pitch_data()
{
    QTest::addColumn<unsigned>("ch");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("hz");
    QTest::newRow("117 to 120 BPM, stereo") << 2u << 117.0 / 120.0 << 440.0;
    QTest::newRow("slower by a quarter, mono") << 1u << 1.25 << 1000.0;
    QTest::newRow("half the length") << 2u << 0.5 << 220.0;
    QTest::newRow("twice the length") << 1u << 2.0 << 3000.0;
}

void TestTimeStretch::sine_keeps_its_pitch()
{
    QFETCH(unsigned, ch);
    QFETCH(double, ratio);
    QFETCH(double, hz);
    const quint64 n = 3 * kRate + 17;
    std::vector<float> in(size_t(n * ch));
    for (quint64 i = 0; i < n; ++i)
        for (unsigned c = 0; c < ch; ++c)
            in[size_t(i * ch + c)] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / kRate));
    const quint64 want = quint64(std::llround(double(n) * ratio));
    std::vector<float> out;
    QString error;
    QVERIFY2(CTimeStretch::stretch(in.data(), n, ch, kRate, want, out, error), qPrintable(error));
    QCOMPARE(quint64(out.size()), want * ch);
    // Sound to the end: nothing of the length is padding.
    float tail = 0;
    for (size_t i = out.size() - size_t(want / 50) * ch; i < out.size(); ++i)
        tail = std::max(tail, std::fabs(out[i]));
    QVERIFY2(tail > 0.4f, qPrintable(QString::number(tail)));
    for (unsigned c = 0; c < ch; ++c)
    {
        const double f = frequency(out, ch, c, kRate);
        const double cents = 1200 * std::log2(f / hz);
        QVERIFY2(std::fabs(cents) < 1.0, qPrintable(QString("%1 Hz, %2 cents").arg(f).arg(cents)));
    }
}

void TestTimeStretch::loop_to_another_tempo()
{
    // Four bars at 117 BPM, with a tail for the seam, fitted to 120 BPM.
    const std::vector<double> drums = loop_samples(LOOP_DRUMS, 117, 4, 0, kRate);
    std::vector<float> x(drums.size() * 2);
    for (size_t i = 0; i < drums.size(); ++i)
        x[2 * i] = x[2 * i + 1] = float(drums[i]);
    SShapingOptions o;
    o.bpm = 120;
    o.bars = 4;
    o.seam_ms = 20;
    o.fit = SHAPING_FIT_STRETCH;
    unsigned ch = 2;
    SShapingReport r;
    QString error;
    QVERIFY2(CSongShaper::shape(x, ch, kRate, 62, o, r, error), qPrintable(error));
    // 8 s = 375000 frames; the nearest whole store frame of 62 is 6048 × 62.
    QCOMPARE(r.frames, quint64(6048 * 62));
    QCOMPARE(quint64(x.size()), r.frames * 2);
    const quint64 seam = quint64(std::llround(0.02 * kRate));
    QCOMPARE(r.stretch, double(r.frames + seam) / double(drums.size()));
    QVERIFY(CSongShaper::describe(o, r, kRate)
                .endsWith(QString(", stretched to %1×").arg(r.stretch, 0, 'f', 3)));
    // Pitch kept means the kick is still at 60 Hz: its first beat's cycles
    // are as long as they were.
    std::vector<float> kick(x.begin() + 2 * 2000, x.begin() + 2 * 6000);
    const double f = frequency(kick, 2, 0, kRate);
    QVERIFY2(std::fabs(f - 60) < 1.0, qPrintable(QString::number(f)));
}

void TestTimeStretch::beyond_the_limits_data()
{
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("bars");
    QTest::addColumn<QString>("message");
    // A clip of 3 s becomes from 1.5 s to 6 s.
    QTest::newRow("too short to stretch")
        << 120.0 << 4
        << "4 bars at 120 BPM would stretch the loop to 2.67× its length; a stretch lies "
           "between 0.5× and 2×. Choose another number of bars, or fit by cutting.";
    QTest::newRow("too long to squeeze")
        << 240.0 << 1
        << "1 bars at 240 BPM would stretch the loop to 0.33× its length; a stretch lies "
           "between 0.5× and 2×. Choose another number of bars, or fit by cutting.";
    QTest::newRow("twice") << 120.0 << 3 << QString();
    QTest::newRow("half") << 160.0 << 1 << QString();
}

void TestTimeStretch::beyond_the_limits()
{
    QFETCH(double, bpm);
    QFETCH(int, bars);
    QFETCH(QString, message);
    const quint64 n = 3 * kRate;
    std::vector<float> x(size_t(n), 0.25f);
    SShapingOptions o;
    o.bpm = bpm;
    o.bars = bars;
    o.fit = SHAPING_FIT_STRETCH;
    unsigned ch = 1;
    SShapingReport r;
    QString error;
    QCOMPARE(CSongShaper::shape(x, ch, kRate, 0, o, r, error), message.isEmpty());
    QCOMPARE(error, message);
    if (message.isEmpty())
        QCOMPARE(r.frames, CSongShaper::tempo_frames(bpm, bars, 4, kRate));
}

void TestTimeStretch::same_bytes_on_every_run_and_thread_count()
{
    const QByteArray file = loop_wav(loop_samples(LOOP_DRUMS, 117, 2, 0.3, 44100), 44100);
    SShapingOptions o;
    o.bpm = 120;
    o.bars = 2;
    o.seam_ms = 15;
    o.fit = SHAPING_FIT_STRETCH;
    o.trim = true;
    o.trim_db = -50;
    const SSongFormat stereo = {2, kRate, 372};
    QByteArray first;
    for (const unsigned threads : {1u, 2u, 2u, 1u})
    {
        CSongConvert::set_threads(threads);
        QByteArray copy = file;
        QBuffer device(&copy);
        device.open(QIODevice::ReadOnly);
        CWave song;
        QString error;
        QVERIFY2(CSongConvert::import_audio(device, "drums.wav", stereo, 0, song, error, {}, &o),
                 qPrintable(error));
        // 4 s = 187500 frames: 3024 store frames of 62.
        QCOMPARE(song.GetNumSamples(), 3024u * 62);
        if (first.isEmpty())
            first = song_bytes(song);
        else
            QVERIFY(song_bytes(song) == first);
    }
    CSongConvert::set_threads(0);
}

QTEST_GUILESS_MAIN(TestTimeStretch)
#include "tst_time_stretch.moc"
