// A loop file's declared tempo: the RIFF chunk walk that finds the `acid`
// chunk, over bytes as a file brings them, and the chunk's body read on its
// own. A tempo found lies within the shaping's bounds, and the walk leaves
// the device where it found it.
#include "FuzzHarness.h"
#include "WavSeed.h"

#include "audio/CSongShaper.h"
#include "audio/DeclaredTempo.h"

#include <QBuffer>

#include <cstring>

namespace
{
std::string acid(float bpm, unsigned beats, unsigned flags)
{
    std::string body;
    WavSeed::put32(body, flags);
    WavSeed::put16(body, 60);
    WavSeed::put16(body, 0x8000);
    WavSeed::put32(body, 0);
    WavSeed::put32(body, beats);
    WavSeed::put16(body, 4);
    WavSeed::put16(body, 4);
    unsigned bits = 0;
    std::memcpy(&bits, &bpm, sizeof bits);
    WavSeed::put32(body, bits);
    std::string chunk = "acid";
    WavSeed::put32(chunk, unsigned(body.size()));
    return chunk + body;
}

// A WAV with the acid chunk appended after its data, its RIFF size mended.
std::string with_acid(std::string file, const std::string& chunk)
{
    file += chunk;
    std::string size;
    WavSeed::put32(size, unsigned(file.size() - 8));
    return file.replace(4, 4, size);
}

void check(const SDeclaredTempo& t)
{
    FUZZ_CHECK(t.bpm >= SShapingOptions::kMinBpm && t.bpm <= SShapingOptions::kMaxBpm);
    FUZZ_CHECK(t.beats >= 0 && t.beats <= DeclaredTempo::kMaxBeats);
    FUZZ_CHECK(t.meter >= 0 && t.meter <= SShapingOptions::kMaxBeats);
}
} // namespace

std::vector<SFuzzSeed> fuzz_seeds()
{
    const std::string plain = WavSeed::wav(1, 2, 44100, 16, 300, true);
    return {
        {"acid_after_data.wav", with_acid(plain, acid(117.5f, 16, 0))},
        {"one_shot.wav", with_acid(plain, acid(120.0f, 8, 1))},
        {"no_acid.wav", plain},
        {"acid_body", acid(96.0f, 8, 0).substr(8)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SDeclaredTempo t;
    if (DeclaredTempo::parse_acid_chunk(data, qint64(size), t))
        check(t);

    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    SDeclaredTempo walked;
    if (DeclaredTempo::read_acid_tempo(device, walked))
        check(walked);
    FUZZ_CHECK(device.pos() == 0);
    return 0;
}
