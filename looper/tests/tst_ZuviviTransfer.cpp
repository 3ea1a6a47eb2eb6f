// Song transfers against the virtual pedal: round trips, block arithmetic, checked commands,
// refused files and cancelling.
#include "WaveFixtures.h"

#include "audio/CSongConverter.h"
#include "device/LooperModels.h"
#include "transfer/CSongTransfer.h"
#include "transfer/ZuviviTexts.h"
#include "virtual/CVirtualMassStoragePedal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Keeps the listener calls in order, so tests can compare whole sequences. Nothing is cleared
// between runs; a test that runs two transfers on one rig clears what it compares.
struct SRecorder : CTransferListener
{
    QStringList messages;
    QList<int> positions;
    QList<bool> buttonStates;
    void progress(int position) override { positions << position; }
    void message(const QString& text) override { messages << text; }
    void buttons(bool enabled) override { buttonStates << enabled; }
};

// A pedal, its device, a recorder and a temporary folder for one test.
struct SRig
{
    // Members are built in the order of their declaration, so pedal has to stay above device,
    // which is constructed from it. The pedal starts with the firmware version the model table
    // lists.
    explicit SRig(uint8_t model)
        : pedal(model, looper_model(model).firmwareVersion), device(pedal), pedal_model(model)
    {
    }

    // Runs one transfer to its end and returns its result. The CSongTransfer is new each time, but
    // pedal, recorder and cancel flag carry over, which lets an import be followed by an export of
    // the same song. The file goes into the path that fits the request; the other path stays
    // unset.
    bool run(int request, const QString& file)
    {
        CSongTransfer transfer(device, recorder, cancel);
        STransferJob job;
        job.request = request;
        job.devicePath = CVirtualMassStoragePedal::PEDAL_PATH;
        job.model = pedal_model;
        (request == WORK_EXPORT ? job.exportPath : job.importPath) = file;
        return transfer.run(job);
    }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // A failed QVERIFY here returns from this helper alone, and the calling test goes on. The file
    // is closed when the function ends, so the bytes are on disk before a transfer opens it.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both give an empty array, so tests that care about existence
    // ask QFile::exists() instead.
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int count(EVendorCommand command) const
    {
        int n = 0;
        for (const SVirtualCommand& c : pedal.commands())
            n += command_of(c.cdb) == command;
        return n;
    }

    CVirtualMassStoragePedal pedal;
    CMassStorageDevice device;
    SRecorder recorder;
    // Set before run() by the cancel test; elsewhere it stays false.
    std::atomic<bool> cancel{false};
    QTemporaryDir dir;
    uint8_t pedal_model = 0;
};

// Reads a little-endian signed 24-bit sample. The value is moved to the top of 32 bits and shifted
// back down to extend the sign: FF FF FF becomes FFFFFF00, which is -256, and then -1.
int32_t s24(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return int32_t(uint32_t(u[0] | (u[1] << 8) | (u[2] << 16)) << 8) >> 8;
}

QString text(const char* t)
{
    return QString::fromUtf8(t);
}
} // namespace

class tst_ZuviviTransfer : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void exportBlocks_data();
    void exportBlocks();
    void headerSizesSendSameData();
    void failingCommand_data();
    void failingCommand();
    void refusedImport_data();
    void refusedImport();
    void exportWithoutSong();
    void claimedDataSizeIsBounded();
    void cancelStopsBeforeNextBlock();
    void unplugged();
};

// The rows mix both accepted rates, both bit depths, and mono and stereo sources over three
// models, including a mono source for a pedal that also takes stereo.
void tst_ZuviviTransfer::roundTrip_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::newRow("KORVAN, 48000 Hz 24-bit mono") << 0 << 48000 << 24 << 1;
    QTest::newRow("KORVAN_DOUBLE, 48000 Hz 24-bit stereo") << 1 << 48000 << 24 << 2;
    QTest::newRow("KORVAN_DOUBLE, 44100 Hz 16-bit mono") << 1 << 44100 << 16 << 1;
    QTest::newRow("KORVAN_NANO, 44100 Hz 16-bit stereo") << 2 << 44100 << 16 << 2;
}

