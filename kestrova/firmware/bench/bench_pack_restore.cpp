// Restoring block images from a pack file: read, descramble, inflate.
// Prints the full restore rate beside the rate of inflating alone from
// memory, so the cost of the file reads and the descrambling shows.
#include "firmware/CPackFile.h"
#include "tools/packtool/CPackBuilder.h"
#include "util/CPrompt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Firmware-like bytes: runs of code-ish noise between padding and tables,
// compressing to roughly half.
QByteArray firmware_like(int size, unsigned seed)
{
    QByteArray bytes(size, '\0');
    unsigned x = seed;
    for (int i = 0; i < size; ++i)
    {
        // The state steps on every byte, also in the phases that don't use it, and wraps modulo
        // 2^32, so one seed gives the same bytes on each run.
        x = x * 1103515245u + 12345u;
        // Phases are 64 bytes long and repeat every 256: bytes 0-63 are 0xFF, 64-127 count from 0
        // to 0x3F, and 128-255 are noise. Byte 200, for example, has 200 >> 6 = 3, so it is noise.
        const int phase = (i >> 6) & 3;
        bytes[i] = phase == 0 ? char(0xFF) : phase == 1 ? char(i & 0x3F) : char(x >> 16);
    }
    return bytes;
}
} // namespace

// Figures are printed at the end, once each block of each round has matched its image in both
// passes; a failure before that returns 1 without any figure.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int kBlocks = 4;
    const int kBlockSize = 4 << 20;
    const int kRounds = 5;

    CPackBuilder builder("10002");
    std::vector<QByteArray> images;
    for (int i = 0; i < kBlocks; ++i)
    {
        // Each block gets its own seed, so a restore that returned another block's image would
        // fail the comparison below.
        images.push_back(firmware_like(kBlockSize, unsigned(i + 1)));
        builder.add_block("[FLASH 1]\nTYPE=1\nStart Address=0\nEnd Address=0x1000000\n"
                          "Sector Size=0x20000\n",
                          images.back());
    }
    const QString path = dir.filePath("bench.dat");
    QString error;
    if (!builder.write(path, error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    CPackFile pack;
    if (!pack.open(path))
    {
        std::fprintf(stderr, "%s\n", qPrintable(pack.m_strError));
        return 1;
    }
    // Each image is checked whole (outside the timing): a figure over a
    // restore that went wrong would only flatter.
    double restored = 0;
    double restoreNs = 0;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round)
        for (unsigned i = 0; i < pack.data_number(); ++i)
        {
            unsigned size = 0;
            // The clock restarts for each block and is read right after the call, which keeps the
            // memcmp below out of the sum.
            timer.start();
            const unsigned char* data = pack.get_file_data(i, size);
            restoreNs += double(timer.nsecsElapsed());
            // The size is compared before memcmp, so the comparison cannot run past the end of
            // images[i]. The index relies on the pack keeping the order of the add_block calls.
            if (!data || size != unsigned(kBlockSize) ||
                std::memcmp(data, images[i].constData(), size) != 0)
            {
                std::fprintf(stderr, "restore of block %u failed: %s\n", i + 1,
                             qPrintable(pack.m_strError));
                return 1;
            }
            restored += size;
        }
    const double fullSeconds = restoreNs / 1e9;

    // The same streams inflated straight from memory.
    const QByteArray file = [&]
    {
        // A failed open gives an empty array as well, so the single check below covers both an
        // unreadable and an empty file.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    if (file.isEmpty())
    {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    // The 100 spare bytes let a stream that is slightly too long inflate and then show up as a
    // wrong length, not as a zlib buffer error.
    std::vector<unsigned char> out(size_t(kBlockSize) + 100);
    double inflated = 0;
    timer.restart();
    for (int round = 0; round < kRounds; ++round)
        for (unsigned i = 0; i < pack.data_number(); ++i)
        {
            const SDataHead* head = pack.data_head(i);
            // The descrambling works in place on this block's own copy; file must stay as stored,
            // because the next round reads the same bytes again.
            QByteArray stored = file.mid(int(head->image_offset()), int(head->stored_length()));
            PackFormat::scramble(reinterpret_cast<unsigned char*>(stored.data()),
                                 uint64_t(stored.size()));
            // uncompress takes the buffer's capacity in length and overwrites it with the inflated
            // size, so it has to be set anew for each call.
            uLongf length = uLongf(out.size());
            // Started after the copy and the descrambling, so inflating alone is timed.
            timer.start();
            const int result =
                uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(stored.constData()),
                           uLong(stored.size()));
            inflated += double(timer.nsecsElapsed());
            if (result != Z_OK || length != uLongf(kBlockSize) ||
                std::memcmp(out.data(), images[i].constData(), length) != 0)
            {
                std::fprintf(stderr, "inflating block %u failed (zlib %d)\n", i + 1, result);
                return 1;
            }
        }
    const double inflateSeconds = inflated / 1e9;
    // 4 blocks x 4194304 bytes x 5 rounds / 1e6 = 83.9 MB, the same amount that restored adds up
    // to in the first pass.
    const double megabytes = double(kBlocks) * kBlockSize * kRounds / 1e6;

    std::printf("pack_restore_MBps = %.1f MB/s\n", restored / 1e6 / fullSeconds);
    std::printf("pack_restore_inflate_only_MBps = %.1f MB/s\n", megabytes / inflateSeconds);
    // The whole pack file, headers included, is set against one round of unpacked images; 0.50
    // would mean the pack is half their size.
    std::printf("pack_restore_compressed_ratio = %.2f\n",
                double(QFile(path).size()) / (double(kBlocks) * kBlockSize));
    return 0;
}
