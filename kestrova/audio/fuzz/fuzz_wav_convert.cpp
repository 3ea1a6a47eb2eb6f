// The conversion roads, on short clips: audio as a musician brings it, and
// the pedal's song bytes on the way out. The first input byte picks the
// road (bit 7: stereo pedal), the rest is the file:
//   0: the import road (any file libsndfile reads, converted to the pedal's
//      format and fitted to whole store frames);
//   1: the clip road (CWave reads a WAV, then converts it in memory);
//   2: the export road (the bytes as a pedal's 24-bit song, to a 48 kHz WAV).
// Results are kept short (kMaxBytes, kMaxClipFrames) so every input costs
// little: a few bytes at a low rate would otherwise resample into seconds
// of audio. The readers alone are fuzzed by fuzz_wav_read.
#include "FuzzHarness.h"
#include "WavSeed.h"

#include "audio/CSongConvert.h"
#include "audio/CWave.h"

#include <QBuffer>

namespace
{
// PULSE TRACK (mono) and ORBIT DUO (stereo): rate and store frame size.
const SSongFormat kMono = {1, 46875, 192};
const SSongFormat kStereo = {2, 46875, 372};
// About a third of a second of stereo; a longer import is refused before
// it is converted.
const quint64 kMaxBytes = 48u << 10;
// The clip road converts only clips that give at most this many frames.
const quint64 kMaxClipFrames = 16384;

using WavSeed::wav;
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    std::string song(1, '\x02');
    for (int i = 0; i < 3 * 500; ++i)
        song += char((i * 11) & 0xFF);
    return {
        {"import_mono16_48k.wav", std::string(1, '\0') + wav(1, 1, 48000, 16, 500)},
        {"import_stereo24_44k_to_stereo.wav", std::string(1, '\x80') + wav(1, 2, 44100, 24, 400)},
        {"import_float_list_chunk.wav", std::string(1, '\0') + wav(3, 2, 96000, 32, 300, true)},
        {"import_8bit_8k.wav", std::string(1, '\0') + wav(1, 1, 8000, 8, 300)},
        {"clip_mono16.wav", std::string(1, '\x01') + wav(1, 1, 22050, 16, 300)},
        {"clip_stereo32.wav", std::string(1, '\x81') + wav(1, 2, 48000, 32, 200)},
        {"export_mono_song", song},
        {"not_audio", std::string(1, '\0') + "ID3 nothing here"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Threads cost more than such short clips take to convert.
    static const bool oneThread = (CSongConvert::set_threads(1), true);
    (void)oneThread;
    const SSongFormat& format = (data[0] & 0x80) ? kStereo : kMono;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QString error;
    switch (data[0] & 0x03)
    {
    case 0:
    {
        CWave song;
        if (CSongConvert::import_audio(device, "fuzz.wav", format, kMaxBytes, song, error))
        {
            FUZZ_CHECK(song.GetFormat().nChannels == format.channels);
            FUZZ_CHECK(song.GetBufferLength() <= kMaxBytes);
            FUZZ_CHECK(song.GetBufferLength() % format.frame_size == 0);
        }
        else
            FUZZ_CHECK(!error.isEmpty() && song.GetBufferLength() == 0);
        break;
    }
    case 1:
    {
        CWave clip;
        if (!clip.Read(device, "fuzz.wav", error))
            break;
        const quint32 rate = clip.GetFormat().nSamplesPerSec;
        if (rate == 0 || CSongConvert::converted_frames(clip.GetNumSamples(), rate,
                                                        format.sample_rate) > kMaxClipFrames)
            break;
        if (CSongConvert::convert(clip, format.channels, format.sample_rate, error))
        {
            FUZZ_CHECK(clip.GetFormat().wBitsPerSample == 24 || clip.GetNumSamples() == 0);
        }
        break;
    }
    default:
    {
        QByteArray out;
        QBuffer file(&out);
        file.open(QIODevice::WriteOnly);
        if (CSongConvert::export_song(data + 1, size - 1, format, file, error))
            FUZZ_CHECK(quint64(out.size()) == CSongConvert::export_size(size - 1, format));
        break;
    }
    }
    return 0;
}