void tst_ZuviviTransfer::roundTrip()
{
    QFETCH(int, model);
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(int, channels);
    SRig rig{uint8_t(model)};
    const int pedalChannels = looper_model(uint8_t(model)).channels;

    // About 3.3 seconds: several rounds in and blocks out, and a remainder each way.
    const size_t frames = size_t(rate) * 10 / 3;
    const std::vector<int32_t> source = WaveFixtures::sine(frames, channels, rate);
    rig.write("in.wav",
              WaveFixtures::wav(uint32_t(rate), bits, channels, WaveFixtures::pcm(source, bits)));
    QVERIFY(rig.run(WORK_IMPORT, rig.path("in.wav")));
    QCOMPARE(rig.recorder.messages, QStringList{text(ZuviviTexts::SEND_COMPLETE)});
    QCOMPARE(rig.recorder.positions.last(), 0);
    // The bar must reach 100 before it is reset to 0, so the last two positions are checked as a
    // pair.
    QCOMPARE(rig.recorder.positions[rig.recorder.positions.size() - 2], 100);

    // The stored stream keeps the page layout: unused page-end bytes are 0.
    const std::vector<uint8_t> stream = rig.pedal.song();
    // Samples take 3 bytes and do not fill a page evenly: in 1024 bytes, 341 samples use 1023 and
    // one byte is left. The loop checks the last page / 1024 bytes of each complete page; a
    // partial page at the end has no page end to check.
    const size_t page = looper_model(uint8_t(model)).pageSize;
    for (size_t at = page; at <= stream.size(); at += page)
        for (size_t i = at - page / 1024; i < at; ++i)
            QCOMPARE(int(stream[i]), 0);
    // Song data must go out in whole pages, the final block included.
    for (const SVirtualCommand& c : rig.pedal.commands())
        if (command_of(c.cdb) == CMD_WRITE_SONG_DATA)
            QCOMPARE(c.length % page, size_t(0));

    // Clears the command log; the song just imported has to stay, since the export reads it back.
    rig.pedal.clear_log();
    rig.recorder.messages.clear();
    QVERIFY(rig.run(WORK_EXPORT, rig.path("out.wav")));
    QCOMPARE(rig.recorder.messages, QStringList{text(ZuviviTexts::RECEIVE_COMPLETE)});
    const QByteArray out = rig.read("out.wav");
    // The expected header is built around the data that was actually written, so this checks the
    // format and also that the size fields agree with the real length.
    QCOMPARE(out.left(44), WaveFixtures::wav(48000, 24, pedalChannels, out.mid(44)).left(44));

    // Back at 48000 Hz the song follows the source within the converters' lag.
    const int outFrames = (out.size() - 44) / (3 * pedalChannels);
    // 44100 Hz gives 147000 source frames and 48000 Hz gives 160000; both should come back as
    // about 160000 frames.
    const double expectedFrames = double(frames) * 48000.0 / rate;
    QVERIFY2(std::abs(outFrames - expectedFrames) < 30, qPrintable(QString::number(outFrames)));
    for (int i = 0; i < outFrames; ++i)
    {
        const double t = double(i) / 48000.0;
        // A 5 Hz sine of this height changes by at most about 1963 per frame at 48000 Hz. The
        // tolerance of 60000 thus allows a lag of some 30 frames, in line with the length check
        // above.
        const double v = 3000000.0 * std::sin(2 * M_PI * 5.0 * t);
        const int32_t left = s24(out.constData() + 44 + 3 * pedalChannels * i);
        QVERIFY2(std::abs(left - v) < 60000,
                 qPrintable(QString("frame %1: %2 vs %3").arg(i).arg(left).arg(v)));
        if (pedalChannels == 2)
        {
            // A stereo frame is 6 bytes with the right sample 3 bytes in. A mono source leaves the
            // right channel silent; in a stereo source it is the left one inverted at half height,
            // so swapped or copied channels would show.
            const int32_t right = s24(out.constData() + 44 + 6 * i + 3);
            if (channels == 1)
                QCOMPARE(right, 0);
            else
                QVERIFY(std::abs(right + v / 2) < 60000);
        }
    }
}

