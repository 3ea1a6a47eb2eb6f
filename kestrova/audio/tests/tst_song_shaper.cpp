// Shaping on import: each step on synthetic frames with exact expectations
// (trimmed lengths to the sample, the peak after normalising, EBU reference
// loudness, the fade curve, a seam without a step, channel choices, tempo
// lengths), then the import road: shaping off gives the old bytes, shaped
// imports keep exact samples and lengths, and bad options are refused.
#include "WavFixture.h"

#include "audio/CSongConvert.h"
#include "audio/CSongShaper.h"
#include "audio/CWave.h"
#include "audio/ShapingSettings.h"
#include "util/CSettings.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

using namespace fixture;

Q_DECLARE_METATYPE(SShapingOptions)
Q_DECLARE_METATYPE(SSongFormat)

namespace
{
const quint32 kRate = 46875;

// A stereo (or mono) 1 kHz sine of the given peak in dBFS on every channel.
std::vector<float> sine(unsigned ch, quint32 rate, double seconds, double peakDb,
                        double hz = 1000.0)
{
    const quint64 n = quint64(seconds * rate);
    const double a = std::pow(10.0, peakDb / 20.0);
    std::vector<float> x(size_t(n * ch));
    for (quint64 i = 0; i < n; ++i)
        for (unsigned c = 0; c < ch; ++c)
            x[i * ch + c] = float(a * std::sin(2 * M_PI * hz * double(i) / rate));
    return x;
}

float peak(const std::vector<float>& x)
{
    float p = 0;
    for (float v : x)
        p = qMax(p, std::fabs(v));
    return p;
}

SShapingOptions none()
{
    return SShapingOptions();
}

bool shape(std::vector<float>& x, unsigned& ch, const SShapingOptions& o, SShapingReport& r,
           quint32 unit = 0, quint32 rate = kRate)
{
    QString error;
    const bool ok = CSongShaper::shape(x, ch, rate, unit, o, r, error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

// A WAV file of 24-bit frames (interleaved ints) at rate.
QByteArray wav24(unsigned ch, quint32 rate, const std::vector<qint32>& s)
{
    QByteArray data;
    for (qint32 v : s)
        data += char(v & 0xFF), data += char((v >> 8) & 0xFF), data += char((v >> 16) & 0xFF);
    return wav(fmt_body(1, quint16(ch), rate, 24), data);
}

qint32 s24(const unsigned char* p)
{
    return qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 8;
}

bool import(const QByteArray& file, const SSongFormat& target, const SShapingOptions* o,
            CWave& song, QString& error, SShapingReport* report = nullptr)
{
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return CSongConvert::import_audio(buffer, "in.wav", target, 0, song, error, {}, o, report);
}

QByteArray song_bytes(const CWave& w)
{
    return QByteArray(reinterpret_cast<const char*>(w.GetBuffer()), int(w.GetBufferLength()));
}

// A 16-bit stereo file at 44100 Hz with distinct channels.
QByteArray music_wav(double seconds)
{
    const int n = int(seconds * 44100);
    QByteArray data;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            data += le16(quint16(
                qint16(9000 * std::sin(i * (0.031 + 0.017 * c)) + 3000 * std::sin(i * 0.0021))));
    return wav(fmt_body(1, 2, 44100, 16), data);
}

const SSongFormat kMono = {1, kRate, 192};
const SSongFormat kStereo = {2, kRate, 372};
} // namespace

class TestSongShaper : public QObject
{
    Q_OBJECT

private slots:
    void trim_data();
    void trim();
    void normalise_peak_data();
    void normalise_peak();
    void loudness_reference_data();
    void loudness_reference();
    void loudness_match_data();
    void loudness_match();
    void fade_curve_data();
    void fade_curve();
    void seam_without_step_data();
    void seam_without_step();
    void channels_data();
    void channels();
    void tempo_lengths_data();
    void tempo_lengths();
    void fit_to_tempo_data();
    void fit_to_tempo();
    void off_gives_the_same_bytes_data();
    void off_gives_the_same_bytes();
    void shaped_import();
    void refused_options_data();
    void refused_options();
    void remembered_settings();
};

void TestSongShaper::trim_data()
{
    QTest::addColumn<unsigned>("ch");
    QTest::addColumn<int>("lead");
    QTest::addColumn<float>("leadLevel");
    QTest::addColumn<int>("tail");
    QTest::addColumn<float>("tailLevel");
    QTest::addColumn<double>("thresholdDb");
    QTest::addColumn<int>("trimmedStart");
    QTest::addColumn<int>("trimmedEnd");

    // The body is 5000 frames at 0.5 on the last channel only.
    QTest::newRow("digital silence") << 1u << 1000 << 0.0f << 700 << 0.0f << -60.0 << 1000 << 700;
    QTest::newRow("hiss below") << 1u << 333 << 0.0009f << 1 << -0.0009f << -60.0 << 333 << 1;
    QTest::newRow("hiss above stays") << 1u << 333 << 0.0011f << 20 << 0.0f << -60.0 << 0 << 20;
    // A frame exactly at the threshold counts as sound.
    QTest::newRow("at threshold") << 1u << 10 << 0.01f << 10 << 0.0099f << -40.0 << 0 << 10;
    QTest::newRow("nothing to trim") << 1u << 0 << 0.0f << 0 << 0.0f << -60.0 << 0 << 0;
    // Loudest channel per frame: a silent left does not make silence.
    QTest::newRow("stereo, right only") << 2u << 48 << 0.0f << 17 << 0.0f << -90.0 << 48 << 17;
}

void TestSongShaper::trim()
{
    QFETCH(unsigned, ch);
    QFETCH(int, lead);
    QFETCH(float, leadLevel);
    QFETCH(int, tail);
    QFETCH(float, tailLevel);
    QFETCH(double, thresholdDb);
    QFETCH(int, trimmedStart);
    QFETCH(int, trimmedEnd);

    const int body = 5000;
    std::vector<float> x;
    for (int i = 0; i < lead + body + tail; ++i)
        for (unsigned c = 0; c < ch; ++c)
        {
            const bool inBody = i >= lead && i < lead + body;
            x.push_back(inBody ? (c + 1 == ch ? 0.5f * (i % 2 ? 1 : -1) : 0.0f)
                               : (i < lead ? leadLevel : tailLevel));
        }
    const std::vector<float> in = x;
    SShapingOptions o;
    o.trim = true;
    o.trim_db = thresholdDb;
    SShapingReport r;
    unsigned outCh = ch;
    QVERIFY(shape(x, outCh, o, r));
    QCOMPARE(outCh, ch);
    QCOMPARE(int(r.trimmed_start), trimmedStart);
    QCOMPARE(int(r.trimmed_end), trimmedEnd);
    const int kept = lead + body + tail - trimmedStart - trimmedEnd;
    QCOMPARE(int(x.size()), kept * int(ch));
    QCOMPARE(int(r.frames), kept);
    // The samples kept are the file's own.
    QVERIFY(std::equal(x.begin(), x.end(), in.begin() + trimmedStart * int(ch)));

    // Nothing above the threshold at all: refused, not an empty song.
    std::vector<float> quiet(300, 1e-7f);
    unsigned one = 1;
    QString error;
    QVERIFY(!CSongShaper::shape(quiet, one, kRate, 0, o, r, error));
    QCOMPARE(error, QString("The audio lies below the trim threshold of %1 dBFS throughout: "
                            "nothing is left of it.")
                        .arg(thresholdDb));
}

void TestSongShaper::normalise_peak_data()
{
    QTest::addColumn<double>("targetDb");
    QTest::addColumn<double>("sourcePeakDb");
    QTest::newRow("up to 0 dBFS") << 0.0 << -12.0;
    QTest::newRow("up to -1 dBFS") << -1.0 << -30.0;
    QTest::newRow("down to -6 dBFS") << -6.0 << -0.5;
    QTest::newRow("down to -60 dBFS") << -60.0 << -3.0;
}

void TestSongShaper::normalise_peak()
{
    QFETCH(double, targetDb);
    QFETCH(double, sourcePeakDb);
    std::vector<float> x = sine(2, kRate, 0.5, sourcePeakDb, 997.0);
    SShapingOptions o;
    o.gain = SHAPING_GAIN_PEAK;
    o.gain_level = targetDb;
    SShapingReport r;
    unsigned ch = 2;
    QVERIFY(shape(x, ch, o, r));
    const double want = std::pow(10.0, targetDb / 20.0);
    QVERIFY2(std::fabs(peak(x) - want) <= want * 1e-6, qPrintable(QString::number(peak(x))));
    QVERIFY(std::fabs(r.gain_db - (targetDb - r.peak_db)) < 1e-9);

    // Through the import: the peak of the 24-bit song, to the step.
    const quint32 n = 20000;
    std::vector<qint32> s(n);
    for (quint32 i = 0; i < n; ++i)
        s[i] = qint32(std::lround(std::pow(10.0, sourcePeakDb / 20.0) * 8388607 *
                                  std::sin(2 * M_PI * 440.0 * i / kRate)));
    CWave song;
    QString error;
    QVERIFY2(import(wav24(1, kRate, s), {1, kRate, 0}, &o, song, error), qPrintable(error));
    qint32 top = 0;
    for (quint32 i = 0; i < song.GetNumSamples(); ++i)
        top = qMax(top, qAbs(s24(song.GetBuffer() + 3 * i)));
    QVERIFY(qAbs(top - qMin<qint32>(8388607, qint32(std::lround(want * 8388608)))) <= 1);
}

void TestSongShaper::loudness_reference_data()
{
    QTest::addColumn<unsigned>("ch");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<double>("peakDb");
    QTest::addColumn<double>("lufs");
    // The EBU's first two test signals: a 1 kHz stereo sine, 20 s, at
    // -23 and -33 dBFS per channel, read as -23.0 and -33.0 LUFS (±0.1).
    QTest::newRow("EBU case 1, 48 kHz") << 2u << 48000u << -23.0 << -23.0;
    QTest::newRow("EBU case 2, 48 kHz") << 2u << 48000u << -33.0 << -33.0;
    QTest::newRow("case 1 at the pedal's rate") << 2u << kRate << -23.0 << -23.0;
    // One channel sounds on both speakers: the same as the stereo pair.
    QTest::newRow("mono as dual mono") << 1u << kRate << -23.0 << -23.0;
}

void TestSongShaper::loudness_reference()
{
    QFETCH(unsigned, ch);
    QFETCH(quint32, rate);
    QFETCH(double, peakDb);
    QFETCH(double, lufs);
    const std::vector<float> x = sine(ch, rate, 20.0, peakDb);
    const double got = CSongShaper::loudness(x.data(), x.size() / ch, ch, rate);
    QVERIFY2(std::fabs(got - lufs) <= 0.1, qPrintable(QString::number(got)));
}

void TestSongShaper::loudness_match_data()
{
    QTest::addColumn<double>("sourceDb");
    QTest::addColumn<double>("target");
    QTest::addColumn<bool>("held");
    QTest::addColumn<double>("peakAfterDb");
    QTest::newRow("up 10 LU") << -30.0 << -20.0 << false << -20.0;
    QTest::newRow("down") << -6.0 << -23.0 << false << -23.0;
    // -0.5 LUFS would need a peak of -0.5 dBFS: held at the ceiling.
    QTest::newRow("held at the ceiling") << -20.0 << -0.5 << true << -1.0;
}

void TestSongShaper::loudness_match()
{
    QFETCH(double, sourceDb);
    QFETCH(double, target);
    QFETCH(bool, held);
    QFETCH(double, peakAfterDb);
    std::vector<float> x = sine(2, kRate, 10.0, sourceDb);
    SShapingOptions o;
    o.gain = SHAPING_GAIN_LOUDNESS;
    o.gain_level = target;
    SShapingReport r;
    unsigned ch = 2;
    QVERIFY(shape(x, ch, o, r));
    QCOMPARE(r.gain_held, held);
    QVERIFY(std::fabs(r.loudness - sourceDb) <= 0.1);
    const double after = CSongShaper::loudness(x.data(), x.size() / 2, 2, kRate);
    QVERIFY2(std::fabs(after - (held ? peakAfterDb : target)) <= 0.1,
             qPrintable(QString::number(after)));
    QVERIFY(std::fabs(20 * std::log10(peak(x)) - peakAfterDb) <= 0.1);
    if (held)
        QVERIFY(CSongShaper::describe(o, r, kRate)
                    .contains("held so the peak stays at -1.0 dBFS: -1.0 LUFS instead of -0.5"));

    // Silence is left alone, not raised by an infinite gain.
    std::vector<float> silent(2000, 0.0f);
    QVERIFY(shape(silent, ch, o, r));
    QCOMPARE(peak(silent), 0.0f);
    QCOMPARE(r.gain_db, 0.0);
}

void TestSongShaper::fade_curve_data()
{
    QTest::addColumn<int>("step"); // frames from the clip's edge
    QTest::addColumn<double>("gain");
    // 64 ms at 46875 Hz is 3000 frames.
    QTest::newRow("edge") << 0 << 0.0;
    QTest::newRow("a third") << 1000 << 0.5; // sin(π/6)
    QTest::newRow("half way, -3 dB") << 1500 << std::sqrt(0.5);
    QTest::newRow("last faded") << 2999 << std::sin(M_PI / 2 * 2999 / 3000);
    QTest::newRow("past the fade") << 3000 << 1.0;
}

void TestSongShaper::fade_curve()
{
    QFETCH(int, step);
    QFETCH(double, gain);
    const int n = 20000;
    std::vector<float> x(size_t(n) * 2, 0.5f);
    SShapingOptions o;
    o.fade_in_ms = 64;
    o.fade_out_ms = 64;
    SShapingReport r;
    unsigned ch = 2;
    QVERIFY(shape(x, ch, o, r));
    QCOMPARE(int(x.size()), 2 * n);
    for (unsigned c = 0; c < 2; ++c)
    {
        QVERIFY(std::fabs(x[size_t(step) * 2 + c] - 0.5 * gain) < 1e-7);
        QVERIFY(std::fabs(x[size_t(n - 1 - step) * 2 + c] - 0.5 * gain) < 1e-7);
    }
}

void TestSongShaper::seam_without_step_data()
{
    QTest::addColumn<bool>("ramp");
    QTest::addColumn<double>("seamMs");
    QTest::newRow("ramp") << true << 64.0;
    QTest::newRow("sine cut mid-cycle") << false << 64.0;
    QTest::newRow("ramp, short seam") << true << 2.0;
}

void TestSongShaper::seam_without_step()
{
    QFETCH(bool, ramp);
    QFETCH(double, seamMs);
    const int n = 46875;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = ramp ? float(-0.9 + 1.8 * i / (n - 1))
                            : float(0.8 * std::sin(2 * M_PI * 440.37 * i / kRate + 0.3));
    const std::vector<float> in = x;
    // The largest step between neighbours, the loop taken as a cycle.
    const auto worst = [](const std::vector<float>& v)
    {
        double w = std::fabs(double(v.front()) - v.back());
        for (size_t i = 1; i < v.size(); ++i)
            w = qMax(w, std::fabs(double(v[i]) - v[i - 1]));
        return w;
    };
    double ownStep = 0; // the signal's own largest step, seam aside
    for (size_t i = 1; i < in.size(); ++i)
        ownStep = qMax(ownStep, std::fabs(double(in[i]) - in[i - 1]));
    QVERIFY(worst(in) > 100 * ownStep || !ramp); // the bare loop clicks

    SShapingOptions o;
    o.seam_ms = seamMs;
    SShapingReport r;
    unsigned ch = 1;
    QVERIFY(shape(x, ch, o, r));
    const int s = int(std::lround(seamMs * kRate / 1000));
    // Shorter by the seam; the end is the file's own, and the start is the
    // sample that followed it.
    QCOMPARE(int(x.size()), n - s);
    QCOMPARE(x.back(), in[size_t(n - s - 1)]);
    QCOMPARE(x.front(), in[size_t(n - s)]);
    // The crossfade moves by at most the equal-power curve's slope across
    // the gap between the two ends.
    const double bound = std::sqrt(2.0) * ownStep + M_PI / 2 / s * 1.8;
    QVERIFY2(worst(x) <= bound, qPrintable(QString("%1 > %2").arg(worst(x)).arg(bound)));
}

void TestSongShaper::channels_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<unsigned>("outCh");
    QTest::addColumn<float>("first");
    QTest::addColumn<float>("second");
    QTest::newRow("both") << int(SHAPING_CHANNELS_BOTH) << 2u << 0.25f << -0.5f;
    QTest::newRow("left") << int(SHAPING_CHANNELS_LEFT) << 1u << 0.25f << 0.25f;
    QTest::newRow("right") << int(SHAPING_CHANNELS_RIGHT) << 1u << -0.5f << -0.5f;
    QTest::newRow("sum: the mean") << int(SHAPING_CHANNELS_SUM) << 1u << -0.125f << -0.125f;
}

void TestSongShaper::channels()
{
    QFETCH(int, choice);
    QFETCH(unsigned, outCh);
    QFETCH(float, first);
    QFETCH(float, second);
    std::vector<float> x;
    for (int i = 0; i < 100; ++i)
        x.insert(x.end(), {0.25f, -0.5f});
    SShapingOptions o;
    o.channels = EShapingChannels(choice);
    SShapingReport r;
    unsigned ch = 2;
    QVERIFY(shape(x, ch, o, r));
    QCOMPARE(ch, outCh);
    QCOMPARE(int(x.size()), 100 * int(outCh));
    QCOMPARE(x[0], first);
    QCOMPARE(x[outCh == 2 ? 1 : 99], second);

    // Through the import, on a mono pedal: the chosen channel, bit for bit
    // (a file at the pedal's rate passes the resampler unchanged).
    std::vector<qint32> s;
    for (int i = 0; i < 640; ++i)
        s.insert(s.end(), {1000 * i, -3 * i - 1});
    CWave song;
    QString error;
    QVERIFY2(import(wav24(2, kRate, s), kMono, &o, song, error), qPrintable(error));
    QCOMPARE(int(song.GetNumSamples()), 640);
    for (int i = 0; i < 640; ++i)
    {
        const qint32 l = 1000 * i, rr = -3 * i - 1;
        // "both" on a mono pedal keeps the left channel, as without shaping.
        const qint32 want = choice == SHAPING_CHANNELS_RIGHT ? rr
                            : choice == SHAPING_CHANNELS_SUM ? qint32(std::lrint((l + rr) / 2.0))
                                                             : l;
        QVERIFY2(qAbs(s24(song.GetBuffer() + 3 * i) - want) <= (choice == SHAPING_CHANNELS_SUM),
                 qPrintable(QString::number(i)));
    }
}

void TestSongShaper::tempo_lengths_data()
{
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("beats");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<quint64>("frames");
    QTest::newRow("120 BPM, 2 bars: 4 s") << 120.0 << 2 << 4 << kRate << quint64(187500);
    QTest::newRow("90 BPM, 1 bar") << 90.0 << 1 << 4 << kRate << quint64(125000);
    QTest::newRow("waltz, 100 BPM, 3 bars") << 100.0 << 3 << 3 << 48000u << quint64(259200);
    // 351562.5 frames: the half rounds up.
    QTest::newRow("128 BPM, 4 bars") << 128.0 << 4 << 4 << kRate << quint64(351563);
    QTest::newRow("7/8 at 174.5 BPM") << 174.5 << 2 << 7 << kRate << quint64(225645);
}

void TestSongShaper::tempo_lengths()
{
    QFETCH(double, bpm);
    QFETCH(int, bars);
    QFETCH(int, beats);
    QFETCH(quint32, rate);
    QFETCH(quint64, frames);
    QCOMPARE(CSongShaper::tempo_frames(bpm, bars, beats, rate), frames);
    // The tempo of the rounded length is within half a frame of the asked.
    const double back = CSongShaper::loop_tempo(frames, bars, beats, rate);
    QVERIFY(std::fabs(back - bpm) <= bpm * 0.5 / double(frames));
    QCOMPARE(CSongShaper::loop_tempo(187520, 2, 4, kRate), 120.0 * 187500 / 187520);
}

void TestSongShaper::fit_to_tempo_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<quint32>("unit");
    QTest::addColumn<double>("seamMs");
    QTest::addColumn<int>("loop");
    // 120 BPM, 2 bars at 46875 Hz: 187500 frames.
    QTest::newRow("padded") << 100000 << 0u << 0.0 << 187500;
    QTest::newRow("cut") << 250000 << 0u << 0.0 << 187500;
    QTest::newRow("exact") << 187500 << 0u << 0.0 << 187500;
    // The pedal keeps whole store frames of 64: the nearest, 2930 of them.
    QTest::newRow("store frames") << 250000 << 64u << 0.0 << 187520;
    // The seam folds the tail beyond the bar line onto the head.
    QTest::newRow("with a seam") << 250000 << 0u << 20.0 << 187500;
}

