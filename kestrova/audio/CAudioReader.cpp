/*
 * Reads an audio file from a QIODevice through libsndfile and hands out its frames as floats or
 * 32-bit integers. Opening walks the RIFF chunks first, then lets libsndfile parse, then checks
 * channels and rate and settles the frame count; a refusal at any step closes the handle and
 * leaves a message. libsndfile keeps a pointer to m_sDevice, so the device must stay open and the
 * reader in place while reading goes on. Both read calls move one shared position, which rewind()
 * sets back to frame 0.
 */
#include "audio/CAudioReader.h"

#include <QCoreApplication>
#include <QIODevice>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// libsndfile walks a chunk of a WAV file for as long as the chunk claims,
// far past the file's end: a 133-byte file whose LIST chunk claims 4 GB
// keeps it busy for minutes. Such a header is refused before libsndfile
// sees it; the reason, or empty when the chunks fit. Only the data chunk
// may claim more than the file holds (a recording cut short still reads up
// to its end). The device is left at base.
QString riff_overrun(QIODevice& device, qint64 base)
{
    // Sizes and offsets count from base, since the audio may begin partway into the device.
    const qint64 size = device.size() - base;
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
    // int.
    const auto word = [](const unsigned char* p, bool big)
    {
        return big ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
                   : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
    };
    QString reason;
    unsigned char head[12];
    if (device.seek(base) && device.read(reinterpret_cast<char*>(head), 12) == 12 &&
        (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0 ||
         std::memcmp(head, "RF64", 4) == 0) &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
    {
        const bool big = head[3] == 'X';
        // Enough for any file a musician brings; past it libsndfile's own
        // walk is bounded by the file again.
        const int kMaxChunks = 65536;
        qint64 at = 12;
        for (int n = 0; n < kMaxChunks && at + 8 <= size; ++n)
        {
            unsigned char chunk[8];
            if (!device.seek(base + at) || device.read(reinterpret_cast<char*>(chunk), 8) != 8)
                break;
            const quint32 length = word(chunk + 4, big);
            const qint64 left = size - at - 8;
            // In a 133-byte file a chunk at 12 has 133 - 12 - 8 = 113 bytes after its header: a
            // claim of 113 passes, 114 is refused.
            if (qint64(length) > left)
            {
                if (std::memcmp(chunk, "data", 4) == 0)
                    break;
                QString id;
                for (int i = 0; i < 4; ++i)
                    id += (chunk[i] >= 0x20 && chunk[i] < 0x7F) ? QChar(chunk[i]) : QChar('?');
                reason = QCoreApplication::translate(
                             "CAudioReader",
                             "its header is damaged (the %1 chunk claims %2 bytes, and %3 follow "
                             "it)")
                             .arg(id)
                             .arg(length)
                             .arg(left);
                break;
            }
            // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
            at += 8 + qint64(length) + (length & 1);
        }
    }
    device.seek(base);
    return reason;
}

// libsndfile's texts are terse; these say what the user can do about it.
QString open_error_text(int code, const char* text)
{
    switch (code)
    {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return QCoreApplication::translate(
            "CAudioReader", "it is not an audio file Kestrova can read (WAV, AIFF, FLAC, Ogg "
                            "Vorbis or MP3)");
    case SF_ERR_MALFORMED_FILE:
        return QCoreApplication::translate("CAudioReader", "its header is damaged (%1)")
            .arg(QString::fromUtf8(text));
    case SF_ERR_UNSUPPORTED_ENCODING:
        return QCoreApplication::translate(
                   "CAudioReader", "its audio is stored in an encoding Kestrova cannot read (%1)")
            .arg(QString::fromUtf8(text));
    default:
        return QString::fromUtf8(text);
    }
}
} // namespace

CAudioReader::~CAudioReader()
{
    close();
}

// Clearing the pointer lets open(), fail() and the destructor all call this without closing a
// handle twice.
void CAudioReader::close()
{
    if (m_pFile)
        sf_close(m_pFile);
    m_pFile = nullptr;
}

bool CAudioReader::fail(const QString& reason)
{
    close();
    // The message adds its own full stop, so those ending the reason are dropped.
    QString text = reason.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    m_strError =
        QCoreApplication::translate("CAudioReader", "The file '%1' cannot be imported: %2.")
            .arg(m_strName, text);
    return false;
}

