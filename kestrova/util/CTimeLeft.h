// The time a transfer still needs, estimated from the rate measured so far,
// for the text beside a progress bar ("about 3 min left", "45 s left").
//
// The rate is a time-weighted moving average (the plain average over the
// first seconds), so one slow or fast step moves it little. Between
// progress steps the shown time counts down by itself, a little faster or
// slower than the clock where the estimate moved, so it meets the estimate
// without jumping; it jumps only to an estimate far away (a quarter off),
// so a noisy rate never makes it go back and forth. Nothing is shown before
// the rate covers a few seconds and steps, nor once everything is done. A
// step that is overdue stops the countdown and lowers the rate as the wait
// goes on (the time left grows); a long wait with no progress at all shows
// "time left unknown".
//
// The clock is injectable so that tests drive it. Ownership: plain value.
// Thread: the one that calls it. No failure result.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class CTimeLeft
{
public:
    // Milliseconds on a monotonic clock.
    using FClock = std::function<qint64()>;

    // Nothing is shown before the rate covers this long and this many steps.
    static constexpr qint64 kWarmupMs = 3000;
    static constexpr int kWarmupSamples = 3;
    // No progress for this long (and for four expected steps): unknown.
    static constexpr qint64 kStallMs = 30000;

    // Without a clock, the process's monotonic clock.
    explicit CTimeLeft(FClock clock = FClock());
    void set_clock(FClock clock);

    // A new transfer starts now with nothing done.
    void start();
    // Progress of the running transfer, in one unit throughout. A done
    // below the last one starts a new phase (a second pass, the next
    // song); a total that changes is taken as it is.
    void update(quint64 done, quint64 total);
    // Brings the estimate to now without new progress (a timer tick).
    void refresh();

    // Whole seconds shown, -1 when no time is shown.
    qint64 seconds() const;
    bool stalled() const { return m_bStalled; }
    // The text to show: empty when nothing is to be shown.
    QString text() const;
    // "45 s left", "about 3 min left", "about 1 h 20 min left".
    static QString format(qint64 seconds);

private:
    void estimate(qint64 now);

    FClock m_clock;
    bool m_bStarted = false;
    qint64 m_nStartMs = 0;
    qint64 m_nLastCallMs = 0;
    quint64 m_uStartDone = 0;
    quint64 m_uDone = 0;
    quint64 m_uTotal = 0;
    // Progress is sampled no more often than every kSampleMs, from here.
    qint64 m_nAnchorMs = 0;
    quint64 m_uAnchorDone = 0;
    // When done last grew, and the usual time between its steps.
    qint64 m_nDoneMs = 0;
    double m_dStepMs = 0;
    // Units per millisecond.
    double m_dRate = 0;
    bool m_bHaveRate = false;
    int m_nSamples = 0;
    // The shown estimate (ms) as of m_nShownAt.
    bool m_bShown = false;
    double m_dShownMs = 0;
    qint64 m_nShownAt = 0;
    bool m_bStalled = false;
};
