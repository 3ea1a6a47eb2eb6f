#include "app/KestrovaResources.h"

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