void TestSongShaper::fit_to_tempo()
{
    QFETCH(int, source);
    QFETCH(quint32, unit);
    QFETCH(double, seamMs);
    QFETCH(int, loop);
    std::vector<float> x(static_cast<size_t>(source));
    for (int i = 0; i < source; ++i)
        x[size_t(i)] = float(0.001 * (i % 1000 + 1));
    const std::vector<float> in = x;
    SShapingOptions o;
    o.bpm = 120;
    o.bars = 2;
    o.seam_ms = seamMs;
    SShapingReport r;
    unsigned ch = 1;
    QVERIFY(shape(x, ch, o, r, unit));
    QCOMPARE(int(x.size()), loop);
    QCOMPARE(int(r.frames), loop);
    const int s = int(std::lround(seamMs * kRate / 1000));
    const int kept = qMin(source, loop);
    for (int i = s; i < loop; ++i)
        QCOMPARE(x[size_t(i)], i < kept ? in[size_t(i)] : 0.0f);
    if (s > 0)
        QCOMPARE(x[0], in[size_t(loop)]);
    QVERIFY(CSongShaper::describe(o, r, kRate)
                .endsWith(QString("%1 s, %2 BPM in 2 bar(s)")
                              .arg(double(loop) / kRate, 0, 'f', 3)
                              .arg(120.0 * 187500 / loop, 0, 'f', 2)));
}

