// Settings file "Config.ini", section "Config", INI format. Each call opens
// and releases its own QSettings, so a written value is on disk on return.
//
// Two files, read in this order, key by key:
//   1. "Config.ini" in the user's configuration folder, if it exists;
//   2. "Config.ini" beside the program (read even when it cannot be written).
// A change is saved beside the program when that file (or its folder) can be
// written there, and then removed from the user's file so it cannot hide the
// new value; otherwise it goes to the user's file, created on that first
// write. Reading creates nothing.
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

    // The file beside the program, and the one in the user's folder (empty
    // when a test has set one file alone).
    static QString file_path();
    static QString user_file_path();

    // Tests: one file for every read and write; an empty path restores the
    // defaults.
    static void set_file_path(const QString& path);
    // Tests: both files.
    static void set_file_paths(const QString& beside, const QString& user);

    // "/Config/UpdateServer", or "https://localhost:8998" when absent.
    static QString update_server();
};
