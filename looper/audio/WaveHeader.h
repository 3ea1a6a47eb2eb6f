// The WAV headers the tool reads on import and writes on export. Value functions: any
// thread, no ownership. A refused import header gives false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t IMPORT_HEADER_READ = 46;
constexpr size_t EXPORT_HEADER_SIZE = 44;

struct SWaveHeader
{
    uint32_t riffSize = 0;
    uint32_t formatChunkSize = 0; // 16 or 18
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;

    // Where the sample data starts: 44 or 46.
    size_t data_offset() const { return 28 + formatChunkSize; }
};

// Checks the first bytes of an import file (count of them given); true when accepted.
bool parse_import_header(const uint8_t* bytes, size_t count, SWaveHeader& header);

// The 44-byte header of an exported file: 48000 Hz, 24-bit, channels 1 or 2.
std::array<uint8_t, EXPORT_HEADER_SIZE> make_export_header(int channels, uint32_t dataSize);
