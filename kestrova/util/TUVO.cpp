/*
 * Helpers for messages, event pumping, waiting, file transfer, random words, version words and
 * text encodings. Both message forms end in CPrompt. ReadFile and WriteFile go through OpenFile,
 * which turns away resource names by disk_path_error and reports a refused or failed open itself,
 * so its callers just pass the false on. The state kept between calls is the seed of the
 * process-wide rand(), reset by get_random_dword, and the codec that from_gb18030 looks up once.
 */
#include "util/TUVO.h"

#include "util/CPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTextCodec>
#include <QTime>

#include <cstdarg>
#include <cstdlib>

namespace TUVO
{

void AfxMessageBox(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const QString text = QString::vasprintf(format, ap);
    va_end(ap);
    // The argument is a QString, so this picks the other overload and does not recurse.
    AfxMessageBox(text);
}

void AfxMessageBox(const QString& text)
{
    CPrompt::instance()->message(QCoreApplication::translate("TUVO", "Message"), text, nullptr);
}

bool PeekAndPump()
{
    // Event handlers run inside this call, so whatever they touch may have changed when the caller
    // goes on.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

int Sleep(unsigned int ms)
{
    QElapsedTimer timer;
    timer.start();
    qint64 elapsed = 0;
    // The last measured value ends the loop and is returned, so the result is never below ms.
    while ((elapsed = timer.elapsed()) < static_cast<qint64>(ms))
    {
    }
    return static_cast<int>(elapsed);
}

unsigned int GetChecksumByByte(unsigned char* data, int length)
{
    unsigned int sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return sum;
}

QString disk_path_error(const QString& path)
{
    if (!path.startsWith(QLatin1Char(':')))
        return QString();
    return QCoreApplication::translate("TUVO", "The name '%1' cannot be used: a name beginning "
                                               "with ':' is not a file on disk.")
        .arg(path);
}

bool OpenFile(QFile* file, const QString& path, QIODevice::OpenMode mode)
{
    const QString refused = disk_path_error(path);
    if (!refused.isEmpty())
    {
        AfxMessageBox(refused);
        return false;
    }
    file->setFileName(path);
    if (file->open(mode))
        return true;
    AfxMessageBox(QCoreApplication::translate(
                      "TUVO", "Open file '%1' failed, it may be occupied by other process")
                      .arg(QFileInfo(path).fileName()));
    return false;
}

bool ReadFile(const QString& path, unsigned int offset, unsigned int length, unsigned char* buffer)
{
    QFile file;
    if (!OpenFile(&file, path, QIODevice::ReadOnly))
        return false;
    file.seek(offset);
    file.read(reinterpret_cast<char*>(buffer), length);
    file.close();
    return true;
}

bool WriteFile(const QString& path, unsigned char* data, unsigned int length)
{
    QFile file;
    if (!OpenFile(&file, path, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(reinterpret_cast<const char*>(data), length);
    file.close();
    return true;
}

void get_folder_from_path(const QString& path, QString& folder)
{
    // A relative path is resolved against the working folder: "songs/a.wav" in /home/u gives
    // "/home/u/songs/".
    folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
}

QString get_folder_from_path(const QString& path)
{
    QString folder;
    get_folder_from_path(path, folder);
    return folder;
}

namespace
{
unsigned int random_word()
{
    unsigned int word = static_cast<unsigned int>(std::rand()) & 0xFFFFu;
    if (std::rand() >= 16383)
        word |= 0x8000u;
    return word;
}
} // namespace

unsigned int get_random_dword()
{
    std::srand(static_cast<unsigned int>(QTime::currentTime().msecsSinceStartOfDay()));
    // Separate statements fix the order of the draws; within one expression C++ leaves the order
    // of the two calls open.
    const unsigned int high = random_word();
    const unsigned int low = random_word();
    return high * 65536u + low;
}

QString convert_version_to_str(unsigned int version)
{
    // 0x00010203 gives "1.2.3"; bits 24-31 are not shown.
    return QString::asprintf("%u.%u.%u", (version >> 16) & 0xFFu, (version >> 8) & 0xFFu,
                             version & 0xFFu);
}

unsigned int convert_str_to_version(const QString& text)
{
    unsigned int value = 0;
    const QStringList parts = text.split(QLatin1Char('.'));
    for (const QString& part : parts)
    {
        bool ok = false;
        const unsigned int number = part.toUInt(&ok, 10);
        // Each part moves the earlier ones up a byte: "1.2.3" goes 0x1, 0x102, 0x10203. A part
        // that is no number counts as 0 and keeps its place, so "1.x.3" gives 0x10003.
        value = (value << 8) | (ok ? number : 0u);
    }
    return value;
}

void install_text_codecs()
{
    // Qt 6 names files in UTF-8 on Unix whatever the locale says.
#if !defined(Q_OS_WIN) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    if (QTextCodec* utf8 = QTextCodec::codecForName("UTF-8"))
        QTextCodec::setCodecForLocale(utf8);
#endif
}

QString from_gb18030(const QByteArray& bytes)
{
    static QTextCodec* const s_codec = QTextCodec::codecForName("GB18030");
    // Without the codec, Latin-1 still maps each byte to one character, so no byte is dropped.
    return s_codec ? s_codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

} // namespace TUVO
