#include "audio/CWave.h"

#include "util/TUVO.h"

#include <QFile>

#include <cstring>

CWave::CWave()
{
    std::memset(&m_format, 0, sizeof(m_format));
    m_format.wFormatTag = WAVE_FORMAT_PCM_TAG;
}

void CWave::BuildFormat(quint16 channels, quint32 samplesPerSec, quint16 bitsPerSample)
{
    TUVO::get_wave_format_ex(channels, samplesPerSec, bitsPerSample, m_format);
    m_buffer.SetNumSamples(0, m_format.nBlockAlign);
}

void CWave::SetBuffer(unsigned char* p, quint32 numSamples, bool copy)
{
    if (copy)
        m_buffer.CopyBuffer(p, numSamples, m_format.nBlockAlign);
    else
        m_buffer.SetBuffer(p, numSamples, m_format.nBlockAlign);
}

bool CWave::Load(const QString& path)
{
    QFile file;
    if (!TUVO::OpenFile(&file, path, QIODevice::ReadOnly))
        return false;
    const bool ok = Load(file);
    file.close();
    return ok;
}

namespace
{
quint32 le32(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

void put_le32(char* p, quint32 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char((v >> 24) & 0xFF);
}

// Reads exactly n bytes or reports a short read.
bool read_exact(QFile& file, char* dst, qint64 n)
{
    return file.read(dst, n) == n;
}
} // namespace

bool CWave::Load(QFile& file)
{
    // The message formatter reads %s as UTF-8; Latin-1 would garble accented
    // or Chinese file names.
    const QByteArray name = file.fileName().toUtf8();
    const char* path = name.constData();
    const char* const kTruncated = "Wave file '%s' ends inside its header";

    // Every short read before the samples is a file cut inside its header.
    char id[8];
    const qint64 got = file.read(id, 4);
    if (got == 4 && std::memcmp(id, "RIFF", 4) != 0)
    {
        TUVO::AfxMessageBox("Wave file '%s' RIFF not found", path);
        return false;
    }
    if (got != 4)
    {
        TUVO::AfxMessageBox(kTruncated, path);
        return false;
    }

    char word[4];
    if (!read_exact(file, word, 4)) // RIFF size, not used
    {
        TUVO::AfxMessageBox(kTruncated, path);
        return false;
    }

    const qint64 idGot = file.read(id, 8);
    if (idGot == 8 && std::memcmp(id, "WAVEfmt ", 8) != 0)
    {
        TUVO::AfxMessageBox("Wave file '%s' WAVEfmt not found", path);
        return false;
    }
    if (idGot != 8 || !read_exact(file, word, 4))
    {
        TUVO::AfxMessageBox(kTruncated, path);
        return false;
    }

    const quint32 fmtSize = le32(word);
    const qint64 fmtStart = file.pos();
    // The size comes from the file: it may not send the reader past its end.
    if (qint64(fmtSize) > file.size() - fmtStart)
    {
        TUVO::AfxMessageBox("Wave file '%s' format chunk runs past the end of the file", path);
        return false;
    }

    SWaveFormatex format;
    std::memset(&format, 0, sizeof(format));
    const qint64 fmtRead = qMin<qint64>(fmtSize, sizeof(format));
    if (!read_exact(file, reinterpret_cast<char*>(&format), fmtRead) ||
        !file.seek(fmtStart + fmtSize))
    {
        TUVO::AfxMessageBox(kTruncated, path);
        return false;
    }

    const qint64 dataIdGot = file.read(id, 4);
    if (dataIdGot == 4 && std::memcmp(id, "data", 4) != 0)
    {
        TUVO::AfxMessageBox("Wave file '%s' data segment not found", path);
        return false;
    }
    if (dataIdGot != 4 || !read_exact(file, word, 4))
    {
        TUVO::AfxMessageBox(kTruncated, path);
        return false;
    }
    const quint32 dataSize = le32(word);

    if (format.nBlockAlign == 0)
    {
        TUVO::AfxMessageBox("Wave file '%s' has a frame size (block align) of 0", path);
        return false;
    }
    if (dataSize > kMaxDataBytes)
    {
        TUVO::AfxMessageBox("Wave file '%s' data segment is too large to load", path);
        return false;
    }

    const quint32 frames = dataSize / format.nBlockAlign;
    CWaveBuffer samples;
    if (!samples.SetNumSamples(frames, format.nBlockAlign))
    {
        TUVO::AfxMessageBox("Wave file '%s' data segment is too large to load", path);
        return false;
    }
    const qint64 want = qint64(frames) * format.nBlockAlign;
    char* dst = reinterpret_cast<char*>(samples.GetBuffer());
    qint64 have = want > 0 ? file.read(dst, want) : 0;
    if (have < 0)
        have = 0;
    // A file cut short of its declared data keeps what is there; the rest
    // is silence rather than leftover memory.
    if (have < want)
        std::memset(dst + have, 0, size_t(want - have));

    m_format = format;
    m_buffer.SetBuffer(samples.TakeBuffer(), frames, format.nBlockAlign);
    return true;
}

bool CWave::Save(const QString& path)
{
    QFile file;
    if (!TUVO::OpenFile(&file, path, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    Save(file);
    file.close();
    return true;
}

bool CWave::Save(QFile& file)
{
    const qint64 start = file.pos();
    const quint32 dataSize = GetBufferLength();

    char header[46];
    std::memcpy(header, "RIFF", 4);
    put_le32(header + 4, 0); // filled in once the samples are written
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, sizeof(SWaveFormatex));
    std::memcpy(header + 20, &m_format, sizeof(SWaveFormatex));
    std::memcpy(header + 38, "data", 4);
    put_le32(header + 42, dataSize);
    file.write(header, sizeof(header));
    if (dataSize > 0 && GetBuffer())
        file.write(reinterpret_cast<const char*>(GetBuffer()), dataSize);

    const qint64 end = file.pos();
    char riffSize[4];
    put_le32(riffSize, quint32(file.size() - 8));
    file.seek(start + 4);
    file.write(riffSize, 4);
    file.seek(end);
    return true;
}
