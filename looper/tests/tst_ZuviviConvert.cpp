// The song converter, the WAV headers and the block plans.
#include "WaveFixtures.h"

#include "audio/CSongConverter.h"
#include "audio/WaveHeader.h"
#include "transfer/TransferPlan.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <QtTest>

namespace
{
// Puts three little-endian bytes back into a signed sample. The shift up by 8 brings bit 23 to bit
// 31, so the arithmetic shift down copies the sign: FF FF FF becomes -256 and then -1, where
// joining the bytes alone would give 16777215.
int32_t s24(const uint8_t* p)
{
    return int32_t(uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
}

// Rising samples from -4000000. With the counts and steps used here they stay inside 24 bits and
// below zero: ramp(1000, 3000) ends at -1003000. A change of sign would break the test that wants
// a non-zero last sample.
std::vector<int32_t> ramp(size_t n, int32_t step)
{
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int32_t(i) * step - 4000000;
    return v;
}
} // namespace

// Checks the conversion between the pedal's 46875 Hz stream and WAV data, in both directions, then
// the header and block-plan functions around it. The converter tests pass through the same steps:
// choose a direction with set_export or set_import, size a buffer with output_capacity, convert,
// then compare samples with values worked out by hand. Phase and previous sample live in the
// converter between calls, so the tests that span blocks keep one object throughout. The rest feed
// plain functions from data tables.
class tst_ZuviviConvert : public QObject
{
    Q_OBJECT
private slots:
    void exportOneFullPage();
    void exportStereoOrder();
    void import48kMono16Bit();
    void importSkipsPageEnd_data();
    void importSkipsPageEnd();
    void importStereoPedalFromMono44k();
    void singleSampleBlocks();
    void carriesStateAcrossBlocks();
    void importHeaderAccepted_data();
    void importHeaderAccepted();
    void importHeaderRefused_data();
    void importHeaderRefused();
    void exportHeader();
    void exportPlan_data();
    void exportPlan();
    void importPlan_data();
    void importPlan();
};

// Pins the export arithmetic on a single page. 46875 / 48000 is 125 / 128, so output k lies k *
// 125 steps along the source, with 128 steps to a sample. The quotient picks the pair of samples
// and the remainder is the weight of the later one.
void tst_ZuviviConvert::exportOneFullPage()
{
    const std::vector<int32_t> x = ramp(682, 1000);
    const std::vector<uint8_t> stream = CVirtualMassStoragePedal::make_stream(1, x);
    // 682 samples of 3 bytes fill 2046 of a page's 2048 bytes; a page that ends the stream carries
    // no padding.
    QCOMPARE(stream.size(), size_t(2046));

    CSongConverter converter;
    converter.set_export(false);
    std::vector<uint8_t> out(CSongConverter::output_capacity(stream.size()));
    const size_t bytes =
        converter.ConvertFromPedal(stream.data(), stream.size(), out.data(), BLOCK_FIRST_AND_LAST);
    // Outputs y0 to y697 are expected. The next position is 698 * 125 = 87250 = 681 * 128 + 82,
    // which is where the phase below comes from.
    QCOMPARE(bytes, size_t(698 * 3)); // no tail sample: the final phase is 82
    QCOMPARE(converter.phase(), int64_t(82));
    // The last source sample must remain in the converter, because a following block would
    // interpolate from it.
    QCOMPARE(converter.previous_left(), int64_t(x.back()));
    // The output lags one source sample: the first two outputs are both the first sample.
    QCOMPARE(s24(&out[0]), x[0]);
    QCOMPARE(s24(&out[3]), x[0]);
    // y2: P = 250 - 128 = 122 between x0 and x1.
    QCOMPARE(s24(&out[6]), int32_t((6 * int64_t(x[0]) + 122 * int64_t(x[1])) / 128));
    // y697: 697 * 125 = 680 * 128 + 85.
    QCOMPARE(s24(&out[697 * 3]), int32_t((43 * int64_t(x[679]) + 85 * int64_t(x[680])) / 128));
}

// Left and right are tied together by value, so a swapped channel or a slipped byte shows in the
// output frame where it happens.
void tst_ZuviviConvert::exportStereoOrder()
{
    std::vector<int32_t> frames;
    for (int i = 0; i < 700; ++i) // crosses a 4096-byte page
    {
        frames.push_back(1000 + i);
        frames.push_back(-2000 - i);
    }
    const std::vector<uint8_t> stream = CVirtualMassStoragePedal::make_stream(2, frames);
    // 682 frames of 6 bytes take 4092 of the 4096 bytes, leaving 4 bytes of padding before the
    // other 18 frames. Reading that padding as audio would shift the bytes of those frames.
    QCOMPARE(stream.size(), size_t(4096 + 18 * 6));
    CSongConverter converter;
    converter.set_export(true);
    std::vector<uint8_t> out(CSongConverter::output_capacity(stream.size()));
    const size_t bytes =
        converter.ConvertFromPedal(stream.data(), stream.size(), out.data(), BLOCK_FIRST_AND_LAST);
    QCOMPARE(bytes % 6, size_t(0));
    for (size_t k = 0; k < bytes / 6; ++k)
    {
        const int32_t left = s24(&out[6 * k]);
        const int32_t right = s24(&out[6 * k + 3]);
        // Interpolating between neighbours cannot leave the source range, 1000 to 1000 + 699.
        // Padding taken for a sample would pull values towards zero and out of it.
        QVERIFY2(left >= 1000 && left <= 1699, qPrintable(QString::number(k)));
        // Exact equality depends on division that truncates towards zero. Halfway between the
        // first two frames, left 1000.5 becomes 1000 and right -2000.5 becomes -2000, which is
        // still -1000 - left. Rounding down would give -2001.
        QCOMPARE(right, -1000 - left); // the pair stays together, page skip included
    }
}

// Here the pedal is the slower side: 128 samples at 48000 Hz last as long as 125 at 46875 Hz.
void tst_ZuviviConvert::import48kMono16Bit()
{
    const QByteArray data = WaveFixtures::pcm(ramp(128, 20000), 16);
    CSongConverter converter;
    converter.set_import(false, 2, 48000);
    std::vector<uint8_t> out(CSongConverter::output_capacity(size_t(data.size())));
    const size_t bytes =
        converter.ConvertToPedal(reinterpret_cast<const uint8_t*>(data.data()), size_t(data.size()),
                                 out.data(), BLOCK_FIRST_AND_LAST, 0);
    // 125 outputs of 3 bytes. The next one would lie at 125 * 128 = 16000 = 127 * 125 + 125, a
    // full step past the last sample, hence the phase of 125.
    QCOMPARE(bytes, size_t(375)); // 125 samples, no tail: the final phase is 125
    QCOMPARE(converter.phase(), int64_t(125));
    // A 16-bit sample becomes the upper two bytes of a 24-bit one. -4000000 >> 8 is -15625, and
    // times 256 that is -4000000 again.
    QCOMPARE(s24(&out[0]), int32_t(int16_t((-4000000) >> 8)) * 256);
}

// secondAt is where the second sample should start in the output buffer, counted from the block's
// own start; -1 selects the checks for a block that begins the song.
void tst_ZuviviConvert::importSkipsPageEnd_data()
{
    QTest::addColumn<int>("streamOffset");
    QTest::addColumn<int>("secondAt");
    QTest::newRow("song start: 683rd sample at 2048") << 0 << -1;
    // A sample at 2043 ends at 2045, bytes 2046 and 2047 are padding, and the next sample starts
    // at 2048, which is 5 bytes into this output.
    QTest::newRow("offset at the page's last sample") << 2043 << 5;
    QTest::newRow("offset one page on") << 2048 + 2043 << 5;
    QTest::newRow("offset mid page") << 3 << 3;
}

// The converter has to place padding by the position in the song, not in the buffer, since a block
// may start anywhere in a page. A constant level keeps interpolation out of the picture, so only
// placement can go wrong.
void tst_ZuviviConvert::importSkipsPageEnd()
{
    QFETCH(int, streamOffset);
    QFETCH(int, secondAt);
    const int32_t level = 0x123456;
    const QByteArray data = WaveFixtures::pcm(std::vector<int32_t>(800, level), 24);
    CSongConverter converter;
    converter.set_import(false, 3, 48000);
    // The 0xEE filling shows that the padding zeros are written by the converter and were not
    // there before.
    std::vector<uint8_t> out(CSongConverter::output_capacity(size_t(data.size())), 0xEE);
    const size_t bytes =
        converter.ConvertToPedal(reinterpret_cast<const uint8_t*>(data.data()), size_t(data.size()),
                                 out.data(), BLOCK_FIRST_AND_LAST, size_t(streamOffset));
    if (secondAt < 0)
    {
        QCOMPARE(s24(&out[2043]), level); // the 682nd sample ends the page
        QCOMPARE(out[2046], uint8_t(0));
        QCOMPARE(out[2047], uint8_t(0));
        QCOMPARE(s24(&out[2048]), level); // the 683rd starts the next page
        // The byte count includes the padding: 800 samples at 48000 Hz give about 781 outputs,
        // enough to run past the first page's 682.
        QVERIFY(bytes > 2048);
    }
    else
    {
        QCOMPARE(s24(&out[0]), level);
        QCOMPARE(s24(&out[size_t(secondAt)]), level);
        if (secondAt == 5)
            QCOMPARE(out[3] | out[4], 0);
    }
}

// Mono input for a stereo pedal: the sound goes to the left channel and zeros to the right. The
// ratio 46875 / 44100 reduces to 625 / 588.
void tst_ZuviviConvert::importStereoPedalFromMono44k()
{
    const QByteArray data = WaveFixtures::pcm(ramp(1000, 3000), 16);
    CSongConverter converter;
    converter.set_import(true, 2, 44100);
    std::vector<uint8_t> out(CSongConverter::output_capacity(size_t(data.size())));
    const size_t bytes =
        converter.ConvertToPedal(reinterpret_cast<const uint8_t*>(data.data()), size_t(data.size()),
                                 out.data(), BLOCK_FIRST_AND_LAST, 0);
    const std::vector<int32_t> frames = CVirtualMassStoragePedal::read_stream(
        2, std::vector<uint8_t>(out.begin(), out.begin() + long(bytes)));
    // About 1000 * 625 / 588 frames, each with a silent right channel.
    QVERIFY(frames.size() / 2 >= 1062 && frames.size() / 2 <= 1064);
    for (size_t i = 0; i < frames.size(); i += 2)
        QCOMPARE(frames[i + 1], 0);
    // The ramp stays negative, so a zero in the last left sample would mean that the channels had
    // slipped or the end was filled with silence.
    QVERIFY(frames[frames.size() - 2] != 0);
}

// A block of one sample is the smallest case, where the handling of the first and of the last
// sample meet in the same step.
void tst_ZuviviConvert::singleSampleBlocks()
{
    uint8_t wav[3] = {0x10, 0x20, 0x30}; // one 24-bit mono sample
    const int32_t x = 0x302010;
    std::vector<uint8_t> out(64, 0xEE);

    // Alone it is the first and the last sample: itself, then the tail.
    CSongConverter alone;
    alone.set_import(false, 3, 48000);
    QCOMPARE(alone.ConvertToPedal(wav, 3, out.data(), BLOCK_FIRST_AND_LAST, 0), size_t(6));
    QCOMPARE(s24(&out[0]), x);
    QCOMPARE(s24(&out[3]), x);

    // After a block it gives one output between the previous sample and itself.
    const QByteArray first = WaveFixtures::pcm({0, 0, 0, 0}, 24);
    CSongConverter after;
    after.set_import(false, 3, 44100);
    after.ConvertToPedal(reinterpret_cast<const uint8_t*>(first.data()), size_t(first.size()),
                         out.data(), BLOCK_FIRST, 0);
    // The phase is read from the converter, because the expected value and size below both depend
    // on where the first block stopped.
    const int64_t p = after.phase();
    QVERIFY(p < 625);
    // Below half of 625 a tail sample follows the interpolated one, making 6 bytes; from 312 on
    // the single output of 3 bytes is all.
    QCOMPARE(after.ConvertToPedal(wav, 3, out.data(), BLOCK_LAST, 0), size_t(p < 312 ? 6 : 3));
    QCOMPARE(s24(&out[0]), int32_t(p * x / 625));
    // The previous sample moves on to x even though the block held nothing else.
    QCOMPARE(after.previous_left(), int64_t(x));
}

void tst_ZuviviConvert::carriesStateAcrossBlocks()
{
    // A constant level survives any cut into blocks exactly, and the count stays near 48/46.875.
    const int32_t level = -0x234567;
    std::vector<int32_t> song(682 * 40, level);
    const std::vector<uint8_t> stream = CVirtualMassStoragePedal::make_stream(1, song);
    // One converter serves the whole loop. A new one per block would start again from phase zero
    // and lose the sample before the cut.
    CSongConverter converter;
    converter.set_export(false);
    std::vector<uint8_t> out(CSongConverter::output_capacity(65536));
    size_t total = 0;
    // The stream is 39 * 2048 + 2046 = 81918 bytes, so the loop makes one block of 65536 and one
    // of 16382. 65536 is a whole number of 2048-byte pages, so the cut falls on a page boundary.
    for (size_t at = 0; at < stream.size(); at += 65536)
    {
        const size_t count = std::min<size_t>(65536, stream.size() - at);
        const EBlockPosition position = at == 0                       ? BLOCK_FIRST
                                        : at + count == stream.size() ? BLOCK_LAST
                                                                      : BLOCK_MIDDLE;
        const size_t bytes =
            converter.ConvertFromPedal(stream.data() + at, count, out.data(), position);
        for (size_t i = 0; i < bytes; i += 3)
            QCOMPARE(s24(&out[i]), level);
        total += bytes / 3;
    }
    // 27280 * 48000 / 46875 is about 27934 samples. The margin of 4 leaves room for the rounding
    // at the ends but not for a page lost or read twice.
    QVERIFY(total > song.size() * 48000 / 46875 - 4 && total < song.size() * 48000 / 46875 + 4);
}

void tst_ZuviviConvert::importHeaderAccepted_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("dataOffset");
    const QByteArray data = WaveFixtures::pcm({1, 2, 3, 4}, 16);
    QTest::newRow("44-byte header") << WaveFixtures::wav(44100, 16, 2, data, 16) << 44;
    QTest::newRow("46-byte header") << WaveFixtures::wav(48000, 24, 1, data, 18) << 46;
}

