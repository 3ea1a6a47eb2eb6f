// The time-left estimate, driven by a clock the test moves: exact on a
// steady rate, steady on a noisy one, growing and then unknown on a stall,
// silent before the first seconds and after the end.
#include "util/CTimeLeft.h"

#include <QtTest>

#include <cmath>
#include <random>

namespace
{
// One progress report: at ms, done of total.
struct SStep
{
    qint64 ms;
    quint64 done;
    quint64 total;
};

// What the estimate showed after each report (and after a tick half way
// to the next one).
struct SShown
{
    qint64 ms;
    qint64 seconds;
    QString text;
};
} // namespace

class TestTimeLeft : public QObject
{
    Q_OBJECT

private slots:
    void steady_rate_data();
    void steady_rate();
    void noisy_rate_data();
    void noisy_rate();
    void stall();
    void ends_and_phases();
    void total_grows();
    void format_data();
    void format();

private:
    QVector<SShown> play(const QVector<SStep>& steps, bool ticks);

    qint64 m_now = 0;
};

QVector<SShown> TestTimeLeft::play(const QVector<SStep>& steps, bool ticks)
{
    CTimeLeft left([this] { return m_now; });
    m_now = 0;
    left.start();
    QVector<SShown> shown;
    for (int i = 0; i < steps.size(); ++i)
    {
        m_now = steps[i].ms;
        left.update(steps[i].done, steps[i].total);
        shown.append({m_now, left.seconds(), left.text()});
        if (ticks && i + 1 < steps.size() && steps[i + 1].ms - m_now >= 2)
        {
            m_now = (m_now + steps[i + 1].ms) / 2;
            left.refresh();
            shown.append({m_now, left.seconds(), left.text()});
        }
    }
    return shown;
}

void TestTimeLeft::steady_rate_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<quint64>("perStep");
    QTest::addColumn<quint64>("total");

    // The song store's reports: a page read, a block written.
    QTest::newRow("pages every 100 ms") << qint64(100) << quint64(4032) << quint64(10000000);
    QTest::newRow("blocks every 6 s") << qint64(6000) << quint64(258048) << quint64(84000000);
    QTest::newRow("one unit every 2 s") << qint64(2000) << quint64(1) << quint64(100);
    QTest::newRow("steps closer than a sample") << qint64(40) << quint64(1000) << quint64(3000000);
}

void TestTimeLeft::steady_rate()
{
    QFETCH(qint64, stepMs);
    QFETCH(quint64, perStep);
    QFETCH(quint64, total);

    QVector<SStep> steps;
    for (quint64 k = 1; k * perStep <= total; ++k)
        steps.append({qint64(k) * stepMs, k * perStep, total});
    const QVector<SShown> shown = play(steps, true);
    bool any = false;
    for (const SShown& s : shown)
    {
        // Exactly the time the same rate needs for the rest.
        const double leftMs = double(total) / perStep * stepMs - s.ms;
        qint64 want = leftMs <= 0 ? -1 : qint64(std::ceil(leftMs / 1000.0));
        // Nothing in the first seconds and steps; exact from then on.
        const qint64 warmup = std::max(CTimeLeft::kWarmupMs,
                                       CTimeLeft::kWarmupSamples * std::max<qint64>(stepMs, 250));
        if (s.ms < CTimeLeft::kWarmupMs || (s.ms < warmup + stepMs + 250 && s.seconds < 0))
            want = -1;
        QVERIFY2(
            s.seconds == want,
            qPrintable(
                QString("at %1 ms: %2 s shown, %3 s meant").arg(s.ms).arg(s.seconds).arg(want)));
        QCOMPARE(s.text, CTimeLeft::format(want));
        any = any || want > 0;
    }
    QVERIFY(any);
}

void TestTimeLeft::noisy_rate_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<double>("noise"); // each step takes stepMs × (1 ± noise)
    QTest::addColumn<int>("burst");    // reports delivered together, as queued events are
    QTest::addColumn<uint>("seed");

    QTest::newRow("pages, ±30 %") << qint64(100) << 0.3 << 1 << 1u;
    QTest::newRow("pages, ±80 %") << qint64(100) << 0.8 << 1 << 2u;
    QTest::newRow("pages in bursts of 8, ±50 %") << qint64(100) << 0.5 << 8 << 3u;
    QTest::newRow("blocks, ±20 %") << qint64(6000) << 0.2 << 1 << 4u;
    QTest::newRow("seconds, ±50 %") << qint64(1000) << 0.5 << 1 << 5u;
}

void TestTimeLeft::noisy_rate()
{
    QFETCH(qint64, stepMs);
    QFETCH(double, noise);
    QFETCH(int, burst);
    QFETCH(uint, seed);

    // Twenty minutes of steps.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-noise, noise);
    const int count = int(20 * 60 * 1000 / stepMs);
    QVector<qint64> at;
    double t = 0;
    for (int k = 0; k < count; ++k)
    {
        t += stepMs * (1 + spread(random));
        at.append(qint64(t));
    }
    QVector<SStep> steps;
    const quint64 total = quint64(count) * 1000;
    for (int k = 0; k < count; ++k)
        steps.append({at[(k / burst) * burst + burst - 1 < count ? (k / burst) * burst + burst - 1
                                                                 : count - 1],
                      quint64(k + 1) * 1000, total});
    const QVector<SShown> shown = play(steps, false);
    const qint64 end = at.last();

    QString lastText;
    QStringList texts;
    for (int i = 1; i < shown.size(); ++i)
    {
        const SShown& a = shown[i - 1];
        const SShown& b = shown[i];
        if (a.seconds < 0 || b.seconds < 0)
            continue;
        // Beyond counting down, a change is bounded.
        const double beyond = double(b.seconds) - (a.seconds - (b.ms - a.ms) / 1000.0);
        QVERIFY2(std::abs(beyond) <= std::max(4.0, 0.25 * a.seconds),
                 qPrintable(
                     QString("at %1 ms: %2 s after %3 s").arg(b.ms).arg(b.seconds).arg(a.seconds)));
        if (texts.isEmpty() || texts.last() != b.text)
            texts.append(b.text);
    }
    // Never back and forth between two texts.
    for (int i = 2; i < texts.size(); ++i)
        QVERIFY2(texts[i] != texts[i - 2], qPrintable(texts.mid(i - 2, 3).join(" / ")));
    // And still near the truth half way.
    const SShown& half = shown[shown.size() / 2];
    const double truth = (end - half.ms) / 1000.0;
    QVERIFY2(std::abs(half.seconds - truth) <= 0.15 * truth,
             qPrintable(QString("%1 s shown, %2 s true").arg(half.seconds).arg(truth)));
}

