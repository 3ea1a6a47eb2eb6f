// Reading files that come from outside (a back-up folder) without being
// led elsewhere, and the names Windows keeps for its devices.
//
// read_regular_file reads a plain file only: a symbolic link at the last
// step of the path, a FIFO, a socket or a device is refused before anything
// is read from it, a FIFO never holds the caller, and at most limit + 1
// bytes are read, so an over-long file is told without reading it all.
//
// Thread: any. Failure: false with why set to the end of a sentence that
// begins with the file's name ("is a symbolic link, not a file").
#pragma once

#include <QByteArray>
#include <QString>

namespace SafeFile
{
enum EReadFault
{
    READ_OK = 0,
    READ_MISSING,
    READ_SYMLINK,
    READ_NOT_REGULAR,
    READ_TOO_LARGE,
    READ_FAILED
};

// follow_links lets a symbolic link lead to the file (a pack the user
// picked); what it leads to must still be a plain file.
EReadFault read_regular_file(const QString& path, qint64 limit, QByteArray& bytes,
                             bool follow_links = false);
// "is missing", "is a symbolic link, not a file", ...; empty for READ_OK.
QString fault_text(EReadFault fault);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (and COM/LPT with
// a superscript 1, 2 or 3), in any case, alone or before an extension or
// trailing spaces: names that open a device on Windows instead of a file.
bool is_windows_reserved_name(const QString& name);
} // namespace SafeFile