// The parser gets at most 46 bytes, the longer of the two header forms, so it must decide without
// the audio. After a 44-byte header those bytes already include two of data.
void tst_ZuviviConvert::importHeaderAccepted()
{
    QFETCH(QByteArray, file);
    QFETCH(int, dataOffset);
    SWaveHeader header;
    QVERIFY(parse_import_header(reinterpret_cast<const uint8_t*>(file.constData()),
                                size_t(std::min<qsizetype>(file.size(), 46)), header));
    QCOMPARE(int(header.data_offset()), dataOffset);
    QCOMPARE(int(header.dataSize), file.size() - dataOffset);
}

// Rate, depth and channel cases are built afresh so that their derived fields agree and the named
// value is what is wrong. The others change one field of a good header.
void tst_ZuviviConvert::importHeaderRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray data(64, '\0');
    const QByteArray good = WaveFixtures::wav(44100, 16, 1, data);
    // Overwrites bytes in place. The replacement is as long as what it replaces, so the later
    // fields keep their offsets.
    auto patched = [&](int at, const QByteArray& bytes)
    {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    QTest::newRow("22050 Hz") << WaveFixtures::wav(22050, 16, 1, data);
    QTest::newRow("8-bit") << WaveFixtures::wav(44100, 8, 1, data);
    QTest::newRow("three channels") << WaveFixtures::wav(44100, 16, 3, data);
    // The explicit length matters: without it the QByteArray would end at the zero byte and one
    // byte would be patched instead of two.
    QTest::newRow("format tag 3") << patched(20, QByteArray("\x03\x00", 2));
    QTest::newRow("40-byte format chunk") << patched(16, QByteArray("\x28\x00\x00\x00", 4));
    QTest::newRow("LIST chunk before data") << patched(36, QByteArray("LIST"));
    // These bytes are 65536, while 44100 Hz with 2 bytes per frame needs 88200.
    QTest::newRow("wrong bytes per second") << patched(28, QByteArray("\x00\x00\x01\x00", 4));
    QTest::newRow("wrong block align") << patched(32, QByteArray("\x04\x00", 2));
    QTest::newRow("not RIFF") << patched(0, QByteArray("RIFX"));
    // 30 bytes end inside the format chunk, so the length has to be checked before the later
    // fields are read.
    QTest::newRow("cut short") << good.left(30);
}

