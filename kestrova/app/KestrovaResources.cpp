#include "app/KestrovaResources.h"

#include <QCoreApplication>
#include <QtGlobal>

void kestrova_init_resources()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    // The resource object sits in a static library; naming it here links it in.
    Q_INIT_RESOURCE(Kestrova);
}

void kestrova_init_high_dpi()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
}
