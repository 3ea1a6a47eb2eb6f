// Audio files as a musician brings them, read only: libsndfile through
// CAudioReader (every frame, as floats and as integers), then the plain
// reader of CWave, both over the same bytes. What they report must hold
// together; conversion is fuzzed by fuzz_wav_convert.
#include "FuzzHarness.h"
#include "WavSeed.h"

#include "audio/CAudioReader.h"
#include "audio/CWave.h"

#include <QBuffer>

namespace
{
using WavSeed::wav;

// Frames read per call, and the most a run reads of one file: a header may
// claim far more frames than the bytes hold.
const qint64 kChunk = 256;
const quint64 kMaxFrames = 1u << 16;

void read_all(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    CAudioReader reader;
    if (!reader.open(device, "fuzz.wav"))
    {
        FUZZ_CHECK(!reader.error().isEmpty());
        return;
    }
    FUZZ_CHECK(reader.channels() >= 1 && reader.channels() <= CAudioReader::kMaxChannels);
    FUZZ_CHECK(reader.sample_rate() >= CAudioReader::kMinRate &&
               reader.sample_rate() <= CAudioReader::kMaxRate);
    std::vector<float> floats(size_t(kChunk) * size_t(reader.channels()));
    quint64 total = 0;
    for (qint64 n; total < kMaxFrames && (n = reader.read(floats.data(), kChunk)) > 0;)
    {
        FUZZ_CHECK(n <= kChunk);
        total += quint64(n);
    }
    if (!reader.rewind())
        return;
    std::vector<qint32> ints(floats.size());
    quint64 again = 0;
    for (qint64 n; again < kMaxFrames && (n = reader.read_int(ints.data(), kChunk)) > 0;)
    {
        FUZZ_CHECK(n <= kChunk);
        again += quint64(n);
    }
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    return {
        {"mono16_48k.wav", wav(1, 1, 48000, 16, 500)},
        {"stereo24_44k.wav", wav(1, 2, 44100, 24, 400)},
        {"float_list_chunk.wav", wav(3, 2, 96000, 32, 300, true)},
        {"8bit_8k.wav", wav(1, 1, 8000, 8, 300)},
        {"stereo32.wav", wav(1, 2, 48000, 32, 200)},
        {"not_audio", "ID3 nothing here"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    read_all(bytes);

    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    CWave clip;
    QString error;
    if (clip.Read(device, "fuzz.wav", error))
    {
        const SWaveFormatex& f = clip.GetFormat();
        // The plain reader keeps the format record as the file gives it
        // (conversion judges it); only the frame size it divides by is its own.
        FUZZ_CHECK(f.nBlockAlign >= 1);
        FUZZ_CHECK(clip.GetNumSamples() == 0 || clip.GetBuffer() != nullptr);
    }
    else
        FUZZ_CHECK(!error.isEmpty() && clip.GetNumSamples() == 0);
    return 0;
}