void tst_ZuviviConvert::importHeaderRefused()
{
    QFETCH(QByteArray, file);
    SWaveHeader header;
    QVERIFY(!parse_import_header(reinterpret_cast<const uint8_t*>(file.constData()),
                                 size_t(std::min<qsizetype>(file.size(), 46)), header));
}

// Compares the header with one put together separately by the fixtures, so the two have to agree
// on every one of the 44 bytes.
void tst_ZuviviConvert::exportHeader()
{
    const auto h = make_export_header(2, 600);
    const QByteArray expected = WaveFixtures::wav(48000, 24, 2, QByteArray(600, '\0')).left(44);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(h.data()), int(h.size())), expected);
    QCOMPARE(int(h[4] | (h[5] << 8)), 636); // RIFF size: data size + 36
    QCOMPARE(int(h[16]), 16);
}

// The first block is transferred whole even for a short song, while a later rest is rounded up to
// whole pages. 70000 - 65536 = 4464 bytes need three pages of 2048, so 6144 are transferred and
// 4464 converted.
void tst_ZuviviConvert::exportPlan_data()
{
    QTest::addColumn<uint>("length");
    QTest::addColumn<uint>("page");
    QTest::addColumn<QString>("expected"); // transfer/convert/position per block
    QTest::newRow("short song") << 1000u << 2048u << "65536/1000/FL";
    QTest::newRow("one whole block") << 65536u << 2048u << "65536/65536/FL";
    QTest::newRow("two whole blocks") << 131072u << 2048u << "65536/65536/F 65536/65536/L";
    QTest::newRow("block and rest") << 70000u << 2048u << "65536/65536/F 6144/4464/L";
    QTest::newRow("stereo rest") << 200000u << 4096u
                                 << "65536/65536/F 65536/65536/M 65536/65536/M 4096/3392/L";
}

