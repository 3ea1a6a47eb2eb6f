// Progress of a long command on stderr: a one-line bar (percent, bytes, time
// left) on a terminal, a plain line at every tenth otherwise (with the time
// left once it is known), nothing with --json. Takes the song store's
// progress events as a receiver, or values given directly.
//
// Thread: main thread (events arrive while the store runs the event loop).
#pragma once

#include "util/CTimeLeft.h"

#include <QObject>
#include <QString>

#include <cstdio>

class CCliProgress : public QObject
{
public:
    enum EStyle
    {
        STYLE_NONE,
        STYLE_LINES,
        STYLE_BAR
    };

    // Tests give a file of their own and a clock they move.
    explicit CCliProgress(EStyle style, FILE* out = stderr,
                          CTimeLeft::FClock clock = CTimeLeft::FClock());

    // Starts a new run labelled with what is done ("export", "backup", ...).
    void begin(const QString& label);
    void show(quint64 done, quint64 total);
    // Ends the bar's line; nothing when nothing was shown.
    void end();

protected:
    bool event(QEvent* e) override;

private:
    EStyle m_eStyle;
    FILE* m_pOut;
    CTimeLeft::FClock m_clock;
    CTimeLeft m_timeLeft;
    QString m_strLabel;
    qint64 m_nStartMs = 0;
    int m_nLastTenth = -1;
    bool m_bShown = false;
    qint64 m_nLastDraw = -1;
};
