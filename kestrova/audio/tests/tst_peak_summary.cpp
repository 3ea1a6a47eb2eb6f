// The peak outline of a song: exact lows and highs per bucket of synthetic
// signals (24-bit bytes and floats agree), and its stored form read back
// only when every field is in bounds.
#include "audio/PeakSummary.h"

#include <QtTest>

#include <vector>

namespace
{
// 24-bit little-endian frames of the given samples (interleaved).
std::vector<unsigned char> pcm24(const QVector<int>& samples)
{
    std::vector<unsigned char> out;
    for (int s : samples)
    {
        out.push_back(static_cast<unsigned char>(s & 0xFF));
        out.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
        out.push_back(static_cast<unsigned char>((s >> 16) & 0xFF));
    }
    return out;
}

// Sample value whose top byte is t (and some low bits).
int top(int t, int low = 0x1234)
{
    return t * 65536 + low;
}
} // namespace

class TestPeakSummary : public QObject
{
    Q_OBJECT

private slots:
    void buckets_hold_exact_lows_and_highs_data();
    void buckets_hold_exact_lows_and_highs();
    void stored_form_reads_back();
    void damaged_stored_form_is_refused_data();
    void damaged_stored_form_is_refused();
};

void TestPeakSummary::buckets_hold_exact_lows_and_highs_data()
{
    QTest::addColumn<unsigned>("channels");
    QTest::addColumn<QVector<int>>("samples");
    QTest::addColumn<int>("buckets");
    QTest::addColumn<QByteArray>("peaks"); // channel by channel, (low, high) per bucket;
                                           // spaces between buckets

    // 10 frames in 4 buckets: [0,2) [2,5) [5,7) [7,10).
    QTest::newRow("mono, uneven buckets")
        << 1u << QVector<int>{top(3), top(-5), top(0),          top(127, 0x7FFF), top(-128, 0),
                              top(1), top(2),  top(-1, 0xFFFF), top(-1, 0),       top(9)}
        << 4 << QByteArray::fromHex("fb03 807f 0102 ff09");
    // Left rises, right falls; 6 frames in 3 buckets of 2.
    QTest::newRow("stereo") << 2u << QVector<int>{top(-3),  top(60),  top(-2),  top(40),
                                                  top(10),  top(20),  top(11),  top(-20),
                                                  top(100), top(-60), top(101), top(-70)}
                            << 3 << QByteArray::fromHex("fdfe 0a0b 6465 283c ec14 bac4");
    // Fewer frames than buckets: one bucket per frame.
    QTest::newRow("short song") << 1u << QVector<int>{top(-7), top(7)} << 512
                                << QByteArray::fromHex("f9f9 0707");
}

void TestPeakSummary::buckets_hold_exact_lows_and_highs()
{
    QFETCH(unsigned, channels);
    QFETCH(QVector<int>, samples);
    QFETCH(int, buckets);
    QFETCH(QByteArray, peaks);

    const std::vector<unsigned char> bytes = pcm24(samples);
    // A trailing partial frame is not a frame.
    std::vector<unsigned char> ragged = bytes;
    ragged.push_back(0x7F);
    const SPeakSummary s = PeakSummary::from_pcm24(ragged.data(), ragged.size(), channels, buckets);
    QCOMPARE(s.channels, channels);
    QCOMPARE(s.frames, quint64(samples.size()) / channels);
    QCOMPARE(s.buckets, peaks.size() / 2 / int(channels));
    QCOMPARE(s.peaks.toHex(), peaks.toHex());

    // The same signal as floats gives the same outline.
    std::vector<float> x;
    for (int v : samples)
        x.push_back(float(v) / 8388608.0f);
    QCOMPARE(PeakSummary::from_floats(x.data(), x.size() / channels, channels, buckets), s);
}

void TestPeakSummary::stored_form_reads_back()
{
    std::vector<float> x(3000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(i % 300) / 150.0f - 1.0f;
    const SPeakSummary s = PeakSummary::from_floats(x.data(), 1500, 2);
    QCOMPARE(s.buckets, PeakSummary::kBuckets);
    const QByteArray bytes = PeakSummary::to_bytes(s);
    QCOMPARE(bytes.size(), PeakSummary::kHeaderBytes + 2 * 2 * PeakSummary::kBuckets);
    SPeakSummary back;
    QVERIFY(PeakSummary::from_bytes(bytes.constData(), size_t(bytes.size()), back));
    QCOMPARE(back, s);
    // Out of range arguments give no outline rather than a wrong one.
    QVERIFY(PeakSummary::from_floats(x.data(), 0, 2).is_empty());
    QVERIFY(PeakSummary::from_floats(x.data(), 1500, 9).is_empty());
    QVERIFY(PeakSummary::to_bytes(SPeakSummary()).isEmpty());
}

void TestPeakSummary::damaged_stored_form_is_refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A good one: version 1, mono, 2 buckets, 4 frames, pairs (-1, 1) (0, 2).
    const QByteArray good = QByteArray::fromHex("01010200 0400000000000000 ff01 0002");
    SPeakSummary s;
    QVERIFY(PeakSummary::from_bytes(good.constData(), size_t(good.size()), s));

    auto with = [&](int at, const char* hex)
    {
        QByteArray b = good;
        const QByteArray v = QByteArray::fromHex(hex);
        b.replace(at, v.size(), v);
        return b;
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header cut short") << good.left(11);
    QTest::newRow("last pair cut short") << good.left(good.size() - 1);
    QTest::newRow("bytes after the pairs") << good + '\0';
    QTest::newRow("another version") << with(0, "02");
    QTest::newRow("no channels") << with(1, "00");
    QTest::newRow("too many channels") << with(1, "09");
    QTest::newRow("no buckets") << with(2, "0000");
    QTest::newRow("more buckets than frames") << with(4, "0100000000000000");
    QTest::newRow("frames beyond any song") << with(4, "0000000001000000");
    QTest::newRow("low above high") << with(14, "0100");
}

void TestPeakSummary::damaged_stored_form_is_refused()
{
    QFETCH(QByteArray, bytes);
    SPeakSummary s;
    s.channels = 5; // untouched on refusal
    QVERIFY(!PeakSummary::from_bytes(bytes.constData(), size_t(bytes.size()), s));
    QCOMPARE(s.channels, 5u);
}

QTEST_APPLESS_MAIN(TestPeakSummary)
#include "tst_peak_summary.moc"
