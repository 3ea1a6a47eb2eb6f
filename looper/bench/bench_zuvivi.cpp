// Conversion throughput for a 10-minute mono song with the transfer's block handling:
// stream to WAV (export) and WAV to stream (import), in memory; then the same through the
// whole transfer against the virtual pedal and a real file. Best of three runs each.
#include "audio/CSongConverter.h"
#include "audio/WaveHeader.h"
#include "device/CMassStorageDevice.h"
#include "device/LooperModels.h"
#include "transfer/CSongTransfer.h"
#include "transfer/TransferPlan.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
constexpr size_t SONG_SECONDS = 600;

// Runs the work three times and keeps the highest rate, since other load on the machine can only
// slow a run down. A megabyte is 1e6 bytes here: 84000000 bytes in 0.5 s give 168.
double best_mbps(size_t bytes, const std::function<void()>& run)
{
    double best = 0;
    for (int i = 0; i < 3; ++i)
    {
        QElapsedTimer timer;
        timer.start();
        run();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        best = std::max(best, double(bytes) / 1e6 / seconds);
    }
    return best;
}

// A sine with a peak of 3000000, which fits a signed 24-bit sample (at most 8388607). One period
// is about 628 samples.
std::vector<int32_t> song_samples(size_t n)
{
    std::vector<int32_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = int32_t(3000000.0 * std::sin(double(i) * 0.01));
    return samples;
}

// The timed runs hand no result to best_mbps, so a failed transfer shows only as this listener's
// line on stderr.
struct SQuiet : CTransferListener
{
    void progress(int) override {}
    // Only a failure is worth a line; the completion notices are expected.
    void message(const QString& text) override
    {
        if (!text.endsWith("Complete"))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void buttons(bool) override {}
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The stream has 46875 samples per second and the WAV input further down 48000, so the same
    // 600 s are 28125000 samples here and 28800000 there.
    const std::vector<uint8_t> stream =
        CVirtualMassStoragePedal::make_stream(1, song_samples(SONG_SECONDS * 46875));
    // The last block is transferred in whole pages, and the converter may read to a page's end
    // beyond the song's last byte. The added zeros keep such a read inside the buffer.
    std::vector<uint8_t> padded = stream;
    padded.resize(stream.size() + LOOPER_SONG_BLOCK, 0);

    // Export: the pedal's blocks as the transfer plans them, appended to one WAV buffer.
    std::vector<uint8_t> wavData(CSongConverter::output_capacity(stream.size()));
    size_t wavBytes = 0;
    const double exportMBps =
        best_mbps(stream.size(),
                  [&]
                  {
                      CSongConverter converter;
                      converter.set_export(false);
                      size_t at = 0;
                      // The three runs share one output buffer. Without this reset the second run
                      // would write behind the first one's output.
                      wavBytes = 0;
                      for (const SExportBlock& b : plan_export(uint32_t(stream.size()), 2048))
                      {
                          wavBytes +=
                              converter.ConvertFromPedal(padded.data() + at, b.convertBytes,
                                                         wavData.data() + wavBytes, b.position);
                          // The input moves on by the bytes transferred, while the output is
                          // packed by the bytes written.
                          at += b.transferBytes;
                      }
                  });

    // Import: 48000 Hz 24-bit rounds into a 1 MiB buffer, whole 65536-byte blocks sent on.
    const std::vector<int32_t> input = song_samples(SONG_SECONDS * 48000);
    std::vector<uint8_t> wav(input.size() * 3);
    // The low three bytes of a little-endian int32 are the 24-bit sample: -2 is FE FF FF FF and
    // gives FE FF FF. This needs a little-endian host.
    for (size_t i = 0; i < input.size(); ++i)
        std::memcpy(&wav[3 * i], &input[i], 3);
    std::vector<uint8_t> buffer(1024 * 1024);
    std::vector<uint8_t> sent(wav.size() * 2);
    const double importMBps = best_mbps(
        wav.size(),
        [&]
        {
            CSongConverter converter;
            // A mono pedal, 3 bytes per frame (one 24-bit channel), 48000 Hz.
            converter.set_import(false, 3, 48000);
            size_t at = 0, carried = 0, out = 0;
            // A full round of 196608 bytes is 65536 frames of 3 bytes, so it does not split a
            // sample.
            for (const SImportRound& r : plan_import(wav.size(), 196608))
            {
                // carried serves twice: as the place for the new bytes and as the stream position
                // given to the converter. Only whole 65536-byte blocks have left the buffer, so it
                // differs from the full stream position by a multiple of the 2048-byte page.
                const size_t filled = carried + converter.ConvertToPedal(wav.data() + at, r.bytes,
                                                                         buffer.data() + carried,
                                                                         r.position, carried);
                at += r.bytes;
                size_t done = 0;
                for (; filled - done >= LOOPER_SONG_BLOCK;
                     done += LOOPER_SONG_BLOCK, out += LOOPER_SONG_BLOCK)
                    std::memcpy(sent.data() + out, buffer.data() + done, LOOPER_SONG_BLOCK);
                // With 150000 bytes filled, two blocks go out and 18928 bytes wait for the next
                // round.
                carried = filled - done;
                // When no block was complete, done is 0 and source and destination are the same
                // bytes, which memmove allows and memcpy does not.
                std::memmove(buffer.data(), buffer.data() + done, carried);
            }
        });

    std::printf("zuvivi_export_MBps = %.1f MB/s\n", exportMBps);
    std::printf("zuvivi_import_MBps = %.1f MB/s\n", importMBps);

    // The whole transfer: vendor commands to the virtual pedal and a real WAV file.
    QTemporaryDir dir;
    CVirtualMassStoragePedal pedal(0, 9);
    pedal.set_song(stream);
    // The device keeps a reference to the pedal, so the pedal is declared first and destroyed
    // after it.
    CMassStorageDevice device(pedal);
    SQuiet quiet;
    std::atomic<bool> cancel{false};
    CSongTransfer transfer(device, quiet, cancel);
    STransferJob job;
    job.devicePath = CVirtualMassStoragePedal::PEDAL_PATH;
    job.exportPath = dir.path() + "/export.wav";
    job.importPath = dir.path() + "/import.wav";
    {
        // The inner scope destroys the QFile, which flushes and closes it before the import reads
        // the path.
        QFile file(job.importPath);
        file.open(QIODevice::WriteOnly);
        const auto header = make_export_header(1, uint32_t(wav.size()));
        file.write(reinterpret_cast<const char*>(header.data()), qint64(header.size()));
        file.write(reinterpret_cast<const char*>(wav.data()), qint64(wav.size()));
    }
    // Export is timed first, while the pedal still holds the stream set above; the import sends it
    // a different song.
    job.request = WORK_EXPORT;
    const double exportTransfer = best_mbps(stream.size(), [&] { transfer.run(job); });
    job.request = WORK_IMPORT;
    const double importTransfer = best_mbps(wav.size(), [&] { transfer.run(job); });
    std::printf("zuvivi_export_transfer_MBps = %.1f MB/s\n", exportTransfer);
    std::printf("zuvivi_import_transfer_MBps = %.1f MB/s\n", importTransfer);
    std::printf("zuvivi_song_stream_MB = %.1f MB\n", double(stream.size()) / 1e6);
    // The exit code reflects only the in-memory export; a failed transfer does not change it.
    return wavBytes > 0 ? 0 : 1;
}
