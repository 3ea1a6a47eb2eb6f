#include "cli/CCliProgress.h"

#include "util/CEventBase.h"

#include <cstdio>

namespace
{
QString size_text(quint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QString::asprintf("%.1f KB", bytes / 1024.0);
    return QString::asprintf("%.1f MB", bytes / 1048576.0);
}
} // namespace

void CCliProgress::begin(const QString& label)
{
    m_strLabel = label;
    m_timer.start();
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
    if (m_eStyle == STYLE_NONE || total == 0)
        return;
    if (done > total)
        done = total;
    const int percent = int(done * 100 / total);
    if (m_eStyle == STYLE_LINES)
    {
        const int tenth = percent / 10;
        if (tenth == m_nLastTenth)
            return;
        m_nLastTenth = tenth;
        std::fprintf(stderr, "%s: %d%% (%llu of %llu bytes)\n", qPrintable(m_strLabel), percent,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
        std::fflush(stderr);
        return;
    }

    // A terminal: redraw at most ten times a second, and always at the end.
    const qint64 now = m_timer.elapsed();
    if (done < total && m_nLastDraw >= 0 && now - m_nLastDraw < 100)
        return;
    m_nLastDraw = now;
    const int width = 30;
    const int filled = percent * width / 100;
    QString left = "--:--";
    if (done > 0 && now > 500)
    {
        const qint64 seconds = qint64(double(now) * (total - done) / done / 1000.0 + 0.5);
        left = QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
    }
    const QString bar = QString(filled, '#') + QString(width - filled, '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%  %s of %s  %s left ", qPrintable(m_strLabel),
                 qPrintable(bar), percent, qPrintable(size_text(done)),
                 qPrintable(size_text(total)), qPrintable(left));
    std::fflush(stderr);
    m_bShown = true;
}

void CCliProgress::end()
{
    if (m_eStyle == STYLE_BAR && m_bShown)
        std::fprintf(stderr, "\n");
    m_bShown = false;
}
