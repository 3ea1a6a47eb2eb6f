/*
 * Fills a PCM format record, deriving frame size and byte rate from the arguments.
 */
#include "audio/WaveFormat.h"

namespace TUVO
{
void get_wave_format_ex(quint32 channels, quint32 samplesPerSec, quint32 bitsPerSample,
                        SWaveFormatex& format)
{
    format.wFormatTag = WAVE_FORMAT_PCM_TAG;
    format.nChannels = static_cast<quint16>(channels);
    format.nSamplesPerSec = samplesPerSec;
    format.wBitsPerSample = static_cast<quint16>(bitsPerSample);
    // Bits to bytes: 2 channels of 24 bits give 48 >> 3 = 6. The byte rate below needs this first.
    format.nBlockAlign = static_cast<quint16>(static_cast<quint16>(channels * bitsPerSample) >> 3);
    format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSec;
    format.cbSize = 18;
}
} // namespace TUVO
