// The song conversion road: the reader against files as writers make them
// (sox, libsndfile and a small writer here), its bounds and messages, exact
// and fitted lengths, determinism, the loop seam, and the export file.
#include "WavFixture.h"

#include "audio/CAudioReader.h"
#include "audio/CSongConvert.h"
#include "audio/CWave.h"
#include "audio/ExportFormat.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace fixture;

namespace
{
// Half of full scale, so the peaks of the tone stay well inside every sample format written here;
// the sox files use the same level through their vol effect.
const double kAmp = 0.5;

// The reference signal behind nearly all checks here: channel 0 carries 300 Hz, channel 1 400 Hz,
// channel 5 800 Hz, each starting at phase zero. Since the channels differ in frequency, swapped
// or mixed channels show up as a large error, and since any frame can be computed on its own,
// tone_snr needs no stored original.
double tone(int channel, quint64 i, double rate)
{
    return kAmp * std::sin(2 * M_PI * (300.0 + 100.0 * channel) * double(i) / rate);
}

// Integer samples of the test tone, little-endian, bits wide (8: unsigned).
QByteArray pcm(int channels, quint32 rate, int bits, int frames)
{
    QByteArray b;
    // The largest positive value of the format: 32767 for 16 bits, so the tone peaks near 16384.
    // It is computed as a double so that 32 bits need no integer shift.
    const double full = std::ldexp(1.0, bits - 1) - 1;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // Held in 64 bits and shifted down byte by byte below; the shift of a negative value
            // keeps its sign, which gives the two's complement bytes. 8-bit WAV samples are
            // unsigned instead, so silence there is 128.
            const qint64 v = std::llround(tone(c, quint64(i), rate) * full);
            if (bits == 8)
                b += char(quint8(v + 128));
            else
                for (int k = 0; k < bits / 8; ++k)
                    b += char((v >> (8 * k)) & 0xFF);
        }
    return b;
}

// The tone as float or double samples, where full scale is 1.0. The bytes are copied as they stand
// in memory, so they match the little-endian WAV layout only on a little-endian machine.
QByteArray floats(int channels, quint32 rate, int bits, int frames)
{
    QByteArray b;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            if (bits == 64)
            {
                const double d = tone(c, quint64(i), rate);
                b.append(reinterpret_cast<const char*>(&d), 8);
            }
            else
            {
                const float f = float(tone(c, quint64(i), rate));
                b.append(reinterpret_cast<const char*>(&f), 4);
            }
        }
    return b;
}

// The extensible format chunk with its sub-format (1 PCM, 3 float).
QByteArray extensible(quint16 ch, quint32 rate, quint16 bits, quint16 sub)
{
    // The 22 announced here are the bytes that follow the first 18: 2 for the valid bits, 4 for
    // the channel mask and 16 for the sub-format, 40 in all.
    QByteArray b = fmt_body(0xFFFE, ch, rate, bits, 18, 22);
    // The mask names one speaker for mono and two for any other count, so the six-channel row has
    // more channels than its mask has speakers.
    b += le16(bits) + le32(ch == 1 ? 0x4 : 0x3) + le16(sub);
    // These 14 bytes complete the 16-byte sub-format identifier whose first two bytes are sub.
    b += QByteArray::fromHex("000000001000800000aa00389b71");
    return b;
}

// Gives an empty array when the file cannot be opened, which reader_table turns into a failed row.
QByteArray read_all(const QString& path)
{
    return read_file(path);
}

// A file written through libsndfile (FLAC, Ogg, MP3, AIFF, float WAV).
QByteArray sndfile_bytes(const QString& path, int format, int channels, quint32 rate, int frames)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = int(rate);
    info.format = format;
    // Fails when this libsndfile cannot write the format, for instance when it was built without
    // MP3; the empty result then fails that row of reader_table at its first check.
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return QByteArray();
    // Interleaved: sample c of frame i stands at i × channels + c. The writing call below counts
    // frames, not samples.
    std::vector<double> v(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * size_t(channels) + size_t(c)] = tone(c, quint64(i), rate);
    sf_writef_double(f, v.data(), frames);
    // Closing must come before the file is read back, since libsndfile completes the header and
    // flushes encoded data only then.
    sf_close(f);
    return read_all(path);
}

// Runs sox with no input file and lets its synth effect make half a second of sound. The caller's
// arguments stand before the path because sox applies format options to the file that follows
// them.
QByteArray sox_bytes(const QString& path, const QStringList& args)
{
    QProcess p;
    p.start("sox",
            QStringList({"-n"}) + args +
                QStringList({path, "synth", "0.5", "sine", "300", "sine", "400", "vol", "0.5"}));
    // A sox that is not installed, takes longer than 30 s or ends with an error gives an empty
    // array, so the row fails instead of being passed over.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QByteArray();
    return read_all(path);
}

// Signal to error of the read samples against the tone, in dB, at a lag
// the reader may add (lossy decoders).
double tone_snr(const std::vector<float>& got, int channels, double rate, int lag, size_t span = 0)
{
    // Signal and error are summed over all channels together, so one wrong channel is enough to
    // pull the ratio down.
    double sig = 0, err = 0;
    const size_t frames = got.size() / size_t(channels);
    // With a span, the stretch ends span frames after its start, and the loop gives up the last
    // 2000 of those: a span of 6000 measures 4000 frames. With span 0 the whole clip counts.
    const size_t end = span ? qMin(frames, size_t(lag) + 2000 + span) : frames;
    // 2000 frames are left out at each end, where decoders and encoders may not have settled. A
    // clip of 6000 frames is thus judged on its middle 2000; one too short to leave any gives
    // minus infinity and fails every floor.
    for (size_t i = size_t(lag) + 2000; i + 2000 < end; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double want = tone(c, quint64(i - size_t(lag)), rate);
            const double d = got[i * size_t(channels) + size_t(c)] - want;
            sig += want * want;
            err += d * d;
        }
    // The small floor under the error keeps a perfect match from dividing by zero.
    return 10 * std::log10(sig / qMax(err, 1e-30));
}