bool CAudioReader::open(QIODevice& device, const QString& name)
{
    close();
    m_strName = name;
    m_strError.clear();
    m_nChannels = 0;
    m_nRate = 0;
    m_nFrames = 0;
    m_nFormat = 0;
    // Both the chunk walk and libsndfile seek, which a sequential device cannot do.
    if (!device.isOpen() || device.isSequential())
        return fail(
            QCoreApplication::translate("CAudioReader", "it cannot be read from its start again"));
    m_sDevice = {&device, device.pos()};
    const QString overrun = riff_overrun(device, m_sDevice.base);
    if (!overrun.isEmpty())
        return fail(overrun);

    SF_INFO info{};
    m_pFile = sf_open_virtual(sndfile_device_io(false), SFM_READ, &info, &m_sDevice);
    if (!m_pFile)
    {
        // A failed open leaves no handle, so its error is asked for with a null one, before
        // another call can replace it.
        const int code = sf_error(nullptr);
        return fail(device.size() - m_sDevice.base == 0
                        ? QCoreApplication::translate("CAudioReader", "it is empty")
                        : open_error_text(code, sf_error_number(code)));
    }
    m_nFormat = info.format;
    if (info.channels < 1 || info.channels > kMaxChannels)
        return fail(
            QCoreApplication::translate("CAudioReader", "it has %1 channels; up to %2 can be read")
                .arg(info.channels)
                .arg(kMaxChannels));
    // Compared as int, so a negative rate falls below the lower limit instead of turning into a
    // huge unsigned one.
    if (info.samplerate < int(kMinRate) || info.samplerate > int(kMaxRate))
        return fail(QCoreApplication::translate(
                        "CAudioReader", "its sample rate of %1 Hz lies outside %2 Hz to %3 Hz")
                        .arg(info.samplerate)
                        .arg(kMinRate)
                        .arg(kMaxRate));
    m_nChannels = info.channels;
    m_nRate = quint32(info.samplerate);

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || info.frames < 0 ||
        info.frames == SF_COUNT_MAX)
    {
        // Counted by decoding: a header's count may be an estimate.
        std::vector<float> scratch(size_t(4096) * size_t(m_nChannels));
        quint64 n = 0;
        for (;;)
        {
            // sf_readf_float counts frames, not samples: with 2 channels, 4096 frames fill 8192
            // floats.
            const sf_count_t got = sf_readf_float(m_pFile, scratch.data(), 4096);
            if (got <= 0)
                break;
            n += quint64(got);
        }
        // The loop stops at the end of the file and on a decoding error alike; the error state
        // tells them apart.
        if (sf_error(m_pFile) != SF_ERR_NO_ERROR)
            return fail(QString::fromUtf8(sf_strerror(m_pFile)));
        m_nFrames = n;
        if (!rewind())
            return fail(QCoreApplication::translate("CAudioReader",
                                                    "it cannot be read from its start again"));
    }
    else
    {
        m_nFrames = quint64(info.frames);
    }
    // Integer sources are scaled by powers of two only, so no sample moves.
    sf_command(m_pFile, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return true;
}

// Zero means the samples are not stored as integer PCM of these widths, such as float or
// compressed audio.
int CAudioReader::pcm_bits() const
{
    switch (m_nFormat & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

// dst must hold n frames times the channel count. Returns the frames read, 0 at the end and -1 on
// failure; a short read is no error.
qint64 CAudioReader::read(float* dst, qint64 n)
{
    if (!m_pFile)
        return -1;
    const sf_count_t got = sf_readf_float(m_pFile, dst, n);
    if (got < 0 || (got == 0 && sf_error(m_pFile) != SF_ERR_NO_ERROR))
        return -1;
    return got;
}

// Samples come scaled to the full 32 bits, so a 16-bit value of 1 arrives as 65536.
qint64 CAudioReader::read_int(qint32* dst, qint64 n)
{
    if (!m_pFile)
        return -1;
    const sf_count_t got = sf_readf_int(m_pFile, dst, n);
    if (got < 0 || (got == 0 && sf_error(m_pFile) != SF_ERR_NO_ERROR))
        return -1;
    return got;
}

bool CAudioReader::rewind()
{
    return m_pFile && sf_seek(m_pFile, 0, SEEK_SET) == 0;
}

// The outputs are written on success only; beats is 0 when the file gives a tempo but no beat
// count.
bool CAudioReader::loop_info(double& bpm, int& beats) const
{
    if (m_pFile == nullptr)
        return false;
    SF_LOOP_INFO info;
    std::memset(&info, 0, sizeof info);
    if (sf_command(m_pFile, SFC_GET_LOOP_INFO, &info, int(sizeof info)) != SF_TRUE ||
        info.loop_mode == SF_LOOP_NONE || !std::isfinite(info.bpm) || info.bpm <= 0)
        return false;
    bpm = info.bpm;
    beats = info.num_beats > 0 ? info.num_beats : 0;
    return true;
}