// "transfers" is what is read from the pedal, "converted" what of it counts as song. 70000 bytes
// leave 4464 after the first block, yet 6144 are read, a multiple of 2048. A song that fits in one
// block is read as a full 65536. Positions are the share of blocks done, then the reset to 0.
void tst_ZuviviTransfer::exportBlocks_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("transfers");
    QTest::addColumn<QList<int>>("converted");
    QTest::addColumn<QList<int>>("positions");
    QTest::newRow("131072 bytes") << 131072 << QList<int>{65536, 65536} << QList<int>{65536, 65536}
                                  << QList<int>{50, 100, 0};
    QTest::newRow("70000 bytes") << 70000 << QList<int>{65536, 6144} << QList<int>{65536, 4464}
                                 << QList<int>{50, 100, 0};
    QTest::newRow("short song") << 3000 << QList<int>{65536} << QList<int>{3000}
                                << QList<int>{100, 0};
}

void tst_ZuviviTransfer::exportBlocks()
{
    QFETCH(int, length);
    QFETCH(QList<int>, transfers);
    QFETCH(QList<int>, converted);
    QFETCH(QList<int>, positions);
    SRig rig(0);
    // Mono samples to the end of the stream; the length may end inside a page.
    std::vector<int32_t> samples;
    // A sawtooth-like pattern between -100000 and 99999, so a block that is shifted, lost or
    // repeated changes the output.
    for (int i = 0; i < 40000; ++i)
        samples.push_back((i * 977) % 200000 - 100000);
    std::vector<uint8_t> stream = CVirtualMassStoragePedal::make_stream(1, samples);
    // The samples make a little over 120000 bytes. The shorter lengths cut the stream off, and
    // 131072 extends it with zeros.
    stream.resize(size_t(length));
    rig.pedal.set_song(stream);

    QVERIFY(rig.run(WORK_EXPORT, rig.path("song.wav")));
    QList<int> got;
    for (const SVirtualCommand& c : rig.pedal.commands())
        if (command_of(c.cdb) == CMD_READ_SONG_DATA)
            got << int(c.length);
    QCOMPARE(got, transfers);
    QCOMPARE(rig.recorder.positions, positions);
    // The buttons are disabled once at the start and enabled once at the end, not toggled for each
    // block.
    QCOMPARE(rig.recorder.buttonStates, (QList<bool>{false, true}));

    // The file holds exactly what the converter makes of the converted bytes.
    CSongConverter converter;
    converter.set_export(false);
    std::vector<uint8_t> padded = stream;
    padded.resize(stream.size() + 65536, 0);
    std::vector<uint8_t> out(CSongConverter::output_capacity(65536));
    QByteArray expected;
    size_t at = 0;
    for (int k = 0; k < converted.size(); ++k)
    {
        // The first block gets BLOCK_FIRST and the final one BLOCK_LAST. A song of a single block,
        // like the 3000-byte row, gets both.
        const int position =
            (k == 0 ? BLOCK_FIRST : 0) | (k + 1 == converted.size() ? BLOCK_LAST : 0);
        const size_t bytes = converter.ConvertFromPedal(padded.data() + at, size_t(converted[k]),
                                                        out.data(), EBlockPosition(position));
        expected.append(reinterpret_cast<const char*>(out.data()), int(bytes));
        // Steps by the bytes read rather than the bytes converted, because that is where the next
        // block starts on the pedal.
        at += size_t(transfers[k]);
    }
    QCOMPARE(rig.read("song.wav").mid(44), expected);
}

// The same audio behind a format chunk of 16 and of 18 bytes. The data starts 2 bytes later in the
// second file, so a reader that assumed a fixed header length would send a different song.
void tst_ZuviviTransfer::headerSizesSendSameData()
{
    const QByteArray data = WaveFixtures::pcm(WaveFixtures::sine(100000, 2, 44100), 16);
    QList<std::vector<uint8_t>> songs;
    for (uint32_t chunk : {16u, 18u})
    {
        SRig rig(1);
        rig.write("in.wav", WaveFixtures::wav(44100, 16, 2, data, chunk));
        QVERIFY(rig.run(WORK_IMPORT, rig.path("in.wav")));
        songs << rig.pedal.song();
    }
    // Two empty songs would also be equal, so this makes sure that something was sent.
    QVERIFY(!songs[0].empty());
    QVERIFY(songs[0] == songs[1]);
}