void TestSongShaper::off_gives_the_same_bytes_data()
{
    QTest::addColumn<SSongFormat>("target");
    QTest::newRow("mono pedal") << kMono;
    QTest::newRow("stereo pedal") << kStereo;
    QTest::newRow("no store frames") << SSongFormat{2, kRate, 0};
}

void TestSongShaper::off_gives_the_same_bytes()
{
    QFETCH(SSongFormat, target);
    const QByteArray file = music_wav(1.3);
    CWave before, off;
    QString error;
    QVERIFY(import(file, target, nullptr, before, error));
    const SShapingOptions o;
    QVERIFY(o.is_off());
    SShapingReport r;
    r.gain_db = 5;
    QVERIFY(import(file, target, &o, off, error, &r));
    QCOMPARE(song_bytes(off), song_bytes(before));
    QCOMPARE(off.GetFormat().nSamplesPerSec, before.GetFormat().nSamplesPerSec);
    QCOMPARE(r.gain_db, 0.0);
}

void TestSongShaper::shaped_import()
{
    // A file at the pedal's rate: 1000 frames of silence, 10000 of sound,
    // 500 of silence. Trimmed, the sound starts at the song's first sample;
    // 10000 frames become 9984, the nearest whole store frame (156 × 64).
    std::vector<qint32> s(11500, 0);
    for (int i = 0; i < 10000; ++i)
        s[size_t(1000 + i)] = qint32(3000000 * std::sin(0.01 * (i + 1)));
    SShapingOptions o;
    o.trim = true;
    o.trim_db = -80;
    CWave song;
    QString error;
    SShapingReport r;
    QVERIFY2(import(wav24(1, kRate, s), kMono, &o, song, error, &r), qPrintable(error));
    QCOMPARE(int(song.GetNumSamples()), 9984);
    QCOMPARE(int(r.trimmed_start), 1000);
    QCOMPARE(int(r.trimmed_end), 500);
    for (int i = 0; i < 9984; ++i)
        QCOMPARE(s24(song.GetBuffer() + 3 * i), s[size_t(1000 + i)]);
    // The same file on a stereo pedal: both sides, 161 store frames of 62.
    QVERIFY2(import(wav24(1, kRate, s), kStereo, &o, song, error), qPrintable(error));
    QCOMPARE(int(song.GetNumSamples()), 9982);
    for (int i = 0; i < 9982; ++i)
    {
        QCOMPARE(s24(song.GetBuffer() + 6 * i), s[size_t(1000 + i)]);
        QCOMPARE(s24(song.GetBuffer() + 6 * i + 3), s[size_t(1000 + i)]);
    }

    // Every step on a resampled stereo file: deterministic, of the exact
    // length in whole store frames, and a stereo result of one channel has
    // the same samples on both sides.
    SShapingOptions all;
    all.trim = true;
    all.trim_db = -50;
    all.gain = SHAPING_GAIN_LOUDNESS;
    all.gain_level = -16;
    all.fade_in_ms = 5;
    all.fade_out_ms = 5;
    all.seam_ms = 30;
    all.channels = SHAPING_CHANNELS_SUM;
    all.bpm = 150;
    all.bars = 1;
    const QByteArray file = music_wav(2.0);
    CWave a, b;
    QVERIFY2(import(file, kStereo, &all, a, error, &r), qPrintable(error));
    QVERIFY(import(file, kStereo, &all, b, error));
    QCOMPARE(song_bytes(a), song_bytes(b));
    // 1.6 s = 75000 frames; the nearest whole store frame is 1210 × 62.
    QCOMPARE(int(a.GetNumSamples()), 1210 * 62);
    QCOMPARE(a.GetFormat().nChannels, quint16(2));
    for (quint32 i = 0; i < a.GetNumSamples(); i += 97)
        QCOMPARE(s24(a.GetBuffer() + 6 * i), s24(a.GetBuffer() + 6 * i + 3));
    QVERIFY(CSongShaper::describe(all, r, kRate).contains("1.600 s, 149.96 BPM in 1 bar(s)"));
}