// Reads until the announced number of frames is reached, accepting short reads on the way. Offsets
// into the buffer are in samples, so the frame position is multiplied by the channel count.
std::vector<float> read_everything(CAudioReader& r)
{
    std::vector<float> all(size_t(r.frames()) * size_t(r.channels()));
    qint64 at = 0;
    while (at < qint64(r.frames()))
    {
        const qint64 got = r.read(all.data() + at * r.channels(), qint64(r.frames()) - at);
        // Both the end of the data and an error stop the loop, so a reader that announces more
        // frames than it delivers cannot hang the test.
        if (got <= 0)
            break;
        at += got;
    }
    // Cut to what really arrived, so that the size check in reader_table notices a shortfall
    // instead of comparing against leftover zeros.
    all.resize(size_t(at) * size_t(r.channels()));
    return all;
}

// Sign-extends a little-endian 24-bit sample: the three bytes go to the top of a 32-bit word and
// the shift back by 8 copies the sign. FF FF FF becomes FFFFFF00 and then -1; 00 00 80 becomes
// -8388608.
qint32 s24(const unsigned char* p)
{
    return qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 8;
}

// A loop of whole sine cycles, 24-bit mono, of frames samples at rate.
CWave sine_loop(quint32 rate, quint32 frames, double cycles)
{
    CWave w;
    w.BuildFormat(1, rate, 24);
    unsigned char* p = new unsigned char[size_t(frames) * 3];
    // 1 dB below full scale, about 0.891 of it, which leaves room for a resampler to overshoot a
    // little without clipping.
    const double amp = std::pow(10.0, -1.0 / 20.0) * 8388607;
    for (quint32 i = 0; i < frames; ++i)
    {
        // The phase is cycles × i ÷ frames, so with whole cycles the sample after the last equals
        // the first and the loop closes without a step. A fractional count would put a click into
        // the source itself.
        const qint32 v = qint32(std::lround(amp * std::sin(2 * M_PI * cycles * i / frames)));
        p[3 * i] = static_cast<unsigned char>(v & 0xFF);
        p[3 * i + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        p[3 * i + 2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    }
    w.SetBuffer(p, frames, false);
    return w;
}

// Largest second difference within 64 samples of the loop's seam over the
// largest elsewhere, in dB (the loop taken as a cycle).
double seam_click_db(const CWave& w)
{
    // Reads three bytes per sample, so the clip must be 24-bit mono, and it must be longer than
    // 128 samples or nothing is left to compare the seam with.
    const qint64 n = w.GetNumSamples();
    const unsigned char* p = w.GetBuffer();
    // Wraps the index both ways, so x(-1) is the last sample and x(n) the first. The inner
    // addition is needed because the remainder of a negative number is negative.
    auto x = [&](qint64 i) { return double(s24(p + ((i % n + n) % n) * 3)); };
    double seam = 0, rest = 0;
    for (qint64 i = 0; i < n; ++i)
    {
        // For a smooth sine this stays small and even along the loop, while a step between two
        // neighbouring samples adds about its full height to it.
        const double d2 = std::fabs(x(i - 1) - 2 * x(i) + x(i + 1));
        const bool nearSeam = i < 64 || i >= n - 64;
        (nearSeam ? seam : rest) = qMax(nearSeam ? seam : rest, d2);
    }
    // Near 0 dB the seam is as smooth as the rest of the loop; 20 dB means a bend ten times
    // sharper there.
    return 20 * std::log10(seam / rest);
}

// The last number is the size of a store frame in bytes: 64 mono samples of 3 bytes make 192, and
// 62 stereo frames of 6 bytes make 372. fitted_lengths checks against the same 64 and 62.
const SSongFormat kMono = {1, 46875, 192};
const SSongFormat kStereo = {2, 46875, 372};
} // namespace

// Tests of CSongConvert, CAudioReader and ExportFormat on files built in memory. Qt Test calls
// each slot once per row of the slot with the same name and the suffix _data. The thread count set
// through CSongConvert outlasts a single slot, so the slots that change it put it back to 0 at
// their end.
class TestSongConvert : public QObject
{
    Q_OBJECT

private slots:
    void reader_table_data();
    void reader_table();
    void plain_files_import_as_they_convert_data();
    void plain_files_import_as_they_convert();
    void refused_files_data();
    void refused_files();
    void fitted_lengths_data();
    void fitted_lengths();
    void same_input_same_bytes();
    void threads_give_same_bytes_data();
    void threads_give_same_bytes();
    void channel_policy();
    void loop_seam_is_clean_data();
    void loop_seam_is_clean();
    void export_file();
    void export_write_failure();
    void lossless_export_has_wav_samples_data();
    void lossless_export_has_wav_samples();

private:
    // Holds the files that sox and libsndfile write for reader_table_data; the directory goes away
    // with the test object. The rows keep the bytes, so the files are not needed once the table is
    // built.
    QTemporaryDir m_dir;
    QString m_error;
};

void TestSongConvert::reader_table_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames"); // -1: lossy, about 0.5 s
    // The least signal to error ratio accepted, in dB; 0 skips the comparison with the tone.
    QTest::addColumn<double>("minSnr");

    // Enough for tone_snr, which drops 2000 frames at each end and so judges the 2000 in the
    // middle.
    const int n = 6000;
    const QByteArray f16 = fmt_body(1, 2, 44100, 16);
    // Rounding alone leaves a half-scale tone about 92 dB at 16 bits, 44 dB at 8 bits and 140 dB
    // at 24 bits. The floors of 80, 35 and 135 lie somewhat below, so they allow for rounding and
    // small scaling differences but not for a wrong byte order, depth or channel.
    const QByteArray d16 = pcm(2, 44100, 16, n);
    // Chunk layouts of recorders and editors.
    QTest::newRow("fact and LIST before data")
        << riff(chunk("fmt ", f16) + chunk("fact", le32(n)) + chunk("LIST", "INFOISFT") +
                chunk("data", d16))
        << 2 << 44100 << n << 80.0;
    QTest::newRow("JUNK before fmt, bext between")
        << riff(chunk("JUNK", QByteArray(28, 0)) + chunk("fmt ", f16) +
                chunk("bext", QByteArray(602, ' ')) + chunk("data", d16))
        << 2 << 44100 << n << 80.0;
    // The cue body has 5 bytes, and chunk() writes that size and adds no padding, so the pad byte
    // is put in by hand. A reader that ignores it looks for the next chunk one byte too early and
    // never finds the data.
    QTest::newRow("odd chunk with pad byte, LIST after data")
        << riff(chunk("fmt ", f16) + chunk("cue ", "abcde") + QByteArray(1, 0) +
                chunk("data", d16) + chunk("LIST", "INFOINAM"))
        << 2 << 44100 << n << 80.0;
    // Sample formats.
    QTest::newRow("8-bit mono") << wav(fmt_body(1, 1, 22050, 8), pcm(1, 22050, 8, n)) << 1 << 22050
                                << n << 35.0;
    QTest::newRow("24-bit mono 96k")
        << wav(fmt_body(1, 1, 96000, 24), pcm(1, 96000, 24, n)) << 1 << 96000 << n << 135.0;
    // The reader is asked for floats, which carry about 24 bits of precision, so the floor is no
    // higher here than for 24-bit files.
    QTest::newRow("32-bit integer stereo")
        << wav(fmt_body(1, 2, 48000, 32), pcm(2, 48000, 32, n)) << 2 << 48000 << n << 135.0;
    QTest::newRow("32-bit float mono")
        << wav(fmt_body(3, 1, 48000, 32, 18), floats(1, 48000, 32, n)) << 1 << 48000 << n << 135.0;
    QTest::newRow("64-bit float stereo")
        << wav(fmt_body(3, 2, 48000, 64, 18), floats(2, 48000, 64, n)) << 2 << 48000 << n << 135.0;
    QTest::newRow("extensible 24-bit six channels")
        << wav(extensible(6, 48000, 24, 1), pcm(6, 48000, 24, n)) << 6 << 48000 << n << 135.0;
    QTest::newRow("extensible 32-bit float stereo")
        << wav(extensible(2, 44100, 32, 3), floats(2, 44100, 32, n)) << 2 << 44100 << n << 135.0;
    QTest::newRow("eight channels 16-bit")
        << wav(fmt_body(1, 8, 44100, 16), pcm(8, 44100, 16, n)) << 8 << 44100 << n << 80.0;

    // Files as sox and libsndfile write them (0.5 s).
    const QString d = m_dir.path() + "/";
    // Half a second at 48000 Hz is 24000 frames; the other sox rows follow the same sum, 22050 at
    // 44100 Hz and 48000 at 96000 Hz.
    QTest::newRow("sox 24-bit WAV")
        << sox_bytes(d + "a.wav", {"-r", "48000", "-b", "24", "-c", "2"}) << 2 << 48000 << 24000
        << 0.0;
    QTest::newRow("sox 32-bit float WAV")
        << sox_bytes(d + "b.wav", {"-r", "44100", "-e", "float", "-b", "32", "-c", "2"}) << 2
        << 44100 << 22050 << 0.0;
    QTest::newRow("sox AIFF") << sox_bytes(d + "c.aiff", {"-r", "44100", "-b", "16", "-c", "2"})
                              << 2 << 44100 << 22050 << 0.0;
    QTest::newRow("sox AIFC") << sox_bytes(d + "d.aifc", {"-r", "48000", "-b", "24", "-c", "1"})
                              << 1 << 48000 << 24000 << 0.0;
    QTest::newRow("sox FLAC 24-bit")
        << sox_bytes(d + "e.flac", {"-r", "96000", "-b", "24", "-c", "2"}) << 2 << 96000 << 48000
        << 0.0;
    QTest::newRow("libsndfile float WAV with PEAK chunk")
        << sndfile_bytes(d + "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 22050) << 2
        << 44100 << 22050 << 135.0;
    QTest::newRow("libsndfile FLAC 16-bit")
        << sndfile_bytes(d + "g.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 22050) << 1
        << 44100 << 22050 << 80.0;
    QTest::newRow("libsndfile AIFF 24-bit")
        << sndfile_bytes(d + "h.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 48000, 24000) << 2
        << 48000 << 24000 << 135.0;
    // Lossy rows give no exact length, since coding may add or trim frames, and only ask for 20 dB
    // at the best lag.
    QTest::newRow("libsndfile Ogg Vorbis")
        << sndfile_bytes(d + "i.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 22050) << 2
        << 44100 << -1 << 20.0;
    QTest::newRow("libsndfile MP3")
        << sndfile_bytes(d + "j.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 22050)
        << 2 << 44100 << -1 << 20.0;
}

void TestSongConvert::reader_table()
{
    QFETCH(QByteArray, file);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, frames);
    QFETCH(double, minSnr);
    // An empty array means that sox or libsndfile could not make the file, so the fault is
    // reported here and not blamed on the reader.
    QVERIFY(!file.isEmpty());

    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    CAudioReader reader;
    QVERIFY2(reader.open(buffer, "x"), qPrintable(reader.error()));
    QCOMPARE(reader.channels(), channels);
    QCOMPARE(int(reader.sample_rate()), rate);
    if (frames >= 0)
        QCOMPARE(int(reader.frames()), frames);
    else
        QVERIFY2(std::abs(int(reader.frames()) - rate / 2) < 3000,
                 qPrintable(QString::number(reader.frames())));
    const std::vector<float> got = read_everything(reader);
    QCOMPARE(got.size(), size_t(reader.frames()) * size_t(channels));

    if (minSnr <= 0)
        return; // sox's own tone; its layout and length are the point
    // Lossy decoders may shift the audio by their delay: take the best lag
    // (found on a short stretch).
    int bestLag = 0;
    // Starts below any ratio a real comparison gives, so the first lag is taken and later ones
    // must beat it.
    double bestShort = -1e9;
    // Files of exact length are tried at lag 0 only, so a lossless file read with a shift fails
    // instead of being lined up.
    for (int lag = 0; lag <= (frames < 0 ? 3000 : 0); ++lag)
    {
        const double snr = tone_snr(got, channels, rate, lag, 6000);
        // At 44100 Hz the 300 and 400 Hz tones repeat together every 441 frames, so lags that far
        // apart match about equally well. The one chosen may be off by whole periods, which does
        // not change the ratio.
        if (snr > bestShort)
        {
            bestShort = snr;
            bestLag = lag;
        }
    }
    // The search used 4000 frames per lag; the verdict is taken over the whole clip, so damage
    // further on still counts.
    const double best = tone_snr(got, channels, rate, bestLag);
    QVERIFY2(best >= minSnr, qPrintable(QString::number(best)));
}

void TestSongConvert::plain_files_import_as_they_convert_data()
{
    QTest::addColumn<QByteArray>("file");
    // 8192 frames at 48 kHz make 8000 at 46875 Hz: 125 whole mono frames
    // of 64 samples, so the fitted import and the plain conversion agree.
    const int n = 8192;
    QTest::newRow("16-bit mono") << wav(fmt_body(1, 1, 48000, 16), pcm(1, 48000, 16, n));
    // The record announces 18 extra bytes though none follow it, as the records this system writes
    // do.
    QTest::newRow("24-bit stereo") << wav(fmt_body(1, 2, 48000, 24, 18, 18), pcm(2, 48000, 24, n));
    QTest::newRow("32-bit integer stereo") << wav(fmt_body(1, 2, 48000, 32), pcm(2, 48000, 32, n));
    QTest::newRow("float stereo") << wav(fmt_body(3, 2, 48000, 32, 18), floats(2, 48000, 32, n));
    QTest::newRow("extensible 24-bit mono")
        << wav(extensible(1, 48000, 24, 1), pcm(1, 48000, 24, n));
    // The sub-format, not the depth, says integer or float.
    QTest::newRow("extensible 32-bit integer stereo")
        << wav(extensible(2, 48000, 32, 1), pcm(2, 48000, 32, n));
    QTest::newRow("extensible 32-bit float stereo")
        << wav(extensible(2, 48000, 32, 3), floats(2, 48000, 32, n));
    QTest::newRow("extensible 64-bit float mono")
        << wav(extensible(1, 48000, 64, 3), floats(1, 48000, 64, n));
}

void TestSongConvert::plain_files_import_as_they_convert()
{
    // The import reads through libsndfile; the plain reader's clip of the
    // same file must give the very same bytes.
    QFETCH(QByteArray, file);
    QBuffer a(&file);
    QVERIFY(a.open(QIODevice::ReadOnly));
    CWave imported;
    QString error;
    // The target is mono for the stereo rows too, so the comparison covers the choice of channel
    // as well as the resampling.
    QVERIFY2(CSongConvert::import_audio(a, "x", kMono, 0, imported, error), qPrintable(error));
    QCOMPARE(imported.GetNumSamples(), 8000u);

    // A second buffer over the same bytes has its own position, so the plain reader starts at the
    // beginning whatever the import has consumed.
    QBuffer b(&file);
    QVERIFY(b.open(QIODevice::ReadOnly));
    CWave plain;
    QVERIFY(plain.Read(b, "x", error));
    // A record that carries cbSize 18 must describe 24-bit samples; any other cbSize passes this
    // line.
    QVERIFY(plain.GetFormat().cbSize != 18 || plain.GetFormat().wBitsPerSample == 24);
    QVERIFY2(plain.Resample(1, 46875), qPrintable(plain.GetLastError()));
    QCOMPARE(plain.GetNumSamples(), 8000u);
    // 8000 mono samples of 3 bytes. The lengths were checked just before, so neither buffer is
    // read past its end.
    QVERIFY(std::memcmp(plain.GetBuffer(), imported.GetBuffer(), 8000 * 3) == 0);
    QCOMPARE(std::memcmp(&plain.GetFormat(), &imported.GetFormat(), 18), 0);
}

void TestSongConvert::refused_files_data()
{
    QTest::addColumn<QByteArray>("file");
    // The size of the song slot in bytes; the rows with 0 are refused for other reasons than their
    // length. The last row gives 60 × 46875 × 3 = 8437500 bytes, while its 64 s would need
    // 9000000.
    QTest::addColumn<quint64>("maxBytes");
    QTest::addColumn<QString>("reason");
    const QByteArray f16 = fmt_body(1, 1, 44100, 16);
    QTest::newRow("empty") << QByteArray() << quint64(0) << "it is empty";
    QTest::newRow("text") << QByteArray("a list of songs\n") << quint64(0)
                          << "it is not an audio file Kestrova can read (WAV, AIFF, FLAC, Ogg "
                             "Vorbis or MP3)";
    QTest::newRow("no samples") << wav(f16, QByteArray()) << quint64(0) << "it holds no audio";
    // 46 bytes that declare 2 GiB: bounded by the file, nothing to read.
    QTest::newRow("2 GiB declared, none held")
        << riff(chunk("fmt ", f16)) + "data" + le32(0x80000000u) << quint64(0)
        << "it holds no audio";
    // libsndfile would walk the claimed 4 GiB for minutes.
    QTest::newRow("LIST chunk claiming 4 GiB")
        << riff(chunk("fmt ", f16)) + "LIST" + le32(0xFFFFBA2Eu) + QByteArray(100, char(0xFF))
        << quint64(0)
        << "its header is damaged (the LIST chunk claims 4294949422 bytes, and 100 follow it)";
    // The rate in the header is what gets refused; the few samples behind it are made at 44100 Hz
    // and play no part.
    QTest::newRow("rate of 721 MHz")
        << wav(fmt_body(1, 1, 721000000, 16), pcm(1, 44100, 16, 100)) << quint64(0)
        << "its sample rate of 721000000 Hz lies outside 1000 Hz to 768000 Hz";
    QTest::newRow("nine channels") << wav(fmt_body(1, 9, 44100, 16), pcm(9, 44100, 16, 100))
                                   << quint64(0) << "it has 9 channels; up to 8 can be read";
    // 64 s at 1 kHz against a slot of 60 s at 46875 Hz (mono, 3 bytes).
    QTest::newRow("longer than the slot")
        << wav(fmt_body(1, 1, 1000, 8), QByteArray(64000, char(128))) << quint64(60 * 46875 * 3)
        << "it lasts 1 min 04 s, and a song slot of this pedal holds at most 1 min 00 s";
}

void TestSongConvert::refused_files()
{
    QFETCH(QByteArray, file);
    QFETCH(quint64, maxBytes);
    QFETCH(QString, reason);
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    CWave song;
    QString error;
    int calls = 0;
    // The accented name shows that the message carries the file name through unchanged.
    QVERIFY(!CSongConvert::import_audio(buffer, QString::fromUtf8("chanson été.wav"), kMono,
                                        maxBytes, song, error, [&](quint64, quint64) { ++calls; }));
    QCOMPARE(error,
             QString::fromUtf8("The file 'chanson été.wav' cannot be imported: %1.").arg(reason));
    QCOMPARE(song.GetNumSamples(), 0u);
    // The refusal comes before any conversion work, so a progress display would not even have
    // started.
    QCOMPARE(calls, 0);
}

void TestSongConvert::fitted_lengths_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("channels");
    // All combinations, 40 rows. A single frame at 192000 Hz is 0.24 of a sample at 46875 Hz and
    // tests the lower bound; 1000 frames at 44100 Hz come to 1062.9, which fits to 17 store
    // frames, 1088 samples in mono or 1054 in stereo.
    for (int rate : {44100, 48000, 8000, 192000})
        for (int frames : {1, 63, 1000, 44100 + 7, 96001})
            for (int channels : {1, 2})
                QTest::addRow("%d Hz, %d frames, %d ch", rate, frames, channels)
                    << rate << frames << channels;
}

void TestSongConvert::fitted_lengths()
{
    // Whole store frames (64 mono samples, 62 stereo), the nearest to the
    // exact length, never none; and an export of exactly round(N × 48000 ÷
    // 46875) frames.
    QFETCH(int, rate);
    QFETCH(int, frames);
    QFETCH(int, channels);
    // The file is mono in every row; channels is the pedal's side and decides the store frame.
    QByteArray file = wav(fmt_body(1, 1, quint32(rate), 16), pcm(1, quint32(rate), 16, frames));
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const SSongFormat format = channels == 1 ? kMono : kStereo;
    const int unit = channels == 1 ? 64 : 62;
    CWave song;
    QString error;
    QVERIFY2(CSongConvert::import_audio(buffer, "x", format, 0, song, error), qPrintable(error));
    const double exact = double(frames) * 46875 / rate;
    const int got = int(song.GetNumSamples());
    QCOMPARE(got % unit, 0);
    QVERIFY(got >= unit);
    // The nearest whole store frame is at most half a frame away. A song of one store frame is
    // exempt, because very short input is brought up to it: 0.24 samples become 64, far more than
    // 32 away.
    QVERIFY2(got == unit || std::fabs(got - exact) <= unit / 2.0, qPrintable(QString::number(got)));
    QCOMPARE(song.GetBufferLength(), quint32(got * 3 * channels));

    QBuffer out;
    QVERIFY(out.open(QIODevice::ReadWrite));
    QVERIFY(
        CSongConvert::export_song(song.GetBuffer(), song.GetBufferLength(), format, out, error));
    // The fitted length is what gets exported, not the length of the original file: 1088 samples
    // make 1114.1, so 1114 frames.
    const quint64 exported = quint64(std::llround(got * 48000.0 / 46875));
    // An odd data chunk (mono, an odd frame count) ends in a pad byte.
    const quint64 data = exported * 3 * channels;
    // 46 is the 12 bytes up to WAVE, 8 + 18 for the format chunk and 8 for the data chunk's
    // header. With 131 mono frames the data takes 393 bytes, and the file 46 + 393 + 1 = 440.
    QCOMPARE(quint64(out.size()), 46 + data + data % 2);
    // The RIFF size leaves out its own 8 bytes but counts the pad byte.
    QCOMPARE(qFromLittleEndian<quint32>(out.data().constData() + 4), quint32(out.size() - 8));
    // The size can be told beforehand from the song's byte length alone and must match to the
    // byte, padding included.
    QCOMPARE(CSongConvert::export_size(song.GetBufferLength(), format), quint64(out.size()));
}

void TestSongConvert::same_input_same_bytes()
{
    QByteArray file = wav(fmt_body(1, 2, 44100, 24), pcm(2, 44100, 24, 30000));
    QByteArray first;
    for (int round = 0; round < 2; ++round)
    {
        QBuffer buffer(&file);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        CWave song;
        QString error;
        QVERIFY(CSongConvert::import_audio(buffer, "x", kStereo, 0, song, error));
        QBuffer out;
        QVERIFY(out.open(QIODevice::ReadWrite));
        QVERIFY(CSongConvert::export_song(song.GetBuffer(), song.GetBufferLength(), kStereo, out,
                                          error));
        // The export is made from the import, so comparing the exported files covers both steps.
        if (round == 0)
            first = out.data();
        else
            QVERIFY(out.data() == first);
    }
}

void TestSongConvert::threads_give_same_bytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("channels"); // the pedal's
    // Long enough to run side by side; an odd length makes a partial
    // last piece and an odd export.
    const int n = 3 * 44100 + 17;
    QTest::newRow("stereo file, mono pedal")
        << wav(fmt_body(1, 2, 44100, 16), pcm(2, 44100, 16, n)) << 1;
    QTest::newRow("stereo file, stereo pedal")
        << wav(fmt_body(1, 2, 44100, 24), pcm(2, 44100, 24, n)) << 2;
    QTest::newRow("mono file, stereo pedal")
        << wav(fmt_body(1, 1, 44100, 16), pcm(1, 44100, 16, n)) << 2;
}

void TestSongConvert::threads_give_same_bytes()
{
    // Import, export and the in-memory conversion, in turn on one thread
    // and side by side: the same bytes, and progress rising to the end.
    QFETCH(QByteArray, file);
    QFETCH(int, channels);
    const SSongFormat format = channels == 1 ? kMono : kStereo;
    // Index 0 holds the imported songs, 1 the exported files and 2 the in-memory conversions; each
    // list gets one entry per thread count, with the single-threaded run first as the reference.
    QList<QByteArray> results[3];
    for (unsigned threads : {1u, 2u, 3u})
    {
        CSongConvert::set_threads(threads);
        QBuffer in(&file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        CWave song;
        QString error;
        quint64 last = 0;
        bool rising = true;
        auto progress = [&](quint64 done, quint64 total)
        {
            // Progress may repeat a value but not fall back, and it may not pass the total; one
            // breach keeps rising false for good.
            rising = rising && done >= last && done <= total;
            last = done;
        };
        QVERIFY2(CSongConvert::import_audio(in, "x", format, 0, song, error, progress),
                 qPrintable(error));
        QVERIFY(rising);
        // Import progress counts the frames of the finished song and ends exactly at their number.
        QCOMPARE(last, quint64(song.GetNumSamples()));
        QBuffer out;
        QVERIFY(out.open(QIODevice::ReadWrite));
        // The export counts from the start again, so the last import value would make its first
        // report look like a step back.
        last = 0;
        QVERIFY2(CSongConvert::export_song(song.GetBuffer(), song.GetBufferLength(), format, out,
                                           error, progress),
                 qPrintable(error));
        QVERIFY(rising);
        CWave plain;
        // The import has moved the device, and the plain reader starts where it stands.
        QVERIFY(in.seek(0));
        QVERIFY(plain.Read(in, "x", error));
        // This converts the original file to 48000 Hz, not the imported song, so its bytes are
        // compared only with its own runs and not with the export.
        QVERIFY2(CSongConvert::convert(plain, quint16(channels), 48000, error), qPrintable(error));
        results[0] << QByteArray(reinterpret_cast<const char*>(song.GetBuffer()),
                                 int(song.GetBufferLength()));
        results[1] << out.data();
        results[2] << QByteArray(reinterpret_cast<const char*>(plain.GetBuffer()),
                                 int(plain.GetBufferLength()));
    }
    // Back to the setting used by the other tests, so that they do not go on with three threads.
    CSongConvert::set_threads(0);
    for (const QList<QByteArray>& r : results)
    {
        // Equal results prove nothing if they are all empty.
        QVERIFY(!r[0].isEmpty());
        QVERIFY(r[1] == r[0]);
        QVERIFY(r[2] == r[0]);
    }
}

void TestSongConvert::channel_policy()
{
    // Six channels: mono takes channel 1, stereo channels 1 and 2; a mono
    // file gives both sides the identical samples.
    const int n = 9000;
    // Channel c has the same tone in all three files, so the first channel of the six-channel file
    // holds the very samples of the mono file.
    QByteArray six = wav(fmt_body(1, 6, 44100, 16), pcm(6, 44100, 16, n));
    QByteArray one = wav(fmt_body(1, 1, 44100, 16), pcm(1, 44100, 16, n));
    QByteArray two = wav(fmt_body(1, 2, 44100, 16), pcm(2, 44100, 16, n));
    // Returns the imported song's bytes and does not report a failed import itself; the check that
    // duo is not empty covers the mono file.
    auto import = [](QByteArray& file, const SSongFormat& f)
    {
        QBuffer b(&file);
        b.open(QIODevice::ReadOnly);
        CWave w;
        QString error;
        CSongConvert::import_audio(b, "x", f, 0, w, error);
        return QByteArray(reinterpret_cast<const char*>(w.GetBuffer()), int(w.GetBufferLength()));
    };
    // Equality to the byte shows that channel 1 is taken alone: a mix with the other five would
    // differ.
    QCOMPARE(import(six, kMono), import(one, kMono));
    QCOMPARE(import(six, kStereo), import(two, kStereo));
    const QByteArray duo = import(one, kStereo);
    QVERIFY(!duo.isEmpty());
    bool differ = false;
    // One stereo frame is 6 bytes, 3 for the left sample and 3 for the right.
    for (int i = 0; i < duo.size(); i += 6)
        differ |= duo.mid(i, 3) != duo.mid(i + 3, 3);
    QVERIFY(!differ);
    // The left side of a stereo file is the mono file's channel.
    const QByteArray st = import(two, kStereo);
    for (int i = 0; i < st.size(); i += 6)
        differ |= st.mid(i, 3) != duo.mid(i, 3);
    QVERIFY(!differ);
}

void TestSongConvert::loop_seam_is_clean_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    // Leftover parts of a store frame from none to nearly one.
    QTest::newRow("44.1 kHz, 4.03 s") << 44100 << 4 * 44100 + 1323;
    // 140625 samples at 46875 Hz, or 2197.27 store frames of 64.
    QTest::newRow("44.1 kHz, 3 s") << 44100 << 3 * 44100;
    // 468796.9 samples, or 7324.95 store frames: nearly a whole one is left over.
    QTest::newRow("48 kHz, 10.001 s") << 48000 << 480048;
    // 93796.9 samples, or 1465.58 store frames.
    QTest::newRow("48 kHz, 2.001 s") << 48000 << 96048;
}

void TestSongConvert::loop_seam_is_clean()
{
    // A loop of whole 1 kHz cycles whose length is no whole number of store
    // frames, imported and exported again; the seam taken as a cycle. A cut
    // partial frame or a zero-padded edge shows as tens of dB.
    QFETCH(int, rate);
    QFETCH(int, frames);
    // Frames ÷ (rate ÷ 1000) is the number of 1 kHz cycles, whole in every row: 480048 ÷ 48 =
    // 10001. The source therefore has no click of its own at the seam.
    const CWave src = sine_loop(quint32(rate), quint32(frames), frames / (rate / 1000.0));
    QByteArray file = wav(fmt_body(1, 1, quint32(rate), 24),
                          QByteArray(reinterpret_cast<const char*>(src.GetBuffer()), frames * 3));
    QBuffer in(&file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    CWave song;
    QString error;
    QVERIFY(CSongConvert::import_audio(in, "x", kMono, 0, song, error));
    QBuffer out;
    QVERIFY(out.open(QIODevice::ReadWrite));
    QVERIFY(CSongConvert::export_song(song.GetBuffer(), song.GetBufferLength(), kMono, out, error));
    // The export leaves the buffer at its end, so it must be rewound before reading.
    QVERIFY(out.seek(0));
    CWave back;
    QVERIFY(back.Read(out, "x", error));
    const double length = double(frames) * 48000 / rate;
    // Fitting moves the length by at most 32 samples at 46875 Hz, which is 32.8 at 48000 Hz;
    // rounding the export adds up to half a frame, 33.3 in all.
    QVERIFY2(std::fabs(back.GetNumSamples() - length) <= 33.5,
             qPrintable(QString::number(back.GetNumSamples())));
    const double click = seam_click_db(back);
    // 1 dB lets the sharpest bend near the seam exceed the sharpest elsewhere by about 12 percent.
    QVERIFY2(click <= 1.0, qPrintable(QString::number(click)));
}

void TestSongConvert::export_file()
{
    // The export is the clip's conversion, written as this system writes
    // WAV files: an 18-byte format record and nothing after the data but
    // the pad byte of an odd-sized chunk (48079 mono frames here).
    const CWave src = sine_loop(46875, 46875 + 77, 440);
    QBuffer out;
    QVERIFY(out.open(QIODevice::ReadWrite));
    QVERIFY(out.write("keep") == 4); // writing starts where the device stands
    QString error;
    QList<quint64> progress;
    // The length is given 2 bytes too long. That is less than one 3-byte sample, so the song still
    // counts as 46952 frames.
    QVERIFY(CSongConvert::export_song(src.GetBuffer(), src.GetBufferLength() + 2, kMono, out, error,
                                      [&](quint64 d, quint64 t)
                                      {
                                          // A failed comparison here leaves only the callback: Qt
                                          // Test records the failure, and the export itself runs
                                          // on.
                                          QCOMPARE(t, quint64(48079));
                                          progress << d;
                                      }));
    QCOMPARE(progress.last(), quint64(48079));
    // Works on a copy, because Resample changes the clip it is called on.
    CWave converted(src);
    QVERIFY(converted.Resample(1, 48000));
    QCOMPARE(converted.GetNumSamples(), 48079u); // round(46952 × 48000 ÷ 46875)
    const QByteArray bytes = out.data();
    QCOMPARE(bytes.left(4), QByteArray("keep"));
    // Built by the fixture and not by the code under test. 48079 × 3 = 144237 bytes is odd, so a
    // zero byte follows the data chunk and is counted in the RIFF size but not in the chunk's own.
    const QByteArray expected =
        riff(chunk("fmt ", fixture::kMono48000x24) +
             chunk("data", QByteArray(reinterpret_cast<const char*>(converted.GetBuffer()),
                                      int(converted.GetBufferLength()))) +
             QByteArray(1, '\0'));
    QVERIFY(bytes.mid(4) == expected);
    // The device is left behind the last byte written, even if the header was visited again.
    QCOMPARE(out.pos(), qint64(bytes.size()));
}

void TestSongConvert::export_write_failure()
{
    const CWave src = sine_loop(46875, 1000, 10);
    QByteArray held;
    // A buffer opened for reading only refuses every write, so the export fails from its very
    // first bytes.
    QBuffer readOnly(&held);
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY(
        !CSongConvert::export_song(src.GetBuffer(), src.GetBufferLength(), kMono, readOnly, error));
    QCOMPARE(error, QString("The WAV file could not be written completely."));

    // A disk that fills up half way: the stages side by side stop too.
    class CFullDisk : public QBuffer
    {
    protected:
        qint64 writeData(const char* data, qint64 len) override
        {
            // Refuses any write that would end beyond 300000 bytes. The song below makes 204800
            // frames, 614400 bytes of samples, so the failure comes when conversion is well under
            // way.
            return pos() + len > 300000 ? -1 : QBuffer::writeData(data, len);
        }
    };
    const CWave song = sine_loop(46875, 200000, 440);
    for (unsigned threads : {1u, 2u})
    {
        CSongConvert::set_threads(threads);
        CFullDisk full;
        QVERIFY(full.open(QIODevice::ReadWrite));
        // Cleared, so that a message left over from the round before cannot satisfy the
        // comparison.
        error.clear();
        QVERIFY(!CSongConvert::export_song(song.GetBuffer(), song.GetBufferLength(), kMono, full,
                                           error));
        QCOMPARE(error, QString("The WAV file could not be written completely."));
    }
    CSongConvert::set_threads(0);
}

void TestSongConvert::lossless_export_has_wav_samples_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("majorFormat"); // libsndfile's reading of the file
    QTest::newRow("flac mono") << int(EXPORT_FLAC) << 1 << int(SF_FORMAT_FLAC);
    QTest::newRow("flac stereo") << int(EXPORT_FLAC) << 2 << int(SF_FORMAT_FLAC);
    QTest::newRow("aiff mono") << int(EXPORT_AIFF) << 1 << int(SF_FORMAT_AIFF);
    QTest::newRow("aiff stereo") << int(EXPORT_AIFF) << 2 << int(SF_FORMAT_AIFF);
}

void TestSongConvert::lossless_export_has_wav_samples()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, majorFormat);
    // Full-scale peaks and the quietest steps survive only a lossless path.
    CWave src = sine_loop(46875, 46875 / 2 + 31, 997);
    // The rate stays at 46875 Hz; the step is there to give the clip the wanted number of
    // channels.
    QVERIFY(CSongConvert::convert(src, quint16(channels), 46875, m_error));
    // Taken after the conversion, since a stereo clip needs twice the bytes of the mono one.
    unsigned char* p = src.GetBuffer();
    // Runs over the bytes of one frame, with b % 3 the place within a sample, low byte first.
    // Frame 0 becomes FF FF 7F, or 8388607, frame 1 00 00 80, or -8388608, and frame 2 01 00 00,
    // or 1, in every channel.
    for (int b = 0; b < 3 * channels; ++b)
    {
        p[b] = b % 3 == 2 ? 0x7F : 0xFF;                // +full scale
        p[3 * channels + b] = b % 3 == 2 ? 0x80 : 0x00; // -full scale
        p[6 * channels + b] = b % 3 == 0 ? 0x01 : 0x00; // one step
    }
    const SSongFormat source = channels == 1 ? kMono : kStereo;

    // Reads an exported file back as integers, so no float rounding can hide a difference. Any
    // failure, or a file that is not 48000 Hz, 24-bit and of the wanted channels, gives an empty
    // list.
    auto samples = [&](QIODevice& file, int& major)
    {
        CAudioReader reader;
        std::vector<qint32> all;
        if (!file.seek(0) || !reader.open(file, QStringLiteral("export")))
            return all;
        major = reader.format() & SF_FORMAT_TYPEMASK;
        all.resize(size_t(reader.frames()) * size_t(reader.channels()));
        if (reader.read_int(all.data(), qint64(reader.frames())) != qint64(reader.frames()) ||
            reader.sample_rate() != 48000 || reader.channels() != channels ||
            reader.pcm_bits() != 24)
            all.clear();
        return all;
    };
    QBuffer wav;
    QBuffer lossless;
    QVERIFY(wav.open(QIODevice::ReadWrite) && lossless.open(QIODevice::ReadWrite));
    QString error;
    // The WAV export is the reference, because the export resamples to 48000 Hz and the samples of
    // src no longer appear in it unchanged.
    QVERIFY(ExportFormat::write_song(src.GetBuffer(), src.GetBufferLength(), source, EXPORT_WAV,
                                     wav, error));
    // A directory of its own, so that the last check can demand that nothing at all is left in it,
    // hidden files included.
    QTemporaryDir temp;
    QVERIFY2(ExportFormat::write_song(src.GetBuffer(), src.GetBufferLength(), source,
                                      EExportFormat(format), lossless, error, temp.path()),
             qPrintable(error));
    int wavMajor = 0;
    int major = 0;
    const std::vector<qint32> expected = samples(wav, wavMajor);
    const std::vector<qint32> got = samples(lossless, major);
    QCOMPARE(wavMajor, SF_FORMAT_WAV);
    QCOMPARE(major, majorFormat);
    // Without this, two files that both failed to read would compare as equal.
    QVERIFY(!expected.empty());
    QVERIFY(got == expected);
    // The temporary WAV is gone.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Starts a core application without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestSongConvert)
#include "tst_song_convert.moc"
