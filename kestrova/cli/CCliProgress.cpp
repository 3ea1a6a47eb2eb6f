/*
 * Turns byte counts into progress output, either as a bar redrawn in place or as separate lines.
 * Counts come in through event() or straight to show(); begin() must come before each run to reset
 * its state, and end() closes the bar's line.
 */
#include "cli/CCliProgress.h"

#include "util/CEventBase.h"

#include <chrono>
#include <cstdio>

namespace
{
// Room for the longest time left, so a shorter one wipes it out.
const int kLeftWidth = 22;

// A steady clock, so changing the system time does not disturb the redraw interval or the time
// left.
qint64 steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Units are powers of 1024: 1536 bytes give "1.5 KB".
QString size_text(quint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QString::asprintf("%.1f KB", bytes / 1024.0);
    return QString::asprintf("%.1f MB", bytes / 1048576.0);
}
} // namespace

CCliProgress::CCliProgress(EStyle style, FILE* out, CTimeLeft::FClock clock)
    : m_eStyle(style), m_pOut(out), m_clock(clock ? clock : CTimeLeft::FClock(steady_ms)),
      m_timeLeft(m_clock)
{
}

void CCliProgress::begin(const QString& label)
{
    m_strLabel = label;
    m_nStartMs = m_clock();
    m_timeLeft.start();
    // -1 matches no tenth, so the first report is printed even at 0%.
    m_nLastTenth = -1;
    m_bShown = false;
    m_nLastDraw = -1;
}

bool CCliProgress::event(QEvent* e)
{
    if (e->type() != static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
        return QObject::event(e);
    const auto* p = static_cast<CEventBase*>(e);
    show(p->param1, p->param2);
    return true;
}

void CCliProgress::show(quint64 done, quint64 total)
{
    // A total of zero would divide by zero below.
    if (m_eStyle == STYLE_NONE || total == 0)
        return;
    if (done > total)
        done = total;
    const int percent = int(done * 100 / total);
    // Updated before the early returns below, so the estimate also sees reports that are not
    // printed.
    m_timeLeft.update(done, total);
    const QString left = m_timeLeft.text();
    if (m_eStyle == STYLE_LINES)
    {
        const int tenth = percent / 10;
        // 37% prints for tenth 3, then 38% and 39% stay silent until 40%. A jump from 12% to 57%
        // prints one line.
        if (tenth == m_nLastTenth)
            return;
        m_nLastTenth = tenth;
        std::fprintf(m_pOut, "%s: %d%% (%llu of %llu bytes)%s\n", qPrintable(m_strLabel), percent,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                     left.isEmpty() ? "" : qPrintable(", " + left));
        std::fflush(m_pOut);
        return;
    }

    // A terminal: redraw at most ten times a second, and always at the end.
    const qint64 now = m_clock() - m_nStartMs;
    if (done < total && m_nLastDraw >= 0 && now - m_nLastDraw < 100)
        return;
    m_nLastDraw = now;
    const int width = 30;
    // At 50%, 15 of the 30 places are filled.
    const int filled = percent * width / 100;
    const QString bar = QString(filled, '#') + QString(width - filled, '.');
    std::fprintf(m_pOut, "\r%s [%s] %3d%%  %s of %s  %s", qPrintable(m_strLabel), qPrintable(bar),
                 percent, qPrintable(size_text(done)), qPrintable(size_text(total)),
                 qPrintable(left.leftJustified(kLeftWidth)));
    std::fflush(m_pOut);
    m_bShown = true;
}

void CCliProgress::end()
{
    // Only the bar leaves its line open. Clearing m_bShown makes a second end() print nothing.
    if (m_eStyle == STYLE_BAR && m_bShown)
        std::fprintf(m_pOut, "\n");
    m_bShown = false;
}