void TestSongShaper::refused_options_data()
{
    QTest::addColumn<SShapingOptions>("options");
    QTest::addColumn<QString>("message");
    SShapingOptions o;
    o.trim = true;
    o.trim_db = 3;
    QTest::newRow("trim above 0") << o << "The trim threshold must lie between -120 and 0 dBFS.";
    o = none();
    o.gain = SHAPING_GAIN_PEAK;
    o.gain_level = 0.5;
    QTest::newRow("peak above 0") << o << "The peak level must lie between -60 and 0 dBFS.";
    o.gain = SHAPING_GAIN_LOUDNESS;
    o.gain_level = std::nan("");
    QTest::newRow("loudness NaN") << o << "The loudness must lie between -60 and 0 LUFS.";
    o = none();
    o.fade_out_ms = 60001;
    QTest::newRow("long fade") << o << "A fade must lie between 0 and 60000 ms.";
    o = none();
    o.seam_ms = -1;
    QTest::newRow("negative seam") << o << "The seam crossfade must lie between 0 and 10000 ms.";
    o = none();
    o.bpm = 120;
    QTest::newRow("tempo without bars") << o << "The number of bars must lie between 1 and 256.";
    o.bars = 2;
    o.beats = 17;
    QTest::newRow("17 beats") << o << "The beats per bar must lie between 1 and 16.";
    o = none();
    o.bars = 4;
    QTest::newRow("bars without tempo") << o << "The tempo must lie between 20 and 400 BPM.";
    o.bpm = std::numeric_limits<double>::infinity();
    QTest::newRow("infinite tempo") << o << "The tempo must lie between 20 and 400 BPM.";
}

