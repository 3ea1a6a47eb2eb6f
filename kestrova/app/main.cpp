// Kestrova: the desktop companion of the looper pedals.
#include "app/CWidgetPrompt.h"
#include "app/KestrovaLanguage.h"
#include "app/KestrovaQT.h"
#include "app/KestrovaResources.h"
#include "util/TUVO.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    kestrova_init_high_dpi();
    QApplication app(argc, argv);
    kestrova_init_resources();
    // Before the window: its texts are taken once, when it is built.
    KestrovaLanguage::install(KestrovaLanguage::setting());

    TUVO::install_text_codecs();

    static CWidgetPrompt s_prompt;
    CPrompt::set_instance(&s_prompt);

    // Lives until the process ends, like the device object it owns.
    KestrovaQT* window = new KestrovaQT(nullptr);
    window->show();
    return app.exec();
}
