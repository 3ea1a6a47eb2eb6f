/*
 * Checks how CWave converts clips, through Resample with a chosen channel count and rate, and
 * through the ResampleLiner methods with a fixed target. Each test builds its own clips in memory
 * with make_clip, so no state passes between tests and a clip can carry a format record that
 * disagrees with its bytes. Results are held against values worked out by hand, a second
 * conversion of the same signal, or record bytes from the fixture. Refused conversions must leave
 * the format, the buffer and the bytes as they were.
 */
#include "WavFixture.h"

#include "audio/CWave.h"
#include "util/CScriptedPrompt.h"

#include <QtTest>

#include <cmath>
#include <cstring>

namespace
{
// A clip with the given raw record fields and frame bytes.
CWave make_clip(quint16 tag, quint16 ch, quint32 rate, quint16 bits, const QByteArray& bytes,
                int blockAlign = -1, quint16 cbSize = 18)
{
    CWave w;
    w.BuildFormat(ch, rate, bits);
    // The record is written directly so that a test can state a tag, cbSize or frame size that
    // BuildFormat was not asked for. This has to come after BuildFormat, which fills the same
    // record.
    SWaveFormatex& f = const_cast<SWaveFormatex&>(w.GetFormat());
    f.wFormatTag = tag;
    f.cbSize = cbSize;
    // The default of -1 keeps the frame size that BuildFormat set. Zero or more replaces it, so
    // 16-bit stereo, which needs 4 bytes a frame, can claim 2.
    if (blockAlign >= 0)
        f.nBlockAlign = quint16(blockAlign);
    // Only whole frames count: 10 bytes at 4 bytes a frame give 2. A frame size of 0 gives no
    // frames instead of a division by zero, and the clip then gets a null buffer.
    const quint32 frames = f.nBlockAlign ? quint32(bytes.size()) / f.nBlockAlign : 0;
    unsigned char* p = frames ? new unsigned char[bytes.size()] : nullptr;
    if (p)
        std::memcpy(p, bytes.constData(), size_t(bytes.size()));
    w.SetBuffer(p, frames, false);
    return w;
}

QByteArray bytes_of(const CWave& w)
{
    // QByteArray copies the bytes, so a snapshot taken before a conversion stays valid when the
    // clip changes its buffer.
    return QByteArray(reinterpret_cast<const char*>(w.GetBuffer()), int(w.GetBufferLength()));
}

void put16(QByteArray& b, int v)
{
    // Low byte first. Masking works for negative values too: -2 becomes FE FF.
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}

// 16-bit sine (and optionally a second, different channel).
QByteArray sine16(int frames, double hz, double rate, bool stereo)
{
    QByteArray b;
    for (int i = 0; i < frames; ++i)
    {
        // Left starts at 0 while right is a cosine that starts at its peak of 9000 and runs at
        // three times the frequency, so a swap or a mix of the two sides shows from the first
        // frame.
        put16(b, int(std::lround(20000.0 * std::sin(2 * M_PI * hz * i / rate))));
        if (stereo)
            put16(b, int(std::lround(9000.0 * std::cos(2 * M_PI * 3 * hz * i / rate))));
    }
    return b;
}

// Skips the lowest byte p[0] and joins the upper two, which puts a 24-bit sample on the 16-bit
// scale of the sources: bytes 56 34 12 give 0x1234, or 4660. The clip must hold 3-byte samples,
// and the frame must exist, as nothing is checked here.
int sample24_upper(const CWave& w, quint32 frame, int channel)
{
    const unsigned char* p = w.GetBuffer() + frame * w.GetFormat().nBlockAlign + channel * 3;
    return qint16(quint16(p[1] | (p[2] << 8)));
}

// No dither, no randomness: the same samples convert to the same bytes.
const int kDither = 0;

// The loop runs to the frame count of a, so b must hold at least as many; callers with two clips
// compare the counts first. A difference that touches only the lowest byte of a sample is not
// seen.
int max_difference(const CWave& a, int channelA, const CWave& b, int channelB)
{
    int worst = 0;
    for (quint32 i = 0; i < a.GetNumSamples(); ++i)
        worst =
            qMax(worst, std::abs(sample24_upper(a, i, channelA) - sample24_upper(b, i, channelB)));
    return worst;
}
} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills the
// table for the slot named without that ending, which then runs once for each row.
class TestWaveResample : public QObject
{
    Q_OBJECT

private slots:
    // Converts a stereo clip and, separately, its left channel cut out as a mono clip. Equal
    // output shows that the right channel takes no part; an average of both sides would differ.
    void stereo_to_mono_keeps_left_only()
    {
        CWave stereo = make_clip(1, 2, 44100, 16, sine16(4410, 440, 44100, true));
        // The same left channel alone, as a mono file.
        QByteArray left;
        const QByteArray both = bytes_of(stereo);
        // A 16-bit stereo frame is 4 bytes and its first 2 are the left sample.
        for (int i = 0; i < both.size(); i += 4)
            left += both.mid(i, 2);
        CWave mono = make_clip(1, 1, 44100, 16, left);

        QVERIFY(stereo.Resample(1, 46875));
        QVERIFY(mono.Resample(1, 46875));
        QCOMPARE(fixture::record_bytes(stereo.GetFormat()), fixture::kMono46875x24);
        // 4410 frames at 44100 Hz last 0.1 s, which is 4687.5 frames at 46875 Hz; the bound leaves
        // room for what happens at the ends.
        QVERIFY(stereo.GetNumSamples() > 4600);
        QCOMPARE(stereo.GetNumSamples(), mono.GetNumSamples());
        QVERIFY(max_difference(stereo, 0, mono, 0) <= kDither);
    }

