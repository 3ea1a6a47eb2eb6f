// One PCM clip in memory with its WAVE format record: reads audio files
// and writes RIFF WAVE files, and converts the clip in place to 24 bits at
// another rate (CSongConvert::convert: 32-bit float, no dither, exact
// length, the clip resampled as a loop).
//
// Ownership: the clip owns its sample array; copies are deep.
// Thread: any, one clip per thread; user messages go through
// TUVO::AfxMessageBox (GUI thread).
// Failure: Load/Save return false after a message and leave the clip as it
// was; Resample/ResampleLiner return false with the reason in
// GetLastError() and leave the clip as it was.
#pragma once

#include "audio/CWaveBuffer.h"
#include "audio/WaveFormat.h"

#include <QString>

#include <memory>

class QFile;
class QIODevice;

// Euclid with signed remainder; the last non-zero divisor.
int gcd(int a, int b);

class CWave
{
public:
    CWave();
    CWave(const CWave& other) = default;
    CWave& operator=(const CWave& other) = default;
    virtual ~CWave() = default;

    // Format of channels/rate/bits (integer PCM, cbSize 18); empties the clip.
    void BuildFormat(quint16 channels, quint32 samplesPerSec, quint16 bitsPerSample);

    // copy false: adopts p (array new), copy true: copies frames into the
    // existing array (CWaveBuffer::CopyBuffer). Frame size is nBlockAlign.
    void SetBuffer(unsigned char* p, quint32 numSamples, bool copy);

    unsigned char* GetBuffer() const { return m_buffer.GetBuffer(); }
    quint32 GetNumSamples() const { return m_buffer.GetNumSamples(); }
    quint32 GetBufferLength() const { return m_buffer.GetNumSamples() * m_format.nBlockAlign; }
    const SWaveFormatex& GetFormat() const { return m_format; }
    // The sample kind an extensible header names in its sub-format
    // (WAVE_FORMAT_PCM_TAG or WAVE_FORMAT_FLOAT_TAG, or another code); 0
    // when the format is not extensible or its chunk ends before it. The
    // record keeps only the first 18 bytes, so this is held beside it.
    quint16 GetSubFormat() const { return m_nSubFormat; }
    const QString& GetLastError() const { return m_strLastError; }

    bool Load(const QString& path);
    // Reads a WAV stream from the file's current position; true only when
    // samples were loaded.
    bool Load(QFile& file);
    // Load from any device (a QBuffer serves); name labels the message.
    bool Load(QIODevice& device, const QString& name);
    // The reader itself, without a message box: false with the message in
    // error and the clip unchanged. WAV files of the plain layout (format
    // chunk first, data chunk next) are read as they stand, format record
    // included; every other file goes through libsndfile (CAudioReader):
    // integer PCM of 16, 24 or 32 bits keeps its depth (8 bits becomes 16),
    // float and compressed audio becomes 32-bit float.
    bool Read(QIODevice& device, const QString& name, QString& error);
    // Writes the format chunk (the 18-byte record as held) and the data
    // chunk, followed by a zero pad byte when its size is odd.
    bool Save(const QString& path);
    bool Save(QFile& file);

    // Converts in place to channels (1 or 2), rate, 24 bits. True when done
    // or nothing needed doing (empty clip, format already equal); false when
    // the source cannot be read correctly or the conversion failed (the clip
    // is then unchanged).
    bool Resample(quint16 channels, quint32 samplesPerSec);
    // Converts one channel and writes it as target samples into interleaved
    // frames from dst on; returns the pointer past the last frame written
    // (dst when nothing was written). dst must have room for the output.
    unsigned char* ResampleChannel(bool firstChannel, const SWaveFormatex& target,
                                   unsigned char* dst);

    // Integer linear interpolator: first channel only, 24-bit style output.
    bool ResampleLiner(quint32 channels, quint32 samplesPerSec, quint32 bitsPerSample);
    bool ResampleLinerAs48000MonoWav() { return ResampleLiner(1, 48000, 24); }
    bool ResampleLinerAs46875MonoWav() { return ResampleLiner(1, 46875, 24); }

    // Declared data sizes above this are refused rather than allocated.
    static const quint32 kMaxDataBytes = 0x80000000u;

private:
    // The plain layout; nullptr on success, else the message's format.
    const char* read_plain(QIODevice& device);
    bool read_other(QIODevice& device, const QString& name, QString& error);
    CWaveBuffer m_buffer;
    SWaveFormatex m_format;
    quint16 m_nSubFormat = 0;
    QString m_strLastError;
};
