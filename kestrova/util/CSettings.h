// Settings file "Config.ini", section "Config", INI format. Each call opens
// and releases its own QSettings, so a written value is on disk on return.
// The file lies next to the executable; where that folder is not writable
// (a system-wide install) the user's configuration folder is used instead.
//
// Thread: GUI thread. An unreadable file gives empty values; a failed write
// is not reported.
#pragma once

#include <QString>

class CSettings
{
public:
    // key is a full key path such as "/Config/WavSaveDir"; absent gives "".
    static QString read(const QString& key);
    static void write(const QString& key, const QString& value);

    static QString file_path();
    // Overrides the file (tests); an empty path restores the default.
    static void set_file_path(const QString& path);

    // "/Config/UpdateServer", or "http://localhost:8998" when absent.
    static QString update_server();
};
