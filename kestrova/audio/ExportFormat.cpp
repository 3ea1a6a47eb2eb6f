/*
 * Chooses an export format from a path or a name and writes a song in it. WAV goes straight from
 * CSongConvert to the device; FLAC and AIFF first become a temporary WAV, which encode reads back
 * in order and passes to libsndfile. The progress callback is handed to the conversion only, not
 * to the encoding, and a failure part way can leave some output on the device.
 */
#include "audio/ExportFormat.h"

#include "audio/CAudioReader.h"
#include "audio/SndfileDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryFile>

#include <sndfile.h>

#include <vector>

namespace
{
// Frames moved per call: small beside any song, large beside a call's cost.
const qint64 kPiece = 16384;

// The 24-bit samples of the WAV in wav, unchanged, into device as format.
bool encode(QIODevice& wav, EExportFormat format, QIODevice& device, QString& error)
{
    // Only %1 is filled here; %2 stays open for the reason that each failure below adds.
    const QString failed =
        QCoreApplication::translate("ExportFormat", "The %1 file could not be written: %2")
            .arg(format == EXPORT_FLAC ? QStringLiteral("FLAC") : QStringLiteral("AIFF"));
    CAudioReader reader;
    // Writing the WAV moved its position, so reading has to start over from 0.
    if (!wav.seek(0) || !reader.open(wav, QString()))
    {
        error = failed.arg(reader.error());
        return false;
    }
    SF_INFO info{};
    info.samplerate = int(reader.sample_rate());
    info.channels = reader.channels();
    info.format = (format == EXPORT_FLAC ? SF_FORMAT_FLAC : SF_FORMAT_AIFF) | SF_FORMAT_PCM_24;
    // libsndfile keeps the pointer to out for its callbacks, so out must live until sf_close.
    SSndfileDevice out{&device, device.pos()};
    SNDFILE* file = sf_open_virtual(sndfile_device_io(true), SFM_WRITE, &info, &out);
    if (file == nullptr)
    {
        // A failed open leaves no handle, so the library is asked for its last error with null.
        error = failed.arg(QString::fromUtf8(sf_strerror(nullptr)));
        return false;
    }
    // FLAC's fastest setting: the export's time is the conversion's, and
    // the higher levels save a few per cent of the size for several times
    // the processor time.
    double level = 0.0;
    if (format == EXPORT_FLAC)
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    std::vector<qint32> piece(size_t(kPiece) * size_t(info.channels));
    bool ok = true;
    for (;;)
    {
        // The samples come left-justified in 32 bits, the scale sf_writef_int expects, so the
        // 24-bit values pass through unchanged.
        const qint64 got = reader.read_int(piece.data(), kPiece);
        if (got < 0)
        {
            error = failed.arg(QCoreApplication::translate(
                "ExportFormat", "the converted samples could not be read back"));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (sf_writef_int(file, piece.data(), got) != got)
        {
            error = failed.arg(QString::fromUtf8(sf_strerror(file)));
            ok = false;
            break;
        }
    }
    // The handle is closed after a failed loop too, as this frees it and writes out what is still
    // pending. A failure here is reported only when there is no earlier error to overwrite.
    if (sf_close(file) != 0 && ok)
    {
        error = failed.arg(QCoreApplication::translate("ExportFormat", "the disk may be full"));
        ok = false;
    }
    return ok;
}
} // namespace

EExportFormat ExportFormat::for_path(const QString& path)
{
    // Only the last extension counts, in upper or lower case: a.b.AIF gives AIFF, and a path
    // without an extension gives WAV.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("flac"))
        return EXPORT_FLAC;
    if (suffix == QLatin1String("aif") || suffix == QLatin1String("aiff") ||
        suffix == QLatin1String("aifc"))
        return EXPORT_AIFF;
    return EXPORT_WAV;
}

bool ExportFormat::from_name(const QString& text, EExportFormat& format)
{
    const QString name = text.trimmed().toLower();
    // Comparing with suffix() accepts just the names it returns: Flac with spaces around it
    // passes, while aif, which for_path takes, does not.
    for (const EExportFormat f : {EXPORT_WAV, EXPORT_FLAC, EXPORT_AIFF})
    {
        if (name == suffix(f))
        {
            format = f;
            return true;
        }
    }
    return false;
}

QString ExportFormat::suffix(EExportFormat format)
{
    switch (format)
    {
    case EXPORT_FLAC:
        return QStringLiteral("flac");
    case EXPORT_AIFF:
        return QStringLiteral("aiff");
    default:
        return QStringLiteral("wav");
    }
}

qint64 ExportFormat::expected_size(EExportFormat format, quint64 length, const SSongFormat& source)
{
    // -1 tells the caller that no size is predicted for FLAC and AIFF.
    return format == EXPORT_WAV ? qint64(CSongConvert::export_size(length, source)) : -1;
}

bool ExportFormat::write_song(const unsigned char* song, quint64 length, const SSongFormat& source,
                              EExportFormat format, QIODevice& device, QString& error,
                              const QString& tempFolder, const CSongConvert::Progress& progress)
{
    if (format == EXPORT_WAV)
        return CSongConvert::export_song(song, length, source, device, error, progress);
    // The conversion writes its frames out of order (a loop's first frames
    // come last), which a FLAC stream cannot take: the WAV is written first
    // and then encoded in order.
    const QString folder = tempFolder.isEmpty() ? QDir::tempPath() : tempFolder;
    // The file is deleted when this object goes out of scope, so each return below also removes
    // the WAV.
    QTemporaryFile wav(folder + QStringLiteral("/.kestrova-export-XXXXXX.wav"));
    if (!wav.open())
    {
        error =
            QCoreApplication::translate("ExportFormat", "No temporary file can be written in %1.")
                .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!CSongConvert::export_song(song, length, source, wav, error, progress))
        return false;
    // Buffered bytes must reach the file before it is read back, and a write that fails this late
    // is still caught.
    if (!wav.flush())
    {
        error =
            QCoreApplication::translate("ExportFormat", "No temporary file can be written in %1.")
                .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    return encode(wav, format, device, error);
}
