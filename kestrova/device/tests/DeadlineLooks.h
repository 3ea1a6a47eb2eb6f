// The transport's clock, each look kept, for tests of time-outs: a read
// takes one look to set its deadline, then one each time it finds nothing
// and must wait, and gives up at the first look at or past its deadline.
// So the looks alone tell whether every read kept its own time-out, without
// a stopwatch around the call.
#pragma once

#include "midi/CMIDITranfer.h"

#include <QString>

#include <chrono>
#include <vector>

class CDeadlineLooks
{
public:
    using Clock = std::chrono::steady_clock;

    // Looks at the steady clock for t until destroyed.
    explicit CDeadlineLooks(CMIDITranfer& t) : m_transfer(t)
    {
        t.set_clock(
            [this]
            {
                m_looks.push_back(Clock::now());
                return m_looks.back();
            });
    }
    ~CDeadlineLooks() { m_transfer.set_clock(CMIDITranfer::FClock()); }
    CDeadlineLooks(const CDeadlineLooks&) = delete;
    CDeadlineLooks& operator=(const CDeadlineLooks&) = delete;

    size_t looks() const { return m_looks.size(); }

    // Empty when the looks are those of reads that each waited out the
    // time-out (ms) given for it, one after the other, and then of at most
    // one read answered before its time-out ran out (answeredTimeout, 0:
    // none); else what differs.
    QString kept(const std::vector<unsigned>& timeouts, unsigned answeredTimeout = 0) const
    {
        size_t start = 0;
        for (size_t k = 0; k < timeouts.size(); ++k)
        {
            if (start >= m_looks.size())
                return QString("read %1 never looked at the clock").arg(k + 1);
            const Clock::time_point deadline =
                m_looks[start] + std::chrono::milliseconds(timeouts[k]);
            size_t end = start + 1;
            while (end < m_looks.size() && m_looks[end] < deadline)
                ++end;
            if (end == m_looks.size())
                return QString("read %1 (%2 ms) ended before its deadline, %3 ms after it began")
                    .arg(k + 1)
                    .arg(timeouts[k])
                    .arg(ms(m_looks.back() - m_looks[start]));
            start = end + 1;
        }
        if (answeredTimeout == 0)
            return start == m_looks.size() ? QString()
                                           : QString("%1 more looks after the last deadline")
                                                 .arg(m_looks.size() - start);
        if (start >= m_looks.size())
            return "the answered read never looked at the clock";
        if (m_looks.back() - m_looks[start] >= std::chrono::milliseconds(answeredTimeout))
            return "the answered read waited out its time-out";
        return QString();
    }

private:
    static long long ms(Clock::duration d)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    CMIDITranfer& m_transfer;
    std::vector<Clock::time_point> m_looks;
};
