// The conversion road of a song, shared by the window and the command-line
// tool: an audio file to the pedal's sample format (import), and the
// pedal's samples to a 48 kHz 24-bit WAV file (export). No widgets here.
//
//   CSongConvert::import_audio(device, name, target, maxBytes, song, error, progress)
//       reads any file CAudioReader reads and leaves in song a clip of
//       24-bit little-endian frames with target.channels at
//       target.sample_rate (its format record built as get_wave_format_ex
//       builds it), fitted to whole store frames of target.frame_size bytes.
//   CSongConvert::export_song(bytes, length, source, device, error, progress)
//       writes a WAV file (format chunk of 18 bytes, a pad byte after an
//       odd-sized data chunk, as CWave::Save writes)
//       of the song at kExportRate, 24 bits, source.channels.
//   CSongConvert::convert(wave, channels, rate, error)
//       converts a clip in memory (what CWave::Resample does).
//
// A song is a loop: it is resampled as one, the filter seeing its end
// followed by its start, so the seam is as clean as the rest, and a
// conversion of N frames gives exactly round(N × out rate ÷ in rate)
// frames (an import fitted to whole store frames: the nearest whole number
// of frames, at least one, within half a frame of that; the rate changes by
// far less than 0.01 %). The resampler (soxr, high quality) works in 32-bit
// float; the result is rounded to 24 bits without dither, so the same input
// gives the same bytes every time.
//
// Channels: a mono pedal takes the first (left) channel of a file with more
// channels; a stereo pedal takes channels 1 and 2 of a file with more, and
// both sides get the identical samples of a mono file.
//
// Thread: any; the functions share nothing, so the window runs them on a
// worker thread. A conversion may run its stages on threads of its own
// (set_threads), all joined before it returns; the input device or clip is
// then read on one of them. progress(done, total) is called on the calling
// thread, at most every few thousand frames, with done rising to total.
// Failure: false with a message in error that names the file and the
// reason; the output clip is then empty, and an export may have written
// part of the device.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class CWave;
class QIODevice;
struct SShapingOptions;
struct SShapingReport;

// The sample format of a pedal's songs.
struct SSongFormat
{
    quint16 channels;    // 1 or 2
    quint32 sample_rate; // Hz
    quint32 frame_size;  // bytes of one store frame; 0: no fitting
};

class CSongConvert
{
public:
    using Progress = std::function<void(quint64 done, quint64 total)>;

    // The rate of every exported WAV file.
    static const quint32 kExportRate = 48000;

    // maxBytes: the largest song the slot holds (0: no limit); a longer
    // result is refused before anything is converted, with a message that
    // gives both lengths in minutes and seconds.
    //
    // shaping (null or all off: none) is applied by CSongShaper to the float
    // frames at the target rate, before the rounding to 24 bits. A shaped
    // import is resampled at the exact rate ratio, and the shaper fits the
    // loop to whole store frames by cutting or padding its end; a file
    // longer than the slot is still refused unless a tempo fixes the length.
    // report, when given, receives what the shaping did.
    static bool import_audio(QIODevice& device, const QString& name, const SSongFormat& target,
                             quint64 maxBytes, CWave& song, QString& error,
                             const Progress& progress = Progress(),
                             const SShapingOptions* shaping = nullptr,
                             SShapingReport* report = nullptr);
    // Opens path and calls import_audio.
    static bool import_file(const QString& path, const SSongFormat& target, quint64 maxBytes,
                            CWave& song, QString& error, const Progress& progress = Progress(),
                            const SShapingOptions* shaping = nullptr,
                            SShapingReport* report = nullptr);

    // song: length bytes of 24-bit frames in source's channels and rate
    // (a trailing partial frame is ignored). Writes from the device's
    // current position, which must allow seeking (a file or a QBuffer).
    static bool export_song(const unsigned char* song, quint64 length, const SSongFormat& source,
                            QIODevice& device, QString& error,
                            const Progress& progress = Progress());
    // Bytes export_song writes for a song of length bytes.
    static quint64 export_size(quint64 length, const SSongFormat& source);

    // Converts a clip in memory to channels (1 or 2) at rate, 24 bits, as a
    // loop of round(N × rate ÷ source rate) frames. Reads integer PCM of 8
    // to 32 bits, 32/64-bit float, the extensible header of either (by its
    // sub-format), and one without a sub-format up to 24 bits.
    static bool convert(CWave& wave, quint16 channels, quint32 rate, QString& error,
                        const Progress& progress = Progress());

    // Threads a conversion may use: 1 runs every stage on the calling
    // thread; 2 or more run the reading, each channel's resampling and the
    // writing side by side (a clip of a few seconds or more); 0, the
    // default, takes 2 or more where the processor has more than one core.
    // The bytes are the same whatever the number.
    static void set_threads(unsigned threads);

    // Frames of a conversion of frames at inRate to outRate: the nearest
    // whole number, or with frameSamples > 0 the nearest multiple of it
    // (at least one multiple for a non-empty clip).
    static quint64 converted_frames(quint64 frames, quint32 inRate, quint32 outRate,
                                    quint32 frameSamples = 0);
};
