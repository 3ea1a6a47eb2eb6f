// Kestrova: the desktop companion of the looper pedals.
#include "app/CWidgetPrompt.h"
#include "app/KestrovaQT.h"
#include "app/KestrovaResources.h"

#include <QApplication>
#include <QTextCodec>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    kestrova_init_resources();

    // 8-bit text from the pedal and the file system is taken as GB18030.
    if (QTextCodec* codec = QTextCodec::codecForName("GB18030"))
        QTextCodec::setCodecForLocale(codec);

    static CWidgetPrompt s_prompt;
    CPrompt::set_instance(&s_prompt);

    // Lives until the process ends, like the device object it owns.
    KestrovaQT* window = new KestrovaQT(nullptr);
    window->show();
    return app.exec();
}