void TestTimeLeft::stall()
{
    CTimeLeft left([this] { return m_now; });
    m_now = 0;
    left.start();
    // 1 % a second for 20 s, then nothing.
    for (int k = 1; k <= 20; ++k)
    {
        m_now = k * 1000;
        left.update(quint64(k), 100);
    }
    QCOMPARE(left.seconds(), qint64(80));
    qint64 last = left.seconds();
    bool grew = false;
    for (m_now = 21000; m_now < 20000 + CTimeLeft::kStallMs; m_now += 500)
    {
        left.refresh();
        QVERIFY(left.seconds() > 0);
        // Counts down while the step is due, then only grows.
        QVERIFY2(left.seconds() <= last * 3 / 2 + 1, qPrintable(left.text()));
        if (m_now > 22000)
            QVERIFY(left.seconds() >= last);
        grew = grew || left.seconds() > last;
        last = left.seconds();
    }
    QVERIFY(grew);
    left.refresh();
    QVERIFY(left.stalled());
    QCOMPARE(left.seconds(), qint64(-1));
    QCOMPARE(left.text(), QString("time left unknown"));

    // Progress again: an estimate again, from the rate that includes the wait.
    m_now += 1000;
    left.update(21, 100);
    QVERIFY(!left.stalled());
    QVERIFY(left.seconds() > 80);
}

void TestTimeLeft::ends_and_phases()
{
    CTimeLeft left([this] { return m_now; });
    m_now = 0;
    left.start();
    for (int k = 1; k <= 3; ++k)
    {
        m_now = k * 1000;
        left.update(quint64(k) * 10, 100);
        if (k < 3)
            QCOMPARE(left.text(), QString()); // too early
    }
    m_now = 5000;
    left.update(50, 100);
    QCOMPARE(left.text(), QString("5 s left"));
    m_now = 6000;
    left.update(100, 100);
    QCOMPARE(left.seconds(), qint64(-1)); // done
    QCOMPARE(left.text(), QString());

    // The second pass starts over: no estimate until it has its own seconds.
    m_now = 7000;
    left.update(5, 100);
    m_now = 8000;
    left.update(10, 100);
    QCOMPARE(left.text(), QString());
    m_now = 9000;
    left.update(15, 100);
    m_now = 10000;
    left.update(20, 100);
    QCOMPARE(left.text(), QString("20 s left")); // 20 units in the 4 s since 6000 ms

    // A crawl towards a huge total still gives a figure, the longest one.
    CTimeLeft crawl([this] { return m_now; });
    crawl.start();
    for (int k = 1; k <= 4; ++k)
    {
        m_now += 1000;
        crawl.update(quint64(k), ~quint64(0));
    }
    QCOMPARE(crawl.text(), QString("about 1000 h left"));

    // Nothing to measure with a total of zero, or before anything was done.
    CTimeLeft empty([this] { return m_now; });
    empty.start();
    m_now += 10000;
    empty.update(0, 0);
    QCOMPARE(empty.seconds(), qint64(-1));
    empty.update(0, 100);
    QCOMPARE(empty.seconds(), qint64(-1));
}

void TestTimeLeft::total_grows()
{
    // Steady 1 unit a second; at 30 s the total doubles (more was queued).
    QVector<SStep> steps;
    for (int k = 1; k <= 150; ++k)
        steps.append({k * 1000, quint64(k), quint64(k <= 30 ? 100 : 200)});
    const QVector<SShown> shown = play(steps, true);
    int jumps = 0;
    for (int i = 1; i < shown.size(); ++i)
    {
        if (shown[i - 1].seconds < 0)
            continue;
        const qint64 countdown = shown[i - 1].seconds - (shown[i].ms - shown[i - 1].ms) / 1000;
        if (shown[i].seconds > countdown + 1)
            ++jumps;
    }
    // One rise, then steady again: exact from there on.
    QCOMPARE(jumps, 1);
    QCOMPARE(shown.last().seconds, qint64(50));
}

void TestTimeLeft::format_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(-1) << "";
    QTest::newRow("the last seconds") << qint64(1) << "5 s left";
    QTest::newRow("in fives, upwards") << qint64(41) << "45 s left";
    QTest::newRow("just under a minute") << qint64(57) << "about 1 min left";
    QTest::newRow("a minute and a half") << qint64(90) << "about 2 min left";
    QTest::newRow("minutes") << qint64(200) << "about 3 min left";
    QTest::newRow("just under an hour") << qint64(3590) << "about 1 h left";
    QTest::newRow("hours in five minutes") << qint64(4920) << "about 1 h 20 min left";
    QTest::newRow("whole hours") << qint64(7300) << "about 2 h left";
}

void TestTimeLeft::format()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(CTimeLeft::format(seconds), text);
}

QTEST_APPLESS_MAIN(TestTimeLeft)
#include "tst_time_left.moc"
