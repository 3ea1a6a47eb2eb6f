// kestrova-soak [OPS] [SEED] [--rate R] [--from OP] [--model M]: a seeded history of song and
// firmware operations on a virtual pedal under random faults, checked after
// every operation. Prints its figures as "name = value" lines and each
// violation with the seed and operation that reproduce it.
#include "CSoakRun.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The protocol's own traces of every injected fault would drown the figures.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text)
        {
            if (type != QtDebugMsg && type != QtInfoMsg)
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        });
    SSoakOptions options;
    const QStringList args = app.arguments().mid(1);
    int positional = 0;
    for (int i = 0; i < args.size(); ++i)
    {
        bool ok = true;
        if (args[i] == "--rate" && i + 1 < args.size())
        {
            options.fault_rate = args[++i].toDouble(&ok);
            ok = ok && options.fault_rate >= 0 && options.fault_rate <= 1;
        }
        else if (args[i] == "--model" && i + 1 < args.size())
            options.models = {args[++i].toUInt(&ok)};
        else if (args[i] == "--from" && i + 1 < args.size())
            options.from = args[++i].toULongLong(&ok);
        else if (positional == 0)
        {
            options.ops = args[i].toULongLong(&ok);
            ++positional;
        }
        else if (positional == 1)
        {
            options.seed = args[i].toULongLong(&ok);
            ++positional;
        }
        else
            ok = false;
        if (!ok)
        {
            std::fprintf(stderr, "usage: kestrova-soak [OPS] [SEED] [--rate 0..1] [--from OP]\n");
            return 2;
        }
    }

    return CSoakRun::run_and_print(options);
}
