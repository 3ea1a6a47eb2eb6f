#include "util/CTimeLeft.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
// Steps closer together than this are taken as one, so a burst of queued
// progress events does not read as an endless rate.
const qint64 kSampleMs = 250;
// How fast the rate forgets: a step 20 s ago weighs a third of one now.
const double kTauMs = 20000.0;
// The shown time moves to a new estimate at once only when they differ by
// more than this share of it, or by more than kBandMinMs; nearer ones it
// meets by counting down faster or slower, closing a gap of kConvergeMs
// within about as long.
const double kBandShare = 0.25;
const double kBandMinMs = 5000.0;
const double kConvergeMs = 20000.0;
// Past this the figure means nothing but "very long".
const double kLongestMs = 1000.0 * 3600 * 1000;

qint64 steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

CTimeLeft::CTimeLeft(FClock clock)
{
    set_clock(std::move(clock));
}

void CTimeLeft::set_clock(FClock clock)
{
    m_clock = clock ? std::move(clock) : FClock(steady_ms);
    m_bStarted = false;
    m_bShown = false;
    m_bStalled = false;
}

void CTimeLeft::start()
{
    const qint64 now = m_clock();
    m_bStarted = true;
    m_nStartMs = m_nLastCallMs = m_nAnchorMs = m_nDoneMs = now;
    m_uStartDone = m_uDone = m_uAnchorDone = 0;
    m_uTotal = 0;
    m_dStepMs = 0;
    m_dRate = 0;
    m_bHaveRate = false;
    m_nSamples = 0;
    m_bShown = false;
    m_bStalled = false;
}

void CTimeLeft::update(quint64 done, quint64 total)
{
    if (!m_bStarted)
        start();
    const qint64 now = std::max(m_clock(), m_nLastCallMs);
    if (done < m_uDone)
    {
        // A new phase began somewhere after the last report we saw.
        const qint64 began = m_nLastCallMs;
        start();
        m_nStartMs = m_nAnchorMs = m_nDoneMs = m_nLastCallMs = began;
    }
    m_uTotal = total;
    if (done > m_uDone)
    {
        const qint64 since = now - m_nDoneMs;
        m_dStepMs = m_dStepMs <= 0 ? double(since) : m_dStepMs + 0.25 * (since - m_dStepMs);
        m_uDone = done;
        m_nDoneMs = now;
        const qint64 dt = now - m_nAnchorMs;
        if (dt >= kSampleMs)
        {
            const double sample = double(done - m_uAnchorDone) / double(dt);
            // The plain average while the run is young, then a moving one.
            const double span = double(std::max<qint64>(now - m_nStartMs, 1));
            const double weight = std::max(dt / span, 1.0 - std::exp(-dt / kTauMs));
            m_dRate = m_bHaveRate ? m_dRate + std::min(weight, 1.0) * (sample - m_dRate) : sample;
            m_bHaveRate = m_dRate > 0;
            ++m_nSamples;
            m_nAnchorMs = now;
            m_uAnchorDone = done;
        }
    }
    m_nLastCallMs = now;
    estimate(now);
}

void CTimeLeft::refresh()
{
    if (!m_bStarted)
        return;
    m_nLastCallMs = std::max(m_clock(), m_nLastCallMs);
    estimate(m_nLastCallMs);
}

void CTimeLeft::estimate(qint64 now)
{
    m_bStalled = false;
    if (!m_bHaveRate || m_nAnchorMs - m_nStartMs < kWarmupMs || m_nSamples < kWarmupSamples ||
        m_uTotal == 0 || m_uDone >= m_uTotal)
    {
        m_bShown = false;
        return;
    }
    const double gap = double(now - m_nDoneMs);
    const double expected = std::max(m_dStepMs, double(kSampleMs));
    double rate = m_dRate;
    double inFlight = gap;
    if (gap > expected)
    {
        if (gap >= std::max(double(kStallMs), 4 * expected))
        {
            m_bStalled = true;
            m_bShown = false;
            return;
        }
        // The awaited step is late: the longer the wait, the more of the
        // rate is taken from it, as if it arrived this moment.
        const double weight = 1.0 - std::exp(-gap / kTauMs);
        rate = rate * (1 - weight) + weight * rate * expected / gap;
        inFlight = expected;
    }
    // Bounded, so that a huge total at a crawl still makes a number.
    const double raw =
        std::min(kLongestMs, std::max(0.0, double(m_uTotal - m_uDone) / rate - inFlight));

    if (!m_bShown)
    {
        m_bShown = true;
        m_dShownMs = raw;
        m_nShownAt = now;
        return;
    }
    // The shown time counts down only while the next step is not overdue,
    // a little faster or slower than the clock so that it meets a new
    // estimate without a jump; only a far one is taken at once.
    const qint64 countTo = std::min(now, m_nDoneMs + qint64(expected));
    const double elapsed = double(std::max<qint64>(0, countTo - m_nShownAt));
    const double gapToRaw = m_dShownMs - elapsed - raw;
    const double pace = std::min(3.0, std::max(0.0, 1.0 + gapToRaw / kConvergeMs));
    const double counted = std::max(0.0, m_dShownMs - elapsed * pace);
    const double band = std::max(kBandMinMs, kBandShare * counted);
    m_dShownMs = std::abs(raw - counted) > band ? raw : counted;
    m_nShownAt = now;
}

qint64 CTimeLeft::seconds() const
{
    if (!m_bShown)
        return -1;
    return qint64(std::ceil(m_dShownMs / 1000.0 - 1e-9));
}

QString CTimeLeft::text() const
{
    if (m_bStalled)
        return QCoreApplication::translate("CTimeLeft", "time left unknown");
    const qint64 s = seconds();
    return s < 0 ? QString() : format(s);
}

QString CTimeLeft::format(qint64 seconds)
{
    if (seconds < 0)
        return QString();
    if (seconds < 60)
    {
        // Counted down in fives: a figure that changes every second is noise.
        const qint64 five = std::max<qint64>(5, (seconds + 4) / 5 * 5);
        if (five < 60)
            return QCoreApplication::translate("CTimeLeft", "%1 s left").arg(five);
        seconds = 60;
    }
    if (seconds < 59 * 60 + 30)
        return QCoreApplication::translate("CTimeLeft", "about %1 min left")
            .arg(std::max<qint64>(1, (seconds + 30) / 60));
    const qint64 minutes = (seconds + 150) / 300 * 5;
    if (minutes % 60 == 0)
        return QCoreApplication::translate("CTimeLeft", "about %1 h left").arg(minutes / 60);
    return QCoreApplication::translate("CTimeLeft", "about %1 h %2 min left")
        .arg(minutes / 60)
        .arg(minutes % 60);
}
