// KestrovaVirtualPedal: Kestrova's window attached to a virtual PULSE TRACK
// pedal in update mode, whose flash is kept in a file between runs.
//
//   KestrovaVirtualPedal                  try the program without a pedal
//   KestrovaVirtualPedal --flash <file>   keep the flash in another file
//   KestrovaVirtualPedal --no-pedal       no pedal plugged in (as Kestrova sees a bare computer)
//   KestrovaVirtualPedal --fast           answer at once instead of at the USB link's speed
//   KestrovaVirtualPedal --grab <png>     save a picture of the window after 2 s and quit
//   KestrovaVirtualPedal --tab 1          start on the firmware tab (with --grab)
#include "app/CWidgetPrompt.h"
#include "app/KestrovaQT.h"
#include "app/KestrovaResources.h"
#include "util/TUVO.h"
#include "app/demo/CFlashKeeper.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

// The window with a plain title bar above it: a virtual X server runs no
// window manager, so nothing else would show the title.
static QImage grab_with_title(QWidget& window)
{
    const QPixmap client = window.grab();
    const int bar = 28;
    QImage image(client.width(), client.height() + bar, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, bar);
    g.setColorAt(0.0, QColor(70, 80, 100));
    g.setColorAt(1.0, QColor(40, 46, 60));
    p.fillRect(0, 0, image.width(), bar, g);
    p.setPen(Qt::white);
    QFont font = window.font();
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(10, 0, image.width() - 20, bar), Qt::AlignVCenter | Qt::AlignLeft,
               window.windowTitle());
    p.drawPixmap(0, bar, client);
    return image;
}

int main(int argc, char* argv[])
{
    kestrova_init_high_dpi();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("KestrovaVirtualPedal");
    kestrova_init_resources();
    TUVO::install_text_codecs();

    QCommandLineParser parser;
    parser.setApplicationDescription("Kestrova attached to a virtual PULSE TRACK pedal.");
    parser.addHelpOption();
    QCommandLineOption flashOption("flash", "File that keeps the pedal's flash.", "file",
                                   CFlashKeeper::default_path());
    QCommandLineOption noPedalOption("no-pedal", "Start with no pedal plugged in.");
    QCommandLineOption grabOption("grab", "Save a picture of the window and quit.", "png");
    QCommandLineOption tabOption("tab", "Tab shown first (0 songs, 1 firmware).", "index", "0");
    QCommandLineOption fastOption("fast", "Answer at once instead of at the real link's speed.");
    parser.addOptions({flashOption, noPedalOption, grabOption, tabOption, fastOption});
    parser.process(app);

    static CWidgetPrompt s_prompt;
    CPrompt::set_instance(&s_prompt);

    CVirtualMidiSystem midi;
    CMidiBackend::set_instance(&midi);
    CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002, false));
    // A transfer takes as long as on a real pedal (a 10-minute song about
    // 3.5 minutes each way), so trying the demo shows what it costs and the
    // Cancel control has time to be tried.
    const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    if (!parser.isSet(fastOption))
        pedal.set_link_model(&link);
    CFlashKeeper keeper(&pedal, parser.value(flashOption));
    const bool withPedal = !parser.isSet(noPedalOption);
    if (withPedal)
    {
        keeper.load();
        midi.plug(&pedal);
        std::printf("Virtual PULSE TRACK pedal%s; flash kept in %s\n",
                    parser.isSet(fastOption) ? "" : " at the USB link's speed",
                    qPrintable(parser.value(flashOption)));
    }

    int result = 0;
    {
        KestrovaQT window(nullptr);
        window.form().propSheet->setCurrentIndex(parser.value(tabOption).toInt());
        window.show();
        // A desktop's window manager gives a new window the keyboard; a
        // virtual X server has none, so the window asks for it itself.
        window.activateWindow();
        if (withPedal)
            keeper.watch(&window);
        if (parser.isSet(grabOption))
        {
            const QString png = parser.value(grabOption);
            QTimer::singleShot(2000, &window,
                               [&window, png]()
                               {
                                   if (!grab_with_title(window).save(png, "PNG"))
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
