// A receiver that keeps every progress event posted to it, in order, so a
// test can compare the (done, total) steps a long operation reported.
//
// Thread: the thread that owns it (events are delivered there).
#pragma once

#include "util/CEventBase.h"

#include <QList>
#include <QObject>
#include <QPair>

class CProgressSink : public QObject
{
public:
    QList<QPair<quint64, quint64>> steps;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
        {
            auto* p = static_cast<CEventBase*>(e);
            steps << qMakePair(p->param1, p->param2);
            return true;
        }
        return QObject::event(e);
    }
};
