// The file formats a song is exported as: WAV (CSongConvert's own writer),
// FLAC and AIFF (libsndfile), all 48 kHz 24-bit with the pedal's channels.
// The samples are the same in every format: a FLAC or AIFF export is the
// WAV export's data re-encoded, never converted again.
//
//   ExportFormat::for_path(path)        the format a file name asks for
//   ExportFormat::from_name(text, fmt)  "wav", "flac" or "aiff" (any case)
//   ExportFormat::write_song(...)       converts and writes in that format
//
// Thread: any. Failure: write_song returns false with the reason in error;
// the device may then hold part of a file.
#pragma once

#include "audio/CSongConvert.h"

#include <QString>

class QIODevice;

enum EExportFormat
{
    EXPORT_WAV = 0,
    EXPORT_FLAC = 1,
    EXPORT_AIFF = 2
};

namespace ExportFormat
{
// By the name's suffix (.flac; .aif, .aiff, .aifc), WAV for any other.
EExportFormat for_path(const QString& path);
bool from_name(const QString& text, EExportFormat& format);
// "wav", "flac", "aiff": the suffix a new file of the format gets.
QString suffix(EExportFormat format);

// song, length and source as CSongConvert::export_song takes them; writes
// from the device's current position (which must allow seeking). A FLAC or
// AIFF file goes through a temporary WAV file in tempFolder (the system's
// when empty), removed before this returns.
bool write_song(const unsigned char* song, quint64 length, const SSongFormat& source,
                EExportFormat format, QIODevice& device, QString& error,
                const QString& tempFolder = QString(),
                const CSongConvert::Progress& progress = CSongConvert::Progress());

// Bytes a WAV export writes; -1 for formats whose size depends on the
// samples (FLAC) or is not promised (AIFF).
qint64 expected_size(EExportFormat format, quint64 length, const SSongFormat& source);
} // namespace ExportFormat
