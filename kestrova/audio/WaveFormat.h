// The 18-byte WAVE format record, kept packed and little-endian exactly as
// it stands in a file, because it is compared byte for byte and written
// with one write. get_wave_format_ex builds the records this system writes.
#pragma once

#include <QtGlobal>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "WAV records are stored in host order");

#pragma pack(push, 1)
struct SWaveFormatex
{
    quint16 wFormatTag; // 1 integer PCM, 3 IEEE float, 0xFFFE extensible
    quint16 nChannels;
    quint32 nSamplesPerSec;
    quint32 nAvgBytesPerSec; // nBlockAlign * nSamplesPerSec
    quint16 nBlockAlign;     // bytes per frame
    quint16 wBitsPerSample;  // bits of one channel's sample
    quint16 cbSize;          // 18 in records built here
};
#pragma pack(pop)

static_assert(sizeof(SWaveFormatex) == 18, "SWaveFormatex must be 18 bytes");

enum
{
    WAVE_FORMAT_PCM_TAG = 1,
    WAVE_FORMAT_FLOAT_TAG = 3,
    WAVE_FORMAT_EXTENSIBLE_TAG = 0xFFFE
};

namespace TUVO
{
// Integer PCM record for channels, rate and bits; cbSize is 18.
void get_wave_format_ex(quint32 channels, quint32 samplesPerSec, quint32 bitsPerSample,
                        SWaveFormatex& format);
} // namespace TUVO
