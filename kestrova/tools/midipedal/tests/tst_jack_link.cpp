// The shipped MIDI backend on a real MIDI system: a private JACK server with
// its dummy driver, the virtual pedal as its own process (midipedal) offering
// ports on it, and the unmodified host side (RtMidi backend chosen by the
// MidiApi setting, transport, CUSBConnect, song store, firmware updater)
// talking to it. Once the pedal process has saved its flash, the test reads
// that file with a pedal of its own and checks every byte independently.
#include "SongRig.h"

#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "firmware/CFirmwareUpdater.h"
#include "firmware/CPackFile.h"
#include "midi/CMidiPorts.h"
#include "song/CLooperSongData.h"
#include "tools/packtool/CPackBuilder.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "SkipReport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
const char* const kPedalName = "PULSE TRACK";
// The firmware pack built in updates_the_firmware_in_two_blocks() carries this number as its
// product id text, so the two have to change together.
constexpr unsigned kModel = 10002;

// 1 MiB of NAND, four whole blocks, away from the song and firmware blocks.
constexpr unsigned kFlashAddress = 100u * 262144u;
constexpr unsigned kFlashLength = 1u << 20;

// Firmware: one block in the system flash, one on the NAND.
constexpr unsigned kSystemStart = 0x10000;
// 9000 bytes fill four sectors of 0x800 (2048) bytes and part of a fifth, so the write has to cope
// with an image that ends inside a sector. It must stay within the 0x4000 bytes the layout gives
// the block.
constexpr int kSystemImage = 9000;
constexpr unsigned kNandStart = 0x40000;
constexpr int kNandImage = 20000;

constexpr unsigned kSongSlot = 3;
constexpr unsigned kSongSeed = 77;
constexpr unsigned kSongBlock = 10; // where the store starts the song's chain

