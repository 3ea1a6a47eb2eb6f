/*
 * Tests how wave clips are loaded, saved and copied, using WAV bytes built in memory and written
 * to a temporary directory. A load either yields the expected frames and format without a prompt,
 * or fails with exactly one message and leaves the clip as it was. To show the latter, failing
 * loads start from a small known clip that is checked again afterwards. Messages are caught by a
 * scripted prompt, which is installed before each test and removed after it. Saved files are
 * compared byte for byte, then read back both by the clip class and by the audio reader.
 */
#include "WavFixture.h"

#include "audio/CAudioReader.h"
#include "audio/CWave.h"
#include "util/CScriptedPrompt.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

using namespace fixture;

class TestWaveFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so the recorded
    // messages belong to one row only.
    void init()
    {
        m_prompt.clear();
        CPrompt::set_instance(&m_prompt);
    }
    // The prompt is a member of this object, so the global pointer to it is dropped before the
    // object can go away.
    void cleanup() { CPrompt::set_instance(nullptr); }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message"); // empty: loads
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("cbSize");

        // Eight bytes are four frames of 16-bit mono. The length is given explicitly here, as for
        // other binary literals, so that the terminating zero is not counted.
        const QByteArray d8("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        const QByteArray f16 = fmt_body(1, 1, 44100, 16);
        QTest::newRow("16-byte fmt, cbSize reads 0") << wav(f16, d8) << "" << 4 << 0;
        // The cbSize value is kept as the file states it, even when it does not match the number
        // of bytes that follow: 18 here, 2 in the next row.
        QTest::newRow("18-byte fmt") << wav(fmt_body(1, 1, 44100, 16, 18, 18), d8) << "" << 4 << 18;
        QTest::newRow("20-byte fmt") << wav(fmt_body(1, 1, 44100, 16, 20, 2), d8) << "" << 4 << 2;
        QTest::newRow("40-byte extensible fmt")
            << wav(fmt_body(0xFFFE, 1, 44100, 16, 40, 22), d8) << "" << 4 << 22;
        // 17 bytes: cbSize gets the one extra byte (0xEE), and no pad byte
        // is skipped before "data".
        QTest::newRow("odd fmt size, no pad byte")
            << wav(fmt_body(1, 1, 44100, 16, 17), d8) << "" << 4 << 0xEE;
        // Seven bytes at two per frame make three frames; the odd last byte is dropped.
        QTest::newRow("odd data size keeps whole frames") << wav(f16, d8.left(7)) << "" << 3 << 0;
        QTest::newRow("empty data") << wav(f16, QByteArray()) << "" << 0 << 0;

        // A declared size is bounded by what the file holds (streaming
        // writers leave 0xFFFFFFFF there).
        QTest::newRow("data size beyond the file")
            << riff(chunk("fmt ", f16)) + "data" + le32(0xFFFFFFFFu) + d8 << "" << 4 << 0;

        // The plain reader refuses these; libsndfile reads them, and the
        // clip gets a record as this system builds them (cbSize 18).
        QTest::newRow("JUNK before fmt")
            << riff(chunk("JUNK", QByteArray(4, 0)) + chunk("fmt ", f16) + chunk("data", d8)) << ""
            << 4 << 18;
        QTest::newRow("LIST before data")
            << riff(chunk("fmt ", f16) + chunk("LIST", "INFOxxxx") + chunk("data", d8)) << "" << 4
            << 18;
        QTest::newRow("fact before data, LIST after")
            << riff(chunk("fmt ", f16) + chunk("fact", le32(4)) + chunk("data", d8) +
                    chunk("LIST", "INFOxxxx"))
            << "" << 4 << 18;
        // The three-byte body makes the chunk odd, so its pad byte is added by hand; a reader that
        // does not skip it would look for "data" one byte too early.
        QTest::newRow("odd chunk with its pad byte before data")
            << riff(chunk("fmt ", f16) + chunk("bext", "abc") + QByteArray(1, 0) +
                    chunk("data", d8))
            << "" << 4 << 18;

        // The %s in these messages stands for the full path, which load() puts in before
        // comparing.
        QTest::newRow("not audio") << QByteArray("Some notes about a song, not a song.\n")
                                   << "The file '%s' cannot be imported: it is not an audio file "
                                      "Kestrova can read (WAV, AIFF, FLAC, Ogg Vorbis or MP3)."
                                   << 0 << 0;
        QTest::newRow("RIFF but not WAVE")
            << QByteArray("RIFF") + le32(100) + "AVI LIST" + le32(4) + "abcd"
            << "Wave file '%s' WAVEfmt not found" << 0 << 0;
        // The file stops after 36 bytes, where the 8-byte data header should begin, so it gets the
        // same message as a header cut at that point.
        QTest::newRow("block align 0, no data chunk")
            << riff(chunk("fmt ", fmt_body(1, 1, 44100, 16, 16, 0, 0)))
            << "Wave file '%s' ends inside its header" << 0 << 0;
        // The size is close to the 32-bit limit: added to the body's offset of 20 in 32 bits,
        // 0xFFFFFFF0 wraps to 4 and would seem to lie within the file.
        QTest::newRow("fmt size past the end")
            << QByteArray("RIFF") + le32(100) + "WAVEfmt " + le32(0xFFFFFFF0u) + f16
            << "Wave file '%s' format chunk runs past the end of the file" << 0 << 0;
        QTest::newRow("empty file")
            << QByteArray() << "Wave file '%s' ends inside its header" << 0 << 0;
    }
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(int, frames);
        QFETCH(int, cbSize);

        QTemporaryDir dir;
        // A non-ASCII name must load and must read correctly in every message.
        const QString path = dir.filePath(QString::fromUtf8("chanson d'été 歌.wav"));
        QVERIFY(write_file(path, file));

        // Starting from a filled clip shows both outcomes: a good file must replace its contents,
        // a refused one must leave them alone.
        CWave wave = known_clip();
        const bool ok = wave.Load(path);
        if (!message.isEmpty())
        {
            QVERIFY(!ok);
            QCOMPARE(m_prompt.texts(), QStringList(QString(message).replace("%s", path)));
            verify_known_clip(wave);
            return;
        }
        QVERIFY(ok);
        // Success must be silent, also for the files that the plain reader refuses and libsndfile
        // then reads.
        QVERIFY(m_prompt.records.isEmpty());
        QCOMPARE(int(wave.GetNumSamples()), frames);
        QCOMPARE(int(wave.GetFormat().cbSize), cbSize);
        QCOMPARE(wave.GetFormat().nSamplesPerSec, 44100u);
        QCOMPARE(wave.GetBufferLength(), quint32(frames * 2));
        // A clip without frames holds a null buffer, not an empty array.
        if (frames == 0)
            QVERIFY(!wave.GetBuffer());
        else
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(wave.GetBuffer()), frames * 2),
                     QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8).left(frames * 2));
    }

    void header_cut_anywhere()
    {
        // Every cut inside the 44-byte header is refused with one message.
        const QByteArray full = wav(fmt_body(1, 2, 48000, 16), QByteArray(16, '\x11'));
        QTemporaryDir dir;
        const QString path = dir.filePath("cut.wav");
        for (int cut = 0; cut < 44; ++cut)
        {
            // init() runs once for this whole function, so the messages of the previous cut are
            // cleared here.
            m_prompt.clear();
            QVERIFY(write_file(path, full.left(cut)));
            CWave wave = known_clip();
            QVERIFY(!wave.Load(path));
            // The format size ends at byte 20 and its 16-byte body at byte 36. A cut from 20 to 35
            // therefore leaves a readable size with too little behind it; any other cut ends in
            // one of the fixed header fields.
            const QString text = (cut >= 20 && cut < 36)
                                     ? "Wave file '%s' format chunk runs past the end of the file"
                                     : "Wave file '%s' ends inside its header";
            QCOMPARE(m_prompt.texts(), QStringList(QString(text).replace("%s", path)));
            verify_known_clip(wave);
        }
    }

    void data_cut_short_keeps_what_it_holds()
    {
        // The data chunk is appended by hand so that it can declare 100 bytes and hold 10, which
        // are five whole 16-bit frames.
        const QByteArray header = riff(chunk("fmt ", fmt_body(1, 1, 8000, 16)));
        const QByteArray file = header + "data" + le32(100) + QByteArray(10, '\x7F');
        QTemporaryDir dir;
        const QString path = dir.filePath("short.wav");
        QVERIFY(write_file(path, file));
        CWave wave;
        QVERIFY(wave.Load(path));
        QCOMPARE(wave.GetNumSamples(), 5u);
        const QByteArray got(reinterpret_cast<const char*>(wave.GetBuffer()), 10);
        QCOMPARE(got, QByteArray(10, '\x7F'));
    }

    void load_and_save_by_path_report_open_failure()
    {
        QTemporaryDir dir;
        CWave wave = known_clip();
        // These two messages carry the bare file name, unlike the format errors, which carry the
        // whole path. The save fails because its directory does not exist.
        QVERIFY(!wave.Load(dir.filePath("absent.wav")));
        QVERIFY(!wave.Save(dir.filePath("no/such/out.wav")));
        QCOMPARE(m_prompt.texts(),
                 QStringList({"Open file 'absent.wav' failed, it may be occupied by other process",
                              "Open file 'out.wav' failed, it may be occupied by other process"}));
        verify_known_clip(wave);
    }

    void save_layout_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("empty clip") << 1 << 0 << fixture::kMono46875x24;
        QTest::newRow("mono 24-bit odd data size, pad byte") << 1 << 3 << fixture::kMono46875x24;
        QTest::newRow("stereo 24-bit") << 2 << 5 << fixture::kStereo46875x24;
    }
    void save_layout()
    {
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(QByteArray, record);
        CWave wave;
        wave.BuildFormat(quint16(channels), 46875, 24);
        const int dataSize = frames * channels * 3;
        // An empty clip is given a null pointer, not an array of length zero.
        unsigned char* samples = frames ? new unsigned char[dataSize] : nullptr;
        for (int i = 0; i < dataSize; ++i)
            samples[i] = static_cast<unsigned char>(i * 7 + 1);
        // With false the clip takes over the array, so the test does not delete it. The samples
        // pointer is still read below, which needs the clip alive and its buffer unchanged.
        wave.SetBuffer(samples, quint32(frames), false);

        QTemporaryDir dir;
        const QString path = dir.filePath("out.wav");
        QVERIFY(wave.Save(path));
        const QByteArray file = read_file(path);
        // A chunk starts on an even offset: an odd data chunk has a pad byte
        // after it, which the RIFF size counts and the data size does not.
        const int pad = dataSize % 2;
        // The 46 bytes are 12 of RIFF header, 8 + 18 of format chunk and 8 of data header; the
        // RIFF size leaves out its own first 8, hence 38. Three mono frames give 9 data bytes and
        // a pad: a file of 56 bytes, RIFF size 48, data size 9.
        QCOMPARE(file.size(), 46 + dataSize + pad);
        const QByteArray expectedHeader = "RIFF" + le32(quint32(38 + dataSize + pad)) + "WAVEfmt " +
                                          le32(18) + record + "data" + le32(quint32(dataSize));
        QCOMPARE(file.left(46), expectedHeader);
        QCOMPARE(file.mid(46), QByteArray(reinterpret_cast<const char*>(samples), dataSize) +
                                   QByteArray(pad, '\0'));

        // Read back: the record is the one written.
        CWave back;
        QVERIFY(back.Load(path));
        QCOMPARE(fixture::record_bytes(back.GetFormat()), record);
        QCOMPARE(back.GetNumSamples(), quint32(frames));
        QCOMPARE(back.GetBufferLength(), quint32(dataSize));
        QVERIFY(m_prompt.records.isEmpty());

        // libsndfile takes the file, pad and all, with the same samples.
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        CAudioReader reader;
        QVERIFY2(reader.open(saved, path), qPrintable(reader.error()));
        QCOMPARE(reader.frames(), quint64(frames));
        QCOMPARE(reader.channels(), channels);
        // The extra element keeps data() a valid pointer for the clip with no frames.
        std::vector<qint32> ints(size_t(frames * channels) + 1);
        QCOMPARE(reader.read_int(ints.data(), frames), qint64(frames));
        for (int i = 0; i < frames * channels; ++i)
        {
            const unsigned char* s = samples + 3 * i;
            // The reader puts 24-bit samples in the top of 32 bits with the low byte zero. The
            // first three bytes, 1, 8 and 15, become 0x0F080100.
            QCOMPARE(ints[size_t(i)],
                     qint32(quint32(s[0]) << 8 | quint32(s[1]) << 16 | quint32(s[2]) << 24));
        }
    }

    void copies_are_deep()
    {
        CWave a = known_clip();
        CWave b(a);
        CWave c;
        c = a;
        // Both copies exist by now, so a buffer shared with either of them would show this write.
        a.GetBuffer()[0] = 0x55;
        QCOMPARE(b.GetBuffer()[0], 0xA0);
        QCOMPARE(c.GetBuffer()[0], 0xA0);
        // Assigning a clip to itself must keep its frames and bytes; releasing the old buffer
        // before copying would lose them.
        const CWave& same = c;
        c = same;
        QCOMPARE(c.GetNumSamples(), 2u);
        QCOMPARE(c.GetBuffer()[3], 0xA3);
    }

    void copy_into_existing_array_never_enlarges()
    {
        CWave wave;
        wave.BuildFormat(1, 8000, 16);
        unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        wave.SetBuffer(src, 2, true); // no array yet: two frames allocated
        QCOMPARE(wave.GetNumSamples(), 2u);
        // The array from the first call is reused, so the frame count stays at two and only bytes
        // 5 to 8 are copied. Taking all four frames would need 8 bytes, and just 4 remain after
        // src + 4.
        wave.SetBuffer(src + 4, 4, true); // four offered, two kept
        QCOMPARE(wave.GetNumSamples(), 2u);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(wave.GetBuffer()), 4),
                 QByteArray("\x05\x06\x07\x08", 4));
    }

private:
    // Two frames of 16-bit mono, four bytes that do not occur in the test files' samples. The clip
    // takes over the array.
    static CWave known_clip()
    {
        CWave w;
        w.BuildFormat(1, 12000, 16);
        unsigned char* p = new unsigned char[4]{0xA0, 0xA1, 0xA2, 0xA3};
        w.SetBuffer(p, 2, false);
        return w;
    }
    // A failed QCOMPARE returns from this helper only: the test is marked as failed, but its
    // caller runs on.
    static void verify_known_clip(const CWave& w)
    {
        QCOMPARE(fixture::record_bytes(w.GetFormat()), fixture::kMono12000x16);
        QCOMPARE(w.GetNumSamples(), 2u);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(w.GetBuffer()), 4),
                 QByteArray("\xA0\xA1\xA2\xA3", 4));
    }

    CScriptedPrompt m_prompt;
};

QTEST_GUILESS_MAIN(TestWaveFile)
#include "tst_wave_file.moc"
