// The command line's cost: one export by kestrova-cli (a process started
// on a virtual pedal file, at the link model's speed) against the same
// export done in this process by the libraries it uses (open the pedal,
// read the song list, read the song, convert it, write the file).
#include "SongRig.h"
#include "audio/CSongConvert.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
    QTemporaryDir dir;
    const QString flash = dir.filePath("pedal.flash");
    const unsigned int length = 192 * 5000; // about 7 seconds of song
    {
        SSongRig rig(10002);
        std::vector<unsigned char> data = make_song(1, length);
        if (rig.store->load_song_info() != ACTION_OK ||
            rig.store->write_file(2, data.data(), length, nullptr) != ACTION_OK ||
            !rig.pedal->save_flash(QFile::encodeName(flash).toStdString()))
            return 1;
    }

    // The library, as the command does it.
    double libraryMs = 0;
    {
        SSongRig rig(10002);
        const CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
        rig.conn.close();
        if (!rig.pedal->load_flash(QFile::encodeName(flash).toStdString()))
            return 1;
        rig.pedal->set_link_model(&link);
        QElapsedTimer t;
        t.start();
        if (!rig.conn.open(0) || rig.store->load_song_info() != ACTION_OK)
            return 1;
        std::vector<unsigned char> song(rig.store->get_file_length(2));
        if (rig.store->read_file(2, song.data(), unsigned(song.size()), nullptr) != ACTION_OK)
            return 1;
        const SNandFlashConfig& nand = rig.cfg();
        const SSongFormat format{quint16(nand.channels), nand.sample_rate, nand.frame_size};
        QFile out(dir.filePath("library.wav"));
        QString error;
        if (!out.open(QIODevice::WriteOnly) ||
            !CSongConvert::export_song(song.data(), song.size(), format, out, error))
            return 1;
        out.close();
        libraryMs = t.nsecsElapsed() / 1e6;
    }

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTROVA_VIRTUAL_LINK", "usb");
    cli.setProcessEnvironment(env);
    cli.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    cli.start(CLI_PATH,
              {"--virtual-pedal", flash, "--json", "export", "3", dir.filePath("cli.wav")});
    if (!cli.waitForFinished(600000) || cli.exitCode() != 0)
        return 1;
    const double cliMs = t.nsecsElapsed() / 1e6;
    QFile a(dir.filePath("library.wav")), b(dir.filePath("cli.wav"));
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
        return 1;
    std::printf("cli_overhead_ratio = %.3f x (cli %.0f ms, library %.0f ms)\n", cliMs / libraryMs,
                cliMs, libraryMs);
    return 0;
}
