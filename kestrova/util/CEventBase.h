// Progress event posted by long flash operations to the main window.
// param1 is the amount done, param2 the total. Posted events belong to Qt.
#pragma once

#include <QEvent>
#include <QtGlobal>

enum
{
    EVENT_TYPE_PROGRESS = 1008
};

class CEventBase : public QEvent
{
public:
    explicit CEventBase(QEvent::Type type = static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS),
                        quint64 done = 0, quint64 total = 0)
        : QEvent(type), param1(done), param2(total)
    {
    }

    quint64 param1;
    quint64 param2;
};