// "failing" is the number of the command that fails, counted from 1. Command 1 asks for the song
// information and the blocks start at 2. The import has 7 blocks, commands 2 to 8, which puts the
// set length at 9.
void tst_ZuviviTransfer::failingCommand_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("existing"); // out.wav is there before the export
    const QString receive = text(ZuviviTexts::RECEIVE_FAILED);
    const QString send = text(ZuviviTexts::SEND_FAILED);
    QTest::newRow("export: song information") << int(WORK_EXPORT) << 1 << receive << false;
    QTest::newRow("export: first block") << int(WORK_EXPORT) << 2 << receive << false;
    QTest::newRow("export: last block") << int(WORK_EXPORT) << 4 << receive << false;
    QTest::newRow("export over a file: first block") << int(WORK_EXPORT) << 2 << receive << true;
    QTest::newRow("export over a file: last block") << int(WORK_EXPORT) << 4 << receive << true;
    QTest::newRow("import: song information") << int(WORK_IMPORT) << 1 << send << false;
    QTest::newRow("import: a block") << int(WORK_IMPORT) << 3 << send << false;
    QTest::newRow("import: set length") << int(WORK_IMPORT) << 9 << send << false;
}

void tst_ZuviviTransfer::failingCommand()
{
    QFETCH(int, request);
    QFETCH(int, failing);
    QFETCH(QString, message);
    QFETCH(bool, existing);
    SRig rig(0);
    // Bytes no export makes, longer than the song: a truncated or partly written file shows.
    QByteArray old(400000, '\0');
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i * 7 + 3);
    if (existing)
        rig.write("out.wav", old);
    const std::vector<uint8_t> before =
        CVirtualMassStoragePedal::make_stream(1, std::vector<int32_t>(70000, 5));
    // Both the song and in.wav are prepared whatever the request, so the checks at the end can be
    // the same for export and import.
    rig.pedal.set_song(before); // 3 blocks out
    // 300000 bytes of 16-bit mono: 7 blocks in, then set length as the 9th command.
    rig.write("in.wav", WaveFixtures::wav(48000, 16, 1, QByteArray(300000, '\x01')));
    rig.pedal.fail_command(failing);

    QVERIFY(!rig.run(request, rig.path(request == WORK_EXPORT ? "out.wav" : "in.wav")));
    QCOMPARE(rig.recorder.messages, QStringList{message});
    QCOMPARE(rig.recorder.positions.last(), 0);
    // A failure may come before the buttons were ever disabled, which leaves the list empty. If
    // they were touched, they must end up enabled.
    if (!rig.recorder.buttonStates.isEmpty())
        QCOMPARE(rig.recorder.buttonStates.last(), true);
    if (existing)
        QCOMPARE(rig.read("out.wav"), old); // a file Zuvivi did not make stays whole
    else
        QVERIFY(!QFile::exists(rig.path("out.wav")));
    // The listing includes hidden files, so a temporary file left behind by a failed export would
    // show. QDir sorts by name, which fixes the order of the expected list.
    const QStringList left = existing ? QStringList{"in.wav", "out.wav"} : QStringList{"in.wav"};
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), left);
    // Holds even when all the blocks were written and just the set length failed: the old song is
    // still what the pedal returns.
    QVERIFY(rig.pedal.song() == before); // a song is only replaced by a set length
    // Seven writes before the failure confirm that command 9 really was the one after the last
    // block.
    if (request == WORK_IMPORT && failing == 9)
        QCOMPARE(rig.count(CMD_WRITE_SONG_DATA), 7);
}

void tst_ZuviviTransfer::refusedImport_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("no data") << WaveFixtures::wav(44100, 16, 1, QByteArray())
                             << text(ZuviviTexts::NO_AUDIO_DATA);
    // A frame of 24-bit stereo takes 6 bytes, so 5 bytes hold no complete frame and count as no
    // audio.
    QTest::newRow("less than a frame")
        << WaveFixtures::wav(44100, 24, 2, QByteArray(5, '\1')) << text(ZuviviTexts::NO_AUDIO_DATA);
    QTest::newRow("22050 Hz") << WaveFixtures::wav(22050, 16, 1, QByteArray(100, '\1'))
                              << text(ZuviviTexts::FORMAT_WRONG);
    QTest::newRow("empty file") << QByteArray() << text(ZuviviTexts::FORMAT_WRONG);
    // The "-" is a marker for refusedImport(), which then creates no file. An existing but empty
    // file is a different case with its own message.
    QTest::newRow("missing file") << QByteArray("-") << text(ZuviviTexts::CANT_OPEN_FILE);
}

