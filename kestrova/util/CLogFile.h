// The process's single log file, "log.txt" in the working directory at the
// moment of the first get_instance() call. Each log() call appends one line
// "[yyyy-dd-MM hh:mm:ss.zzz]{message}" and closes the file again.
//
// Thread: GUI thread. The instance is never destroyed. A file that cannot
// be opened loses the line silently.
#pragma once

#include <QDateTime>
#include <QString>

class CLogFile
{
public:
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

    // The line as written (without the line end), for a given moment.
    static QByteArray format_line(const QDateTime& when, const char* message);

private:
    CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    QString m_strPath;
};
