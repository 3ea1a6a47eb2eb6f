// Pictures of the song commands for the README: the window on a virtual
// PULSE TRACK, with the real dialogs answered by a timer.
//
//   xvfb-run -a kestrova_song_screenshots <folder>
//
// Each picture is the window under a drawn title bar (a virtual X server has
// no window manager), with the open dialog, if any, drawn over its middle.
#include "app/CWidgetPrompt.h"
#include "app/KestrovaQT.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{

// Absolute path of the output folder, set in main before the first picture is saved.
QString g_strOut;

void put16(QByteArray& b, quint16 v)
{
    // Low byte first, as WAV requires: 0x1234 is stored as 34 12. put32 builds on this, low half
    // first.
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// A 16-bit mono 44100 Hz WAV of a fading chord.
bool write_wav(const QString& path, double seconds)
{
    const quint32 rate = 44100;
    const quint32 frames = quint32(seconds * rate);
    QByteArray b("RIFF");
    // The RIFF size counts what follows it: 36 header bytes plus the samples. Three seconds are
    // 132300 frames, so 264600 data bytes and 264636 here.
    put32(b, 36 + frames * 2);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, rate);
    put32(b, rate * 2);
    put16(b, 2);
    put16(b, 16);
    b += "data";
    put32(b, frames * 2);
    for (quint32 i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        // The fade is tied to the length, so a file of any duration ends at about 0.37 of its
        // starting level. Two sines times 0.3 stay within 0.6, which cannot overflow 16 bits.
        const double v = std::exp(-t / seconds) *
                         (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t)) * 0.3;
        put16(b, quint16(qint16(std::lround(v * 32767))));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

QImage picture(QWidget& window, QWidget* dialog)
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
    p.drawText(QRect(10, 0, image.width() - 20, bar), Qt::AlignVCenter | Qt::AlignLeft,
               window.windowTitle());
    p.drawPixmap(0, bar, client);
    if (dialog)
    {
        const QPixmap d = dialog->grab();
        // Centred over the client area, not the whole image, hence the bar's height is added. A
        // dialog larger than the window gets a negative offset and is cropped.
        const QPoint at((image.width() - d.width()) / 2, bar + (client.height() - d.height()) / 2);
        // The shadow goes down first, so the dialog covers all but a 4 pixel strip on the right
        // and bottom.
        p.fillRect(QRect(at + QPoint(4, 4), d.size()), QColor(0, 0, 0, 90));
        p.drawPixmap(at, d);
        p.setPen(QColor(60, 60, 60));
        // A one pixel pen draws a rectangle one pixel wider and higher than its size, so this
        // adjustment puts the frame just outside the dialog on all four sides.
        p.drawRect(QRect(at, d.size()).adjusted(-1, -1, 0, 0));
    }
    return image;
}

void save(QWidget& window, QWidget* dialog, const QString& name)
{
    const QString path = g_strOut + "/" + name;
    // The image format follows from the name's suffix. A failed save is reported and the run goes
    // on.
    if (!picture(window, dialog).save(path))
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Waits for the next modal dialog, takes its picture (when a name is given)
// and lets answer close it.
void on_next_dialog(QWidget& window, const QString& name, std::function<void(QWidget*)> answer)
{
    // Must be armed before the call that opens the dialog, because that call blocks until the
    // dialog closes; the timer fires from the dialog's own event loop. The window is captured by
    // reference and has to outlive the wait.
    QTimer* poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, &window, name, answer]()
                     {
                         QPointer<QWidget> modal = QApplication::activeModalWidget();
                         if (!modal || !modal->isVisible())
                             return;
                         // Stopped at the first visible dialog, so one call serves exactly one
                         // dialog and a following one needs a new call.
                         poll->stop();
                         poll->deleteLater();
                         // The dialog's event loop runs on for 400 ms before the picture is taken.
                         // The dialog may be closed and destroyed in that time, which is why it is
                         // held by a QPointer and tested again.
                         QTimer::singleShot(400,
                                            [modal, &window, name, answer]()
                                            {
                                                if (!modal)
                                                    return;
                                                if (!name.isEmpty())
                                                    save(window, modal, name);
                                                answer(modal);
                                            });
                     });
    poll->start();
}

