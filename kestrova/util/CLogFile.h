// The process's single log file, "log.txt" in the user's data folder
// ("Kestrova" under the platform's generic data location: ~/.local/share on
// Linux, %LOCALAPPDATA% on Windows, ~/Library/Application Support on macOS),
// fixed at the first get_instance() call. Each log() call appends one line
// "[yyyy-dd-MM hh:mm:ss.zzz]{message}" and closes the file again.
//
// The file is private to its user (created 0600 where modes exist), is
// never opened through a symbolic link nor when it is not a regular file,
// and holds at most kMaxBytes: the line that would pass it first moves the
// file to "log.1.txt" (replacing an older one). Control characters in a
// message are written as escapes, so outside text cannot start a line.
//
// Thread: GUI thread. The instance is never destroyed. A file that cannot
// be opened loses the line silently.
#pragma once

#include <QDateTime>
#include <QString>

class CLogFile
{
public:
    static constexpr qint64 kMaxBytes = 1 << 20;
    // The escaped message is cut to this many characters.
    static constexpr int kMaxMessage = 199;

    static CLogFile* get_instance();

    // printf-style; the formatted message is cut to 199 characters.
    void log(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    const QString& path() const
    {
        return m_strPath;
    }
    // Where the file goes from now on (tests); empty restores the default.
    void set_path(const QString& path);

    // The default: log.txt in the user's data folder.
    static QString default_path();

    // The line as written (without the line end), for a given moment.
    static QByteArray format_line(const QDateTime& when, const char* message);
    // message with "\\", CR, LF and other control characters as escapes,
    // cut to at most kMaxMessage characters between two escapes.
    static QByteArray escape(const QByteArray& message);

private:
    CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    bool append(const QByteArray& line);

    QString m_strPath;
};