    void mono_to_stereo_duplicates()
    {
        CWave mono = make_clip(1, 1, 44100, 16, sine16(2000, 1000, 44100, false));
        // The copy is taken first because Resample changes the clip in place.
        CWave single(mono);
        QVERIFY(mono.Resample(2, 46875));
        QVERIFY(single.Resample(1, 46875));
        QCOMPARE(mono.GetFormat().nBlockAlign, quint16(6));
        QCOMPARE(mono.GetNumSamples(), single.GetNumSamples());
        QVERIFY(max_difference(mono, 0, mono, 1) <= kDither);
        QVERIFY(max_difference(mono, 0, single, 0) <= kDither);
        const QByteArray st = bytes_of(mono);
        const QByteArray one = bytes_of(single);
        // The whole 24 bits are compared here, the lowest byte included. The mono sample at byte i
        // lies in the stereo data at 2i for the left and 2i + 3 for the right: mono bytes 3 to 5
        // match stereo bytes 6 to 8 and 9 to 11.
        for (int i = 0; i < one.size(); i += 3)
            QVERIFY(st.mid(2 * i, 3) == one.mid(i, 3) && st.mid(2 * i + 3, 3) == one.mid(i, 3));
    }

    void stereo_to_stereo_keeps_sides_apart()
    {
        CWave st = make_clip(1, 2, 44100, 16, sine16(2000, 500, 44100, true));
        QVERIFY(st.Resample(2, 46875));
        // Left is the 20000-peak sine, right the 9000-peak one (away from
        // the start, where the right side's step rings).
        int maxL = 0, maxR = 0;
        // The subtraction is unsigned, so the clip must hold more than 200 frames; 2000 frames in
        // give about 2125 out.
        for (quint32 i = 200; i < st.GetNumSamples() - 200; ++i)
        {
            maxL = qMax(maxL, std::abs(sample24_upper(st, i, 0)));
            maxR = qMax(maxR, std::abs(sample24_upper(st, i, 1)));
        }
        QVERIFY(maxL > 19000 && maxL < 21000);
        QVERIFY2(maxR > 8500 && maxR < 9500, QByteArray::number(maxR));
    }

    void matching_format_is_left_alone()
    {
        QByteArray bytes;
        for (int i = 0; i < 300; ++i)
            bytes += char(i * 13);
        CWave own = make_clip(1, 1, 46875, 24, bytes);
        const unsigned char* before = own.GetBuffer();
        QVERIFY(own.Resample(1, 46875));
        // Comparing the address as well as the bytes shows that the clip kept its buffer and was
        // not given an equal copy.
        QCOMPARE(own.GetBuffer(), before);
        QCOMPARE(bytes_of(own), bytes);
    }