void tst_ZuviviTransfer::refusedImport()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    SRig rig(0);
    // The log must be empty at the end, so a refused file is turned down before the first command,
    // not after asking for the song information.
    rig.pedal.set_song({1, 2, 3});
    if (file != "-")
        rig.write("in.wav", file);
    QVERIFY(!rig.run(WORK_IMPORT, rig.path("in.wav")));
    QCOMPARE(rig.recorder.messages, QStringList{message});
    QVERIFY(rig.pedal.commands().empty()); // the pedal is untouched
    QVERIFY(rig.recorder.buttonStates.isEmpty());
}

// A new pedal holds no song, so the first export ends before a file is created.
void tst_ZuviviTransfer::exportWithoutSong()
{
    SRig rig(0);
    QVERIFY(!rig.run(WORK_EXPORT, rig.path("out.wav")));
    QCOMPARE(rig.recorder.messages, QStringList{text(ZuviviTexts::EXPORT_NOT_FOUND)});
    QVERIFY(!QFile::exists(rig.path("out.wav")));

    // A folder that does not exist cannot take the file.
    rig.pedal.set_song(std::vector<uint8_t>(3000, 1));
    rig.recorder.messages.clear();
    QVERIFY(!rig.run(WORK_EXPORT, rig.path("missing/out.wav")));
    QCOMPARE(rig.recorder.messages, QStringList{text(ZuviviTexts::FILE_CREATION_ERROR)});
    // No song block was read in either run: the file has to be creatable before the data is
    // fetched.
    QCOMPARE(rig.count(CMD_READ_SONG_DATA), 0);
}

void tst_ZuviviTransfer::claimedDataSizeIsBounded()
{
    // The header claims 4 GB; the file has 1000 frames. Non-ASCII names work both ways.
    QByteArray file = WaveFixtures::wav(48000, 16, 1, QByteArray(2000, '\x10'));
    // With a 16-byte format chunk the data size field sits at offset 40. The claim far exceeds the
    // 2000 bytes that follow, so the import has to go by what the file holds.
    file.replace(40, 4, QByteArray("\xF0\xFF\xFF\xFF", 4));
    SRig rig(2);
    rig.write(QString::fromUtf8("Lied-ü-歌.wav"), file);
    QVERIFY(rig.run(WORK_IMPORT, rig.path(QString::fromUtf8("Lied-ü-歌.wav"))));
    // 976 samples, then the tail (final phase 53), one page end skipped.
    QCOMPARE(rig.pedal.song().size(), size_t(977 * 3 + 2));
    QVERIFY(rig.run(WORK_EXPORT, rig.path(QString::fromUtf8("Ausgabe-ö-曲.wav"))));
    // More than 990 samples' worth of data has to come back out of the 1000 frames that went in,
    // which leaves a little room for what the conversions drop.
    QVERIFY(rig.read(QString::fromUtf8("Ausgabe-ö-曲.wav")).size() > 44 + 3 * 990);
}

void tst_ZuviviTransfer::cancelStopsBeforeNextBlock()
{
    SRig rig(0);
    rig.pedal.set_song(std::vector<uint8_t>(200000, 1));
    // Set before the run, so the export has to notice it before its first block. Cancelling
    // returns false but shows no message, unlike a failure, and leaves no file.
    rig.cancel = true;
    QVERIFY(!rig.run(WORK_EXPORT, rig.path("out.wav")));
    QVERIFY(rig.recorder.messages.isEmpty());
    QCOMPARE(rig.count(CMD_READ_SONG_DATA), 0);
    QVERIFY(!QFile::exists(rig.path("out.wav")));
}

// With the pedal gone, opening the device fails. That has its own message, not the general receive
// error, and no command is sent.
void tst_ZuviviTransfer::unplugged()
{
    SRig rig(0);
    rig.pedal.unplug();
    QVERIFY(!rig.run(WORK_EXPORT, rig.path("out.wav")));
    QCOMPARE(rig.recorder.messages, QStringList{text(ZuviviTexts::DEVICE_OPEN_ERROR)});
    QVERIFY(rig.pedal.commands().empty());
}

// Transfers need no window, so this test runs with a core application and no display.
QTEST_GUILESS_MAIN(tst_ZuviviTransfer)
#include "tst_ZuviviTransfer.moc"
