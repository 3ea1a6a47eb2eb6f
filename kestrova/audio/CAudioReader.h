// Reads audio files of every kind a musician brings (WAV with any chunk
// layout or sample format, AIFF/AIFC, FLAC, Ogg Vorbis, MP3) through
// libsndfile, from a QIODevice (libsndfile's virtual I/O), so a QBuffer
// serves as well as a file. Frames come out in pieces as 32-bit float,
// interleaved with all the file's channels; nothing holds the whole clip.
//
// Bounds: the rate must lie within kMinRate..kMaxRate and the channels
// within 1..kMaxChannels; the frame count is the one libsndfile derives,
// which never exceeds what the file holds for uncompressed formats (a
// declared size beyond the end is cut to the end). MP3 frame counts are
// taken by decoding once, because the header's count may be an estimate.
//
// Ownership: the reader does not own the device, which must stay open and
// unread by others while the reader lives. Thread: any, one reader per
// thread. Failure: open() returns false with the reason in error().
#pragma once

#include "audio/SndfileDevice.h"

#include <QString>
#include <QtGlobal>

class QIODevice;
struct sf_private_tag;

class CAudioReader
{
public:
    static const quint32 kMinRate = 1000;
    static const quint32 kMaxRate = 768000;
    static const int kMaxChannels = 8;

    CAudioReader() = default;
    ~CAudioReader();
    CAudioReader(const CAudioReader&) = delete;
    CAudioReader& operator=(const CAudioReader&) = delete;

    // Opens the audio that starts at the device's current position. name
    // only labels messages.
    bool open(QIODevice& device, const QString& name);
    void close();

    int channels() const { return m_nChannels; }
    quint32 sample_rate() const { return m_nRate; }
    quint64 frames() const { return m_nFrames; }
    // libsndfile's format code (SF_FORMAT_*), major and sub-type.
    int format() const { return m_nFormat; }
    // Bits of an integer PCM source (8, 16, 24 or 32); 0 for float and
    // compressed sources.
    int pcm_bits() const;
    const QString& error() const { return m_strError; }

    // Reads up to n frames (n × channels() floats, full scale ±1.0); returns
    // the frames read, 0 at the end, -1 on a read error.
    qint64 read(float* dst, qint64 n);
    // Reads up to n frames as 32-bit integers, left-justified (a 24-bit
    // sample s reads as s << 8); same results as read().
    qint64 read_int(qint32* dst, qint64 n);
    // Back to the first frame.
    bool rewind();
    // The loop tempo and beats a file's tags declare, where libsndfile
    // exposes them (an AIFF loop's chunk, a WAV `acid` chunk); beats is 0
    // when not given. False when the file declares none. Not bounded here.
    bool loop_info(double& bpm, int& beats) const;

    // Internal: the virtual I/O state.
    using SDevice = SSndfileDevice;

private:
    bool fail(const QString& reason);

    SDevice m_sDevice{nullptr, 0};
    sf_private_tag* m_pFile = nullptr;
    int m_nChannels = 0;
    quint32 m_nRate = 0;
    quint64 m_nFrames = 0;
    int m_nFormat = 0;
    QString m_strName;
    QString m_strError;
};