    void cbsize_zero_keeps_every_bit()
    {
        // Same rate, depth and channels, but a 16-byte fmt record (cbSize 0):
        // the record is rebuilt and every sample passes unchanged.
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i)
            bytes += char(i * 13 + 1);
        CWave w = make_clip(1, 1, 46875, 24, bytes, -1, 0);
        QVERIFY(w.Resample(1, 46875));
        QCOMPARE(w.GetFormat().cbSize, quint16(18));
        QCOMPARE(bytes_of(w), bytes);
    }

    void export_length_is_exact()
    {
        // A pedal song: mono 24-bit 46875 Hz, N frames -> N*48000/46875.
        const int n = 46875;
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
        {
            const int v = int(std::lround(3e6 * std::sin(2 * M_PI * 440 * i / 46875.0)));
            bytes += char(v & 0xFF);
            bytes += char((v >> 8) & 0xFF);
            bytes += char((v >> 16) & 0xFF);
        }
        CWave song = make_clip(1, 1, 46875, 24, bytes);
        QVERIFY(song.Resample(1, 48000));
        QCOMPARE(song.GetFormat().nSamplesPerSec, 48000u);
        // 46875 frames are exactly one second, so the result must be 48000 frames, or 144000 bytes
        // at 3 bytes each, with none lost or added at the ends.
        QCOMPARE(song.GetNumSamples(), 48000u);
        QCOMPARE(song.GetBufferLength(), song.GetNumSamples() * 3);
    }

    void float_full_scale_is_clamped()
    {
        // Left +1.0 (and beyond), right -1.0: at equal rates the samples
        // pass unchanged; +1.0 and more must not wrap to the negative end.
        QByteArray bytes;
        for (int i = 0; i < 4000; ++i)
        {
            // Scaled to 24 bits, 1.0 is 8388608, one more than the largest value 8388607. Without
            // a clamp it would wrap to -8388608. Even frames go further, to 1.5.
            const float l = (i % 2) ? 1.0f : 1.5f;
            const float r = -1.0f;
            bytes.append(reinterpret_cast<const char*>(&l), 4);
            bytes.append(reinterpret_cast<const char*>(&r), 4);
        }
        CWave w = make_clip(3, 2, 46875, 32, bytes);
        QVERIFY(w.Resample(2, 46875));
        QVERIFY(w.GetNumSamples() > 3900);
        for (quint32 i = 1000; i < 3000; ++i)
        {
            QVERIFY2(sample24_upper(w, i, 0) > 32000, QByteArray::number(sample24_upper(w, i, 0)));
            QVERIFY(sample24_upper(w, i, 1) < -32000);
        }
    }

    void format_table_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("blockAlign");
        QTest::addColumn<int>("toChannels");
        QTest::addColumn<QString>("error"); // empty: converts

        // Starts with a space because it follows the sentence that names the refused format.
        // Refusals over the rate, the frame size or the output channels do not end with it.
        const QString kinds = " Integer PCM of 8 to 32 bits, 32- or 64-bit float, the extensible "
                              "header of either, and one without its sub-format up to 24 bits "
                              "can be converted.";
        const QString head = "The audio format cannot be converted: ";
        QTest::newRow("16-bit mono") << 1 << 1 << 44100 << 16 << -1 << 1 << "";
        QTest::newRow("24-bit stereo") << 1 << 2 << 44100 << 24 << -1 << 1 << "";
        QTest::newRow("32-bit PCM stereo") << 1 << 2 << 44100 << 32 << -1 << 2 << "";
        QTest::newRow("float stereo") << 3 << 2 << 44100 << 32 << -1 << 1 << "";
        QTest::newRow("extensible 24-bit mono") << 0xFFFE << 1 << 96000 << 24 << -1 << 2 << "";
        QTest::newRow("8-bit mono") << 1 << 1 << 44100 << 8 << -1 << 1 << "";
        QTest::newRow("8-bit stereo") << 1 << 2 << 44100 << 8 << -1 << 2 << "";
        QTest::newRow("three channels") << 1 << 3 << 44100 << 16 << -1 << 2 << "";
        QTest::newRow("32-bit PCM mono") << 1 << 1 << 44100 << 32 << -1 << 1 << "";
        QTest::newRow("float mono") << 3 << 1 << 44100 << 32 << -1 << 2 << "";
        QTest::newRow("64-bit float stereo") << 3 << 2 << 44100 << 64 << -1 << 1 << "";

        // An 18-byte record cannot tell a 32-bit integer from a float.
        QTest::newRow("extensible 32-bit stereo, no sub-format")
            << 0xFFFE << 2 << 44100 << 32 << -1 << 1
            << head + "32-bit extensible with 2 channel(s)." + kinds;
        QTest::newRow("ADPCM") << 2 << 1 << 44100 << 16 << -1 << 1
                               << head + "16-bit format 2 with 1 channel(s)." + kinds;
        QTest::newRow("rate 0") << 1 << 1 << 0 << 16 << -1 << 1
                                << "The audio cannot be converted: its sample rate of 0 Hz lies "
                                   "outside 1000 Hz to 768000 Hz.";
        QTest::newRow("rate of 721 MHz")
            << 1 << 1 << 721000000 << 16 << -1 << 1
            << "The audio cannot be converted: its sample rate of 721000000 Hz lies outside "
               "1000 Hz to 768000 Hz.";
        QTest::newRow("frame size disagrees")
            << 1 << 2 << 44100 << 16 << 2 << 1
            << head + "a frame of 2 bytes does not match 2 channel(s) of 16 bits.";
        QTest::newRow("12 bits")
            << 1 << 1 << 44100 << 12 << 2 << 1
            << head + "a frame of 2 bytes does not match 1 channel(s) of 12 bits.";
        QTest::newRow("three output channels")
            << 1 << 1 << 44100 << 16 << -1 << 3
            << "The audio cannot be converted to 3 channel(s) at 46875 Hz.";
    }
    void format_table()
    {
        QFETCH(int, tag);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(int, blockAlign);
        QFETCH(int, toChannels);
        QFETCH(QString, error);

        // 9600 bytes divide evenly by the frame sizes in the table (1, 2, 3, 4, 6, 8 and 16), so
        // no row has a partial last frame.
        QByteArray bytes(48 * 200, '\0');
        // Keeping each byte at or below 0x3F makes the float rows finite and small: the bytes 3F
        // 3F 3F 3F read as about 0.747, never as infinity or not-a-number.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 37) & 0x3F);
        CWave w = make_clip(quint16(tag), quint16(channels), quint32(rate), quint16(bits), bytes,
                            blockAlign);
        const SWaveFormatex before = w.GetFormat();
        const QByteArray beforeBytes = bytes_of(w);
        const unsigned char* beforePtr = w.GetBuffer();

        const bool ok = w.Resample(quint16(toChannels), 46875);
        if (error.isEmpty())
        {
            QVERIFY2(ok, qPrintable(w.GetLastError()));
            QVERIFY(w.GetLastError().isEmpty());
            QCOMPARE(w.GetFormat().nChannels, quint16(toChannels));
            QVERIFY(w.GetNumSamples() > 0);
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(w.GetLastError(), error);
        // Compares the 18 bytes of the record, not any padding the struct may have after them.
        QCOMPARE(std::memcmp(&w.GetFormat(), &before, 18), 0);
        QCOMPARE(w.GetBuffer(), beforePtr);
        QCOMPARE(bytes_of(w), beforeBytes);
    }

    void empty_clip_is_unchanged()
    {
        // The rate of 0 that format_table sees refused is accepted here, because a clip with no
        // frames has nothing to convert and keeps its 8-bit record.
        CWave w = make_clip(1, 1, 0, 8, QByteArray());
        QVERIFY(w.Resample(1, 46875));
        QCOMPARE(w.GetFormat().wBitsPerSample, quint16(8));
        QCOMPARE(w.GetNumSamples(), 0u);
    }

    void euclid_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("g");
        // 46875 is 375 * 125 and 48000 is 375 * 128; 44100 is 75 * 588 and 46875 is 75 * 625. With
        // one zero the result is the other number.
        QTest::newRow("export") << 46875 << 48000 << 375;
        QTest::newRow("import") << 44100 << 46875 << 75;
        QTest::newRow("zero second") << 7 << 0 << 7;
        QTest::newRow("zero first") << 0 << 5 << 5;
    }
    void euclid()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, g);
        QCOMPARE(gcd(a, b), g);
    }

    void liner_46875_to_48000()
    {
        // 125 frames of a 16-bit ramp 0, 100, 200, ... (x = 25600 * i in
        // 24-bit): g = 375, L = 128, M = 125. Output j >= 2 lies on the
        // line 200 * (125 j - 128); the first two hold x[0]; the last
        // remainder (3) is below 64, so x[124] is appended: 128 frames.
        QByteArray bytes;
        for (int i = 0; i < 125; ++i)
            put16(bytes, 100 * i);
        CWave w = make_clip(1, 1, 46875, 16, bytes);
        QVERIFY(w.ResampleLinerAs48000MonoWav());
        QCOMPARE(w.GetNumSamples(), 128u);
        QCOMPARE(fixture::record_bytes(w.GetFormat()), fixture::kMono48000x24);
        auto y = [&w](int j)
        {
            const unsigned char* p = w.GetBuffer() + j * 3;
            const int raw = p[0] | (p[1] << 8) | (p[2] << 16);
            // Extends the sign from bit 23: 0x800000 becomes -8388608, and 0x000001 stays 1.
            return (raw ^ 0x800000) - 0x800000;
        };
        QCOMPARE(y(0), 0);
        QCOMPARE(y(1), 0);
        // Output j sits at 125 j / 128 input frames, less one frame of delay, and 25600 / 128 is
        // 200. For j = 2 that is 200 * 122 = 24400, just under x[1] = 25600.
        for (int j = 2; j < 127; ++j)
            QCOMPARE(y(j), 200 * (125 * j - 128));
        // The last frame is the appended input sample, 3174400, and not the 3149400 that the line
        // would give for j = 127.
        QCOMPARE(y(127), 124 * 25600);
    }

    void liner_refusals_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("channels");
        QTest::newRow("source rate 0") << 0 << 16 << 1;
        QTest::newRow("source rate 721 MHz") << 721000000 << 16 << 1;
        // Resample accepts 32-bit stereo and 8-bit mono in format_table; the ResampleLiner path
        // refuses both.
        QTest::newRow("frame size 8") << 44100 << 32 << 2;
        QTest::newRow("frame size 1") << 44100 << 8 << 1;
    }
    void liner_refusals()
    {
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(int, channels);
        CWave w = make_clip(1, quint16(channels), quint32(rate), quint16(bits), QByteArray(64, 3));
        const QByteArray before = bytes_of(w);
        QVERIFY(!w.ResampleLinerAs46875MonoWav());
        QVERIFY(!w.GetLastError().isEmpty());
        QCOMPARE(w.GetFormat().nSamplesPerSec, quint32(rate));
        QCOMPARE(bytes_of(w), before);
    }

    void liner_negative_24bit_and_one_frame()
    {
        // 24-bit stereo: the first channel only, sign kept.
        QByteArray bytes("\x00\x00\x80\x11\x22\x33", 6); // left = -8388608
        CWave w = make_clip(1, 2, 44100, 24, bytes);
        QVERIFY(w.ResampleLinerAs46875MonoWav());
        QVERIFY(w.GetNumSamples() >= 1);
        // One frame in must give at least one out, and each one must repeat the left sample. The
        // lengths are spelled out because the data begins with zero bytes, which would end a C
        // string.
        for (quint32 i = 0; i < w.GetNumSamples(); ++i)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(w.GetBuffer()) + i * 3, 3),
                     QByteArray("\x00\x00\x80", 3));
    }
};

// Runs the tests without a GUI application. The moc output is included below because the class
// with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestWaveResample)
#include "tst_wave_resample.moc"
