#include "audio/CWave.h"

#include "audio/CAudioReader.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>
#include <vector>

CWave::CWave()
{
    std::memset(&m_format, 0, sizeof(m_format));
    m_format.wFormatTag = WAVE_FORMAT_PCM_TAG;
}

void CWave::BuildFormat(quint16 channels, quint32 samplesPerSec, quint16 bitsPerSample)
{
    TUVO::get_wave_format_ex(channels, samplesPerSec, bitsPerSample, m_format);
    m_nSubFormat = 0;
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

bool CWave::Load(QFile& file)
{
    return Load(file, file.fileName());
}

bool CWave::Load(QIODevice& device, const QString& name)
{
    QString error;
    if (Read(device, name, error))
        return true;
    TUVO::AfxMessageBox(error);
    return false;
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
bool read_exact(QIODevice& file, char* dst, qint64 n)
{
    return file.read(dst, n) == n;
}

// The device starts like a RIFF file (an empty or cut one included).
bool plain_is_wave(QIODevice& device, qint64 start)
{
    char magic[4] = {0, 0, 0, 0};
    const qint64 got = device.seek(start) ? device.read(magic, 4) : -1;
    return got >= 0 && std::memcmp(magic, "RIFF", size_t(got)) == 0;
}

const char* const kTruncated = QT_TRANSLATE_NOOP("CWave", "Wave file '%1' ends inside its header");
const char* const kTooLarge =
    QT_TRANSLATE_NOOP("CWave", "Wave file '%1' data segment is too large to load");
} // namespace

bool CWave::Read(QIODevice& device, const QString& name, QString& error)
{
    const qint64 start = device.pos();
    const char* plain = read_plain(device);
    if (!plain)
        return true;
    // The plain reader's refusal stands for what it refuses on size, and
    // for a WAV file nothing else can read either: its message is the
    // precise one there. Everything else gets its chance with libsndfile.
    CWave other;
    if (plain != kTooLarge && device.seek(start) && other.read_other(device, name, error))
    {
        // A cut WAV header that libsndfile still opens holds no audio: the
        // plain reader's message says what is wrong with it.
        if (other.GetNumSamples() > 0 || !plain_is_wave(device, start))
        {
            const quint32 frames = other.GetNumSamples();
            m_format = other.m_format;
            m_nSubFormat = other.m_nSubFormat;
            m_buffer.SetBuffer(other.m_buffer.TakeBuffer(), frames, m_format.nBlockAlign);
            return true;
        }
    }
    if (plain == kTooLarge || plain_is_wave(device, start))
        error = QCoreApplication::translate("CWave", plain).arg(name);
    return false;
}

const char* CWave::read_plain(QIODevice& file)
{
    // Every short read before the samples is a file cut inside its header.
    char id[8];
    const qint64 got = file.read(id, 4);
    if (got == 4 && std::memcmp(id, "RIFF", 4) != 0)
        return QT_TRANSLATE_NOOP("CWave", "Wave file '%1' RIFF not found");
    if (got != 4)
        return kTruncated;

    char word[4];
    if (!read_exact(file, word, 4)) // RIFF size, not used
        return kTruncated;

    const qint64 idGot = file.read(id, 8);
    if (idGot == 8 && std::memcmp(id, "WAVEfmt ", 8) != 0)
        return QT_TRANSLATE_NOOP("CWave", "Wave file '%1' WAVEfmt not found");
    if (idGot != 8 || !read_exact(file, word, 4))
        return kTruncated;

    const quint32 fmtSize = le32(word);
    const qint64 fmtStart = file.pos();
    // The size comes from the file: it may not send the reader past its end.
    if (qint64(fmtSize) > file.size() - fmtStart)
        return QT_TRANSLATE_NOOP("CWave",
                                 "Wave file '%1' format chunk runs past the end of the file");

    // The record, and of an extensible header (valid bits, channel mask,
    // sub-format GUID) the first two bytes of its GUID: the sample kind.
    char fmt[26];
    std::memset(fmt, 0, sizeof(fmt));
    const qint64 fmtRead = qMin<qint64>(fmtSize, sizeof(fmt));
    if (!read_exact(file, fmt, fmtRead) || !file.seek(fmtStart + fmtSize))
        return kTruncated;
    SWaveFormatex format;
    std::memcpy(&format, fmt, sizeof(format));
    const quint16 subFormat =
        format.wFormatTag == WAVE_FORMAT_EXTENSIBLE_TAG && fmtRead == qint64(sizeof(fmt))
            ? quint16(quint8(fmt[24]) | quint8(fmt[25]) << 8)
            : 0;

    const qint64 dataIdGot = file.read(id, 4);
    if (dataIdGot == 4 && std::memcmp(id, "data", 4) != 0)
        return QT_TRANSLATE_NOOP("CWave", "Wave file '%1' data segment not found");
    if (dataIdGot != 4 || !read_exact(file, word, 4))
        return kTruncated;
    const quint32 dataSize = le32(word);

    if (format.nBlockAlign == 0)
        return QT_TRANSLATE_NOOP("CWave", "Wave file '%1' has a frame size (block align) of 0");
    // A declared size is only a claim (streaming writers leave 0xFFFFFFFF):
    // what the file holds bounds it before anything is allocated, and a
    // file cut short keeps the frames it has.
    const qint64 held = qMin<qint64>(dataSize, qMax<qint64>(0, file.size() - file.pos()));
    if (held > qint64(kMaxDataBytes))
        return kTooLarge;
    const quint32 frames = quint32(held / format.nBlockAlign);
    CWaveBuffer samples;
    if (!samples.SetNumSamples(frames, format.nBlockAlign))
        return kTooLarge;
    const qint64 want = qint64(frames) * format.nBlockAlign;
    char* dst = reinterpret_cast<char*>(samples.GetBuffer());
    if (want > 0 && file.read(dst, want) != want)
        return kTruncated;

    m_format = format;
    m_nSubFormat = subFormat;
    m_buffer.SetBuffer(samples.TakeBuffer(), frames, format.nBlockAlign);
    return nullptr;
}

bool CWave::read_other(QIODevice& device, const QString& name, QString& error)
{
    CAudioReader reader;
    if (!reader.open(device, name))
    {
        error = reader.error();
        return false;
    }
    const int pcm = reader.pcm_bits();
    const quint16 bits = quint16(pcm == 0 ? 32 : qMax(16, pcm));
    const quint16 channels = quint16(reader.channels());
    const quint32 frameBytes = quint32(channels) * bits / 8;
    if (reader.frames() * frameBytes > kMaxDataBytes)
    {
        error = QString::fromLatin1(kTooLarge).arg(name);
        return false;
    }
    const quint32 frames = quint32(reader.frames());
    CWaveBuffer samples;
    if (!samples.SetNumSamples(frames, frameBytes))
    {
        error = QString::fromLatin1(kTooLarge).arg(name);
        return false;
    }
    unsigned char* dst = samples.GetBuffer();
    const quint32 piece = 4096;
    std::vector<qint32> ints(pcm ? size_t(piece) * channels : 0);
    std::vector<float> floats(pcm ? 0 : size_t(piece) * channels);
    quint32 done = 0;
    while (done < frames)
    {
        const qint64 want = qMin(piece, frames - done);
        const qint64 got =
            pcm ? reader.read_int(ints.data(), want) : reader.read(floats.data(), want);
        if (got < 0)
        {
            error = QCoreApplication::translate("CWave", "The file '%1' cannot be read to its end.")
                        .arg(name);
            return false;
        }
        if (got == 0)
            break;
        const size_t values = size_t(got) * channels;
        if (pcm)
        {
            // Left-justified: the top bytes are the sample.
            const int bytes = bits / 8;
            for (size_t i = 0; i < values; ++i)
            {
                const quint32 v = quint32(ints[i]);
                for (int b = 0; b < bytes; ++b)
                    *dst++ = static_cast<unsigned char>((v >> (32 - 8 * bytes + 8 * b)) & 0xFF);
            }
        }
        else
        {
            std::memcpy(dst, floats.data(), values * sizeof(float));
            dst += values * sizeof(float);
        }
        done += quint32(got);
    }
    // A decoder that ends early leaves silence, never leftover memory.
    if (done < frames)
        std::memset(dst, 0, size_t(frames - done) * frameBytes);

    TUVO::get_wave_format_ex(channels, reader.sample_rate(), bits, m_format);
    m_nSubFormat = 0;
    if (pcm == 0)
        m_format.wFormatTag = WAVE_FORMAT_FLOAT_TAG;
    m_buffer.SetBuffer(samples.TakeBuffer(), frames, frameBytes);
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
    // Chunks start on even offsets: an odd data chunk (mono 24-bit, an odd
    // frame count) is followed by a pad byte, counted in the RIFF size only.
    if (dataSize % 2 != 0)
        file.write("", 1);

    const qint64 end = file.pos();
    char riffSize[4];
    put_le32(riffSize, quint32(file.size() - 8));
    file.seek(start + 4);
    file.write(riffSize, 4);
    file.seek(end);
    return true;
}