void tst_ZuviviConvert::exportPlan()
{
    QFETCH(uint, length);
    QFETCH(uint, page);
    QFETCH(QString, expected);
    QStringList got;
    // Indexed by the position value, so the order must follow the enum: middle 0, first 1, last 2,
    // both 3.
    const char* names[] = {"M", "F", "L", "FL"};
    for (const SExportBlock& b : plan_export(length, page))
        got << QString("%1/%2/%3").arg(b.transferBytes).arg(b.convertBytes).arg(names[b.position]);
    QCOMPARE(got.join(' '), expected);
}

// Import rounds are not padded: 300000 - 2 * 131072 leaves 37856 bytes, and the last round has
// just that size. The ull suffix gives the literals the exact type of the column, which Qt Test
// checks.
void tst_ZuviviConvert::importPlan_data()
{
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one short round") << 1000ull << "1000/FL";
    QTest::newRow("one whole round") << 131072ull << "131072/FL";
    QTest::newRow("two whole rounds") << 262144ull << "131072/F 131072/L";
    QTest::newRow("rounds and rest") << 300000ull << "131072/F 131072/M 37856/L";
}

void tst_ZuviviConvert::importPlan()
{
    QFETCH(qulonglong, size);
    QFETCH(QString, expected);
    QStringList got;
    const char* names[] = {"M", "F", "L", "FL"};
    for (const SImportRound& r : plan_import(size, 131072))
        got << QString("%1/%2").arg(r.bytes).arg(names[r.position]);
    QCOMPARE(got.join(' '), expected);
    // Blocks done out of the total, as a whole percentage. The last block must give exactly 100.
    QCOMPARE(progress_after(1, 2), 50);
    QCOMPARE(progress_after(2, 2), 100);
    QCOMPARE(progress_after(1, 3), 33);
}

// These tests need no window, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(tst_ZuviviConvert)
#include "tst_ZuviviConvert.moc"