void choose_file(QWidget* dialog, const QString& path)
{
    QFileDialog* d = qobject_cast<QFileDialog*>(dialog);
    if (!d)
        return;
    // Typed into the name field, as a user would; selectFile alone leaves an
    // open dialog without a name while its folder is still being listed.
    if (QLineEdit* name = d->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(path);
    else
        d->selectFile(path);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(d, "accept");
}

void press(QWidget* dialog, QMessageBox::StandardButton which)
{
    QMessageBox* box = qobject_cast<QMessageBox*>(dialog);
    // Any other kind of dialog, or a box without this button, is left open and untouched.
    if (box && box->button(which))
        box->button(which)->click();
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Qt's own file dialog is a widget, so activeModalWidget can find it, grab can picture it and
    // its name field can be filled. A native dialog would offer none of these.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_strOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_strOut);

    QTemporaryDir dir(QDir::tempPath() + "/songs-XXXXXX");
    const QString music = dir.filePath("Music");
    QDir().mkpath(music);
    // Set before the window is created, so the settings written below go to the temporary folder
    // and disappear with it.
    CSettings::set_file_path(dir.filePath("Config.ini"));
    const QString intro = music + "/intro riff.wav";
    const QString verse = music + "/verse loop.wav";
    const QString chorus = music + "/chorus.wav";
    if (!write_wav(intro, 3) || !write_wav(verse, 6) || !write_wav(chorus, 12))
        return 1;

    CVirtualMidiSystem midi;
    // The backend is installed and the pedal plugged in before the window is built, the same order
    // the song command benchmark uses.
    CMidiBackend::set_instance(&midi);
    CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
    midi.plug(&pedal);

    // Two songs on the pedal to start with, put there without dialogs.
    CScriptedPrompt scripted;
    CPrompt::set_instance(&scripted);
    KestrovaQT window;
    window.show();
    Ui_KestrovaQTClass& ui = window.form();
    for (int slot : {0, 2})
    {
        ui.m_lstSong->setCurrentRow(slot);
        // The answer is queued before the click, since the command asks for its file while the
        // click is still running. Slot 0 gets the 3 second file and slot 2 the 6 second one.
        scripted.answer_file(slot == 0 ? intro : verse);
        ui.m_btnDownload->click();
    }
    CSettings::write("/Config/WavSaveDir", music + "/");
    CSettings::write("/Config/WavLoadDir", music + "/");

    CWidgetPrompt prompt;
    // From here on the dialogs are real and block their caller, so each click below needs its
    // on_next_dialog armed first.
    CPrompt::set_instance(&prompt);
    // Runs once app.exec has started. Capturing by reference holds because main's locals outlive
    // that loop.
    QTimer::singleShot(
        300,
        [&]()
        {
            // 1. A song selected: Export and Delete are enabled.
            ui.m_lstSong->setCurrentRow(2);
            QApplication::processEvents();
            save(window, nullptr, "song_list.png");

            // 2. Export: the proposed name, then the result.
            on_next_dialog(window, "export_dialog.png",
                           [&](QWidget* d)
                           {
                               choose_file(d, music + "/verse from pedal.wav");
                               // Armed only after the file dialog was accepted, so the poll waits
                               // for the result box and does not catch the file dialog a second
                               // time.
                               on_next_dialog(window, "export_done.png",
                                              [](QWidget* box) { press(box, QMessageBox::Ok); });
                           });
            ui.m_btnUpload->click();

            // 3. Import into an empty slot, pictured half way.
            ui.m_lstSong->setCurrentRow(4);
            bool taken = false;
            const QMetaObject::Connection progress =
                QObject::connect(ui.progressBar, &QProgressBar::valueChanged,
                                 [&](int value)
                                 {
                                     // Only the first value of 40 or more is pictured: with 35,
                                     // 41, 42 it is 41. The save happens inside the signal, while
                                     // the import is still under way.
                                     if (taken || value < 40)
                                         return;
                                     taken = true;
                                     save(window, nullptr, "import_progress.png");
                                 });
            // With an empty name the dialogs are answered but not pictured.
            on_next_dialog(window, QString(),
                           [&](QWidget* d)
                           {
                               choose_file(d, chorus);
                               on_next_dialog(window, QString(),
                                              [](QWidget* box) { press(box, QMessageBox::Ok); });
                           });
            ui.m_btnDownload->click();
            // The handler refers to taken, a local of this lambda, so the connection must end
            // before the lambda returns.
            QObject::disconnect(progress);

            // 4. The list after the import: the new song selected.
            QApplication::processEvents();
            save(window, nullptr, "after_import.png");
            app.quit();
        });
    const int rc = app.exec();
    // The prompt and the backend are locals of main, so the global pointers to them are cleared
    // before they go out of scope.
    CPrompt::set_instance(nullptr);
    midi.unplug(&pedal);
    CMidiBackend::set_instance(nullptr);
    return rc;
}
