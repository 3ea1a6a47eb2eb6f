// Free utility functions shared by every layer of Kestrova: the standard
// message box, event pumping, a busy wait, a byte checksum, file access with
// the standard open-failure message, folders of paths, random words and
// firmware version words.
//
// Thread: GUI thread only. Nothing here throws; file helpers return false
// after showing the open-failure message.
#pragma once

#include <QFile>
#include <QString>

namespace TUVO
{
// The standard notice: title "Message", no parent, through CPrompt.
// The printf form formats with QString::vasprintf (no length limit).
void AfxMessageBox(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void AfxMessageBox(const QString& text);

// Processes the pending events of the calling thread once; always true.
bool PeekAndPump();

// Busy-waits at least ms milliseconds without processing events; returns
// the milliseconds that elapsed.
int Sleep(unsigned int ms);

// Sum of the bytes modulo 2^32; 0 for a length of 0 or less.
unsigned int GetChecksumByByte(unsigned char* data, int length);

// Names and opens file; on failure shows
// "Open file '<name>' failed, it may be occupied by other process".
// Also refuses, with disk_path_error's text, a path that is no file on disk.
bool OpenFile(QFile* file, const QString& path, QIODevice::OpenMode mode);
// Qt takes a name that begins with ':' from the program's own resources,
// never from the disk (QDir::filePath even keeps such a name whole inside a
// folder). Empty when path can name a file on disk, else the message that
// refuses it; checked wherever a user or a file gives a path to open.
QString disk_path_error(const QString& path);
bool ReadFile(const QString& path, unsigned int offset, unsigned int length, unsigned char* buffer);
bool WriteFile(const QString& path, unsigned char* data, unsigned int length);

// Absolute folder holding path, ending in "/".
void get_folder_from_path(const QString& path, QString& folder);
QString get_folder_from_path(const QString& path);

// Reseeds rand() from the milliseconds since local midnight, then builds
// two 16-bit random words: high half first.
unsigned int get_random_dword();

// Makes the platform's own encoding the locale codec, which Qt 5 uses for
// file names on Unix: UTF-8 on Linux and macOS. Windows names files in
// UTF-16 whatever the codec, so its system codec stays; Qt 6 always uses
// UTF-8 on Unix, so there it does nothing. Called by main.
void install_text_codecs();

// Text from outside that really is GB18030 (the web firmware list's
// entries); never used for file names.
QString from_gb18030(const QByteArray& bytes);

// Version word: major in bits 16-23, minor 8-15, patch 0-7.
QString convert_version_to_str(unsigned int version);
unsigned int convert_str_to_version(const QString& text);
} // namespace TUVO
