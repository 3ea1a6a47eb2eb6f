// Block-wise linear interpolation between the pedal's song stream (24-bit, 46875 Hz, in
// storage pages) and WAV sample data (48000 Hz out; 44100 or 48000 Hz, 16 or 24 bit in).
// The converter carries its phase and last samples from one block to the next, so a song
// converted block by block is one continuous signal.
//
// Ownership: owns only its scratch buffers. Thread: one transfer at a time, any thread.
// Failures: none; a block without samples gives 0 bytes. The caller's output must hold
// output_capacity(count) bytes, and the stream given to ConvertFromPedal must be readable
// to the end of the page holding byte count - 1 (a sample never crosses a page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum EBlockPosition
{
    BLOCK_MIDDLE = 0,
    BLOCK_FIRST = 1,
    BLOCK_LAST = 2,
    BLOCK_FIRST_AND_LAST = BLOCK_FIRST | BLOCK_LAST
};

class CSongConverter
{
public:
    // Export from a mono (KORVAN, KORVAN_NANO) or stereo (KORVAN_DOUBLE) pedal.
    void set_export(bool stereoPedal);
    // Import into a mono or stereo pedal from WAV data of the given block align (2, 3, 4
    // or 6) and sample rate (44100 or 48000).
    void set_import(bool stereoPedal, uint16_t blockAlign, uint32_t sampleRate);
    void reset();

    // Stream bytes to 24-bit WAV samples; returns the bytes written to out.
    size_t ConvertFromPedal(const uint8_t* stream, size_t count, uint8_t* out,
                            EBlockPosition position);
    // WAV sample bytes to stream bytes written at out, whose first byte lies at streamOffset
    // in the song stream (only its place within a page matters); returns the stream bytes
    // advanced, skipped page-end bytes (written as 0) included.
    size_t ConvertToPedal(const uint8_t* wav, size_t count, uint8_t* out, EBlockPosition position,
                          size_t streamOffset);

    static size_t output_capacity(size_t count) { return 4 * count + 64; }

    int64_t phase() const { return m_nPhase; }
    int64_t previous_left() const { return m_nPreviousLeft; }
    int64_t previous_right() const { return m_nPreviousRight; }

private:
    size_t decode_stream(const uint8_t* stream, size_t count);
    size_t decode_wav(const uint8_t* wav, size_t count);
    void set_before(EBlockPosition position);
    void set_previous(size_t n);

    bool m_bStereo = false;
    uint16_t m_nBlockAlign = 2;
    uint32_t m_nSampleRate = 48000;
    int64_t m_nPhase = 0;
    int64_t m_nPreviousLeft = 0;
    int64_t m_nPreviousRight = 0;
    // x[-1 .. n-1] of the block: [0] holds the previous sample of the last block.
    std::vector<int32_t> m_vecLeft;
    std::vector<int32_t> m_vecRight;
};
