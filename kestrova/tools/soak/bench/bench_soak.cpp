// The long soak run: 20,000 operations over every model under random
// faults. Prints soak_ops, soak_faults, soak_violations and soak_ops_per_s.
#include "CSoakRun.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text)
        {
            if (type != QtDebugMsg && type != QtInfoMsg)
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        });
    SSoakOptions options;
    options.ops = 20000;
    options.seed = 1;
    return CSoakRun::run_and_print(options);
}
