#include "util/CLogFile.h"

#include <QDir>
#include <QFile>

#include <cstdarg>
#include <cstdio>

CLogFile::CLogFile() : m_strPath(QDir::currentPath() + QStringLiteral("/log.txt")) {}

CLogFile* CLogFile::get_instance()
{
    static CLogFile* s_pInstance = new CLogFile();
    return s_pInstance;
}

QByteArray CLogFile::format_line(const QDateTime& when, const char* message)
{
    QByteArray line = when.toString(QStringLiteral("[yyyy-dd-MM hh:mm:ss.zzz]")).toLatin1();
    line += '{';
    line += message;
    line += '}';
    return line;
}

void CLogFile::log(const char* format, ...)
{
    // vsnprintf always terminates within the buffer, so outside text of any
    // length (the port layer's error) is cut, never overruns.
    char message[200];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(message, sizeof(message), format, ap);
    va_end(ap);
    if (n < 0)
        message[0] = '\0';

    const QByteArray line = format_line(QDateTime::currentDateTime(), message);

    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return;
    file.write(line);
    file.write("\n");
    file.flush();
    file.close();
}