void TestSongShaper::refused_options()
{
    QFETCH(SShapingOptions, options);
    QFETCH(QString, message);
    QCOMPARE(options.check(), message);
    CWave song;
    QString error;
    QVERIFY(!import(music_wav(0.1), kMono, &options, song, error));
    QCOMPARE(error, message);
    QCOMPARE(song.GetNumSamples(), 0u);
}

void TestSongShaper::remembered_settings()
{
    QTemporaryDir dir;
    CSettings::set_file_path(dir.filePath("Config.ini"));
    QCOMPARE(read_shaping_settings(), none()); // nothing stored: all off

    SShapingOptions o;
    o.trim = true;
    o.trim_db = -52.5;
    o.gain = SHAPING_GAIN_LOUDNESS;
    o.gain_level = -14;
    o.fade_in_ms = 12;
    o.fade_out_ms = 250;
    o.seam_ms = 7.5;
    o.channels = SHAPING_CHANNELS_RIGHT;
    o.bpm = 93.25;
    o.bars = 8;
    o.beats = 3;
    write_shaping_settings(o);
    QCOMPARE(read_shaping_settings(), o);
    QCOMPARE(CSettings::read("/Shaping/Channels"), QString("right"));

    // Turning steps off again clears their keys.
    write_shaping_settings(none());
    QCOMPARE(read_shaping_settings(), none());
    QCOMPARE(CSettings::read("/Shaping/Bpm"), QString());

    // A hand-edited file: values out of bounds or not numbers are off, and
    // a tempo without bars is no tempo.
    CSettings::write("/Shaping/Trim", "6");
    CSettings::write("/Shaping/Seam", "lots");
    CSettings::write("/Shaping/Channels", "middle");
    CSettings::write("/Shaping/Bpm", "120");
    CSettings::write("/Shaping/Normalize", "-3");
    SShapingOptions want;
    want.gain = SHAPING_GAIN_PEAK;
    want.gain_level = -3;
    QCOMPARE(read_shaping_settings(), want);
    CSettings::set_file_path(QString());
}

QTEST_GUILESS_MAIN(TestSongShaper)
#include "tst_song_shaper.moc"