// Makes test data that looks random but depends only on size and seed, so a later test can rebuild
// the expected bytes instead of sharing a buffer. Each byte is taken from bits 16 to 23 of a
// linear congruential generator, because its lowest bits repeat after a few steps. Changing the
// arithmetic is harmless as long as writer and checker both call this function.
QByteArray pattern(int size, unsigned seed)
{
    QByteArray bytes(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

// Writes the layout text of one flash region for the pack builder. The callers pass type 0 for the
// system flash and 1 for the NAND, and start plus region size as the end.
QByteArray layout(unsigned type, unsigned start, unsigned end, unsigned sector)
{
    return QString::asprintf("[FLASH 1]\nTYPE=%u\nStart Address=0x%X\nEnd Address=0x%X\n"
                             "Sector Size=0x%X\n",
                             type, start, end, sector)
        .toLatin1();
}

QByteArray bytes_of(const std::vector<unsigned char>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// Stops a process politely, then for good.
void stop(QProcess& process)
{
    // Returning early makes a second call harmless: the last test stops the pedal and
    // cleanupTestCase() stops it again.
    if (process.state() == QProcess::NotRunning)
        return;
    // The pedal writes its flash file while it shuts down, so it gets ten seconds to finish. A
    // kill at once would lose the file that the last test reads.
    process.terminate();
    if (!process.waitForFinished(10000))
    {
        process.kill();
        process.waitForFinished(5000);
    }
}
} // namespace

// The test functions run in the order they are declared and build on one another: the first opens
// m_connect, the next three write through it, and the last closes it and inspects what the pedal
// saved. Moving or inserting a test changes what the later ones find. m_dir is declared first and
// so destroyed last, after the processes that use files in it.
class TestJackLink : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_jackd;
    QProcess m_pedal;
    // Stands in for the user while the updater runs; its recorded texts show whether anything was
    // asked or announced.
    CScriptedPrompt m_prompt;
    std::unique_ptr<CUSBConnect> m_connect;
    // May be null for an unknown model. initTestCase() checks it and its nand_config before
    // song_length() dereferences both.
    const SModelInfo* m_model = get_model_info(kModel);
    // Collects failures over the whole run, because QTest::currentTestFailed() answers for the
    // current function only and cleanupTestCase() has to know about the earlier ones.
    bool m_bFailed = false;

    QString flash_path() const { return m_dir.filePath("pedal.flash"); }

    unsigned song_length() const
    {
        // Whole frames, so the store keeps every byte.
        const unsigned frame = m_model->nand_config->frame_size;
        // Integer division rounds down to whole frames: with frames of 2048 bytes, 300000 / 2048
        // gives 146, and the song is 299008 bytes long.
        return 300000 / frame * frame;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_model && m_model->nand_config);
#ifdef KESTROVA_TSAN_BUILD
        SKIP_MISSING("a JACK client in a ThreadSanitizer build receives no MIDI (jackd2 1.9.21); "
                     "the normal build runs this test");
#endif
        const QString jackd = QStandardPaths::findExecutable("jackd");
        if (jackd.isEmpty())
            SKIP_MISSING("jackd is not installed (Debian package jackd2)");

        // A private server: nothing else on the computer sees or is touched.
        const QByteArray server =
            "kestrova-test-" + QByteArray::number(QCoreApplication::applicationPid());
        // Has to be set before the pedal starts, since a child process inherits the environment as
        // it is at that moment; this process then reaches the same server by the same name. The
        // process id keeps two test runs at once from sharing a server.
        qputenv("JACK_DEFAULT_SERVER", server);
        qputenv("JACK_NO_AUDIO_RESERVATION", "1");
        // Kept in the test's working folder for when something goes wrong.
        m_jackd.setProcessChannelMode(QProcess::MergedChannels);
        // The process started here is timeout, with jackd as its child. stop() therefore signals
        // timeout, which passes the signal on to jackd.
        m_jackd.setStandardOutputFile("jackd.log");
        // timeout: should this test die, its server still ends.
        m_jackd.start("timeout", {"900", jackd, "--sync", "-t", "2000", "-n", server, "-d", "dummy",
                                  "-r", "48000", "-p", "128"});
        if (!m_jackd.waitForStarted(10000))
            QFAIL("jackd is installed and cannot start");

        // The shipped backend, chosen as a user chooses it.
        CSettings::set_file_path(m_dir.filePath("Config.ini"));
        // Written before the first test asks for CMidiBackend::instance(), so the choice is in
        // place when the backend is needed.
        CSettings::write("/Config/MidiApi", "jack");
        CPrompt::set_instance(&m_prompt);

        // The two streams have different jobs: the loop below looks for the ready line on standard
        // output, and standard error is kept for the failure messages.
        m_pedal.setProcessChannelMode(QProcess::SeparateChannels);
        m_pedal.start(MIDIPEDAL_PATH, {"--name", kPedalName, "--model", QString::number(kModel),
                                       "--flash", flash_path(), "--wait-server", "15"});
        QVERIFY(m_pedal.waitForStarted(10000));
        QByteArray said;
        // Output may arrive in pieces, so it is gathered until the whole line is there. The loop
        // also ends when the process exits or stays silent for 30 seconds, which is longer than
        // the 15 given to --wait-server, so a pedal that gives up on the server can still report
        // it by its exit code.
        while (!said.contains("ready\n") && m_pedal.state() == QProcess::Running)
            if (!m_pedal.waitForReadyRead(30000))
                break;
            else
                said += m_pedal.readAllStandardOutput();
        if (!said.contains("ready\n"))
        {
            m_pedal.waitForFinished(5000);
            const QByteArray why = m_pedal.readAllStandardError();
            // Exit code 3 is taken to mean that the pedal found no server, so the blame goes to
            // jackd. It is stopped before its log is read, so that the log is complete.
            if (m_pedal.exitStatus() == QProcess::NormalExit && m_pedal.exitCode() == 3)
            {
                stop(m_jackd);
                QFile log("jackd.log");
                log.open(QIODevice::ReadOnly);
                QFAIL(qPrintable("jackd is installed and did not come up: " +
                                 log.readAll().trimmed()));
            }
            QFAIL(qPrintable("midipedal did not come up: " + why));
        }
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_bFailed = true;
    }

    void cleanupTestCase()
    {
        // The connection goes first, while the pedal and the server it talks through still run.
        // The prompt is unset at the end because m_prompt dies with this object.
        m_connect.reset();
        stop(m_pedal);
        stop(m_jackd);
        CPrompt::set_instance(nullptr);
        if (m_bFailed)
            qInfo().noquote() << "midipedal said:" << m_pedal.readAllStandardError()
                              << "\njackd's output is in jackd.log";
    }

    void finds_the_pedal_and_opens_it_in_update_mode()
    {
        CMidiBackend* backend = CMidiBackend::instance();
        std::unique_ptr<CMidiInPort> in = backend->create_in("RtMidi Input Client", 100);
        std::unique_ptr<CMidiOutPort> out = backend->create_out("RtMidi Output Client");
        // JACK gives the two ports different names; the pair name is what matches.
        int pair = -1;
        QStringList seen;
        for (unsigned i = 0; i < in->getPortCount(); ++i)
        {
            const std::string name = in->getPortName(i);
            seen << QString::fromStdString(name);
            if (name.find(kPedalName) == std::string::npos)
                continue;
            for (unsigned j = 0; j < out->getPortCount(); ++j)
                if (out->getPairName(j) == in->getPairName(i))
                {
                    // Shows that comparing port names would never find this pair, so the match
                    // really rests on getPairName().
                    QVERIFY(out->getPortName(j) != name);
                    // The pair is packed as CUSBConnect::open() is given it: output index in the
                    // upper 16 bits, input index in the lower. Input 2 with output 3 gives
                    // 0x30002. The value -1 is left for "not found".
                    pair = int(j << 16 | i);
                }
        }
        QVERIFY2(pair >= 0, qPrintable("no pedal pair among: " + seen.join(", ")));

        m_connect = std::make_unique<CUSBConnect>();
        QVERIFY(m_connect->open(unsigned(pair)));
        QVERIFY(m_connect->is_in_update_mode());
        QCOMPARE(m_connect->m_sDeviceInfo.model_id, kModel);
    }

    void writes_and_reads_a_mebibyte_of_flash()
    {
        // If the first test failed there may be no connection; this check turns that into a plain
        // failure instead of a null dereference. The tests after this one begin the same way.
        QVERIFY(m_connect && m_connect->is_in_update_mode());
        const QByteArray data = pattern(kFlashLength, 5);
        // NAND can only be programmed after an erase, and an erase works on a whole block, hence
        // the step of 262144 bytes: four erases for the mebibyte.
        for (unsigned a = kFlashAddress; a < kFlashAddress + kFlashLength; a += 262144)
            QVERIFY(m_connect->flash_erase(FLASH_TYPE_NAND, a));
        // The result is compared with 1 exactly, as it is not used as a plain true or false.
        QCOMPARE(m_connect->flash_write_and_verify(
                     FLASH_TYPE_NAND, kFlashAddress,
                     reinterpret_cast<const unsigned char*>(data.constData()), kFlashLength,
                     nullptr),
                 1);
        QByteArray back(int(kFlashLength), '\0');
        // Read once more on its own, so the result does not rest on the verification inside the
        // write call.
        QVERIFY(m_connect->flash_read(FLASH_TYPE_NAND, kFlashAddress,
                                      reinterpret_cast<unsigned char*>(back.data()), kFlashLength));
        QVERIFY(back == data);
    }

    void writes_a_song_and_reads_it_back()
    {
        QVERIFY(m_connect && m_connect->is_in_update_mode());
        CLooperSongData store(m_connect.get());
        // A constant in place of a random number gives the song the same place in flash on each
        // run.
        store.set_random_source([] { return kSongBlock; });
        QCOMPARE(store.load_song_info(), ACTION_OK);
        std::vector<unsigned char> song = make_song(kSongSeed, song_length());
        QCOMPARE(store.write_file(kSongSlot, song.data(), song_length(), nullptr), ACTION_OK);

        // Loaded again so that the length checked below comes from a fresh load after the write,
        // not from before it.
        QCOMPARE(store.load_song_info(), ACTION_OK);
        QCOMPARE(store.get_file_length(kSongSlot), song_length());
        std::vector<unsigned char> back(song_length());
        QCOMPARE(store.read_file(kSongSlot, back.data(), song_length(), nullptr), ACTION_OK);
        // Compared with a newly made song, not with the buffer that was handed to write_file().
        QVERIFY(back == make_song(kSongSeed, song_length()));
    }

    void updates_the_firmware_in_two_blocks()
    {
        QVERIFY(m_connect && m_connect->is_in_update_mode());
        CPackBuilder builder("10002");
        builder.add_block(layout(0, kSystemStart, kSystemStart + 0x4000, 0x800),
                          pattern(kSystemImage, 1));
        builder.add_block(layout(1, kNandStart, kNandStart + 0x40000, 0x40000),
                          pattern(kNandImage, 2));
        QString error;
        const QString pack = m_dir.filePath("fw.dat");
        QVERIFY2(builder.write(pack, error), qPrintable(error));

        CPackFile reader;
        CFirmwareUpdater updater(m_connect.get(), &reader, nullptr);
        // Unsigned test packs: the flash work is what is under test here.
        updater.set_unsigned_policy(CFirmwareUpdater::UNSIGNED_ALLOW);
        QVERIFY(updater.update_from_pack(pack, false));
        // A successful update of this pack must be silent. Any text here means the user would have
        // been bothered, and the texts are shown in the failure.
        QVERIFY2(m_prompt.texts().isEmpty(), qPrintable(m_prompt.texts().join(" | ")));
    }

    // Last: the pedal process saves its flash when it stops.
    void the_pedal_keeps_every_byte()
    {
        QVERIFY(m_connect && m_connect->is_in_update_mode());
        m_connect.reset();
        stop(m_pedal);
        // A pedal that had to be killed counts as a crash exit, so these two checks also prove
        // that it ended by itself and had its chance to save.
        QCOMPARE(m_pedal.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_pedal.exitCode(), 0);

        // A second pedal object inside the test loads the saved file, so neither MIDI nor the
        // host's read code takes part in the comparison below.
        CVirtualPedal pedal(SVirtualPedalConfig::for_model(kModel));
        QVERIFY2(pedal.load_flash(flash_path().toStdString()), pedal.last_error().c_str());

        QVERIFY(bytes_of(pedal.read_nand(kFlashAddress, kFlashLength)) == pattern(kFlashLength, 5));
        QVERIFY(bytes_of(pedal.read_system(kSystemStart, kSystemImage)) ==
                pattern(kSystemImage, 1));
        QVERIFY(bytes_of(pedal.read_nand(kNandStart, kNandImage)) == pattern(kNandImage, 2));

        // The slot is decoded from raw flash, and the chain of blocks found there is what
        // check_nand_song() follows. A wrong table entry and wrong song data are thus reported
        // separately.
        const SNandSlot slot = decode_slot(pedal, *m_model, kSongSlot);
        QVERIFY2(slot.error.isEmpty(), qPrintable(slot.error));
        QCOMPARE(slot.length, song_length());
        const QString fault =
            check_nand_song(pedal, *m_model->nand_config, slot.chain, kSongSeed, song_length());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

// QTEST_GUILESS_MAIN defines a function called main. The macro renames it to qtest_main, so that
// SKIP_REPORTING_MAIN can supply the real entry point around it.
#define main qtest_main
QTEST_GUILESS_MAIN(TestJackLink)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_jack_link.moc"
