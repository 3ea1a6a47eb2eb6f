// KestrovaVirtualPedal: Kestrova's window attached to a virtual PULSE TRACK
// pedal in update mode, whose flash is kept in a file between runs.
//
//   KestrovaVirtualPedal                  try the program without a pedal
//   KestrovaVirtualPedal --flash <file>   keep the flash in another file
//   KestrovaVirtualPedal --no-pedal       no pedal plugged in (as Kestrova sees a bare computer)
//   KestrovaVirtualPedal --grab <png>     save a picture of the window after 2 s and quit
#include "app/CWidgetPrompt.h"
#include "app/KestrovaQT.h"
#include "app/KestrovaResources.h"
#include "app/demo/CFlashKeeper.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTextCodec>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("KestrovaVirtualPedal");
    kestrova_init_resources();
    if (QTextCodec* codec = QTextCodec::codecForName("GB18030"))
        QTextCodec::setCodecForLocale(codec);

    QCommandLineParser parser;
    parser.setApplicationDescription("Kestrova attached to a virtual PULSE TRACK pedal.");
    parser.addHelpOption();
    QCommandLineOption flashOption("flash", "File that keeps the pedal's flash.", "file",
                                   CFlashKeeper::default_path());
    QCommandLineOption noPedalOption("no-pedal", "Start with no pedal plugged in.");
    QCommandLineOption grabOption("grab", "Save a picture of the window and quit.", "png");
    parser.addOptions({flashOption, noPedalOption, grabOption});
    parser.process(app);

    static CWidgetPrompt s_prompt;
    CPrompt::set_instance(&s_prompt);

    CVirtualMidiSystem midi;
    CMidiBackend::set_instance(&midi);
    CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002, false));
    CFlashKeeper keeper(&pedal, parser.value(flashOption));
    const bool withPedal = !parser.isSet(noPedalOption);
    if (withPedal)
    {
        keeper.load();
        midi.plug(&pedal);
        std::printf("Virtual PULSE TRACK pedal; flash kept in %s\n",
                    qPrintable(parser.value(flashOption)));
    }

    int result = 0;
    {
        KestrovaQT window(nullptr);
        window.show();
        if (withPedal)
            keeper.watch(&window);
        if (parser.isSet(grabOption))
        {
            const QString png = parser.value(grabOption);
            QTimer::singleShot(2000, &window,
                               [&window, png]()
                               {
                                   if (!window.grab().save(png, "PNG"))
                                       std::fprintf(stderr, "Cannot write %s\n", qPrintable(png));
                                   QCoreApplication::quit();
                               });
        }
        result = app.exec();
    }

    if (withPedal)
    {
        keeper.save();
        midi.unplug(&pedal);
    }
    CMidiBackend::set_instance(nullptr);
    return result;
}
