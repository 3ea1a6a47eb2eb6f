// kestrova-cli end to end: the program is run as a process on virtual
// pedal files, its exit status, stdout and stderr are compared, and the
// pedal's flash is then read back from the file with the tests' own NAND
// reader (SongRig), never through the program's code. The progress line is
// checked on its own, with a clock the test moves.
#include "SongRig.h"
#include "audio/tests/LoopFixture.h"
#include "cli/CCliProgress.h"
#include "device/PedalProtocol.h"
#include "firmware/tests/MinisignFixture.h"
#include "song/CSongBackup.h"
#include "tools/packtool/CPackBuilder.h"
#include "SkipReport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace
{
const unsigned int kPulseTrack = 10002; // current layout, 30 slots, mono
const unsigned int kOrbitOne = 10003;   // old layout, 1 slot, mono
const unsigned int kOrbitDuo = 10006;   // old layout, 1 slot, stereo

// code stays -1 when the program times out or dies from a signal. No test expects that value, so a
// comparison with an exit status fails in both cases.
struct SRun
{
    int code = -1;
    QString out;
    QString err;
};

// One song to put on a pedal. Its bytes come from make_song(seed, length), so a test can build the
// expected content again from these numbers instead of keeping a copy, and a different seed gives
// another song of the same size. The command line counts slots from 1, so slot 2 here is "3"
// there.
struct SSong
{
    unsigned int slot; // from 0
    unsigned int seed;
    unsigned int length;
};
} // namespace
// Lets SSong, and with it QVector<SSong>, travel through the data columns of QTest. The macro has
// to stand at global scope, which is why the unnamed namespace closes before it and opens again
// after it.
Q_DECLARE_METATYPE(SSong)

namespace
{

// Puts the low byte first whatever the host's byte order, as RIFF fields and the length in a flash
// file need it: 0x1234 is appended as 34 12.
void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// A 16-bit PCM WAV of a sine, as the window imports it.
QByteArray sine_wav(quint16 channels, quint32 rate, double seconds)
{
    // The cast drops a part of a frame. 2.0 s at 44100 Hz give 88200 frames, which is 352800 bytes
    // of samples for two channels.
    const int frames = int(seconds * rate);
    QByteArray data;
    data.reserve(frames * channels * 2);
    // The step of the sine grows with the channel, so left and right carry different tones and
    // picking one is a real choice. The peak of 12000 out of 32768 leaves room for a positive gain
    // when a test normalizes.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            put16(data, quint16(qint16(12000 * std::sin(i * (0.05 + 0.02 * c)))));
    QByteArray wav("RIFF");
    // 36 is what lies between the RIFF size field and the samples: 4 bytes for "WAVE", 24 for the
    // fmt chunk with its header, and 8 for the header of the data chunk.
    put32(wav, 36 + data.size());
    wav.append("WAVEfmt ");
    // The fmt chunk has 16 bytes: format 1 for PCM, channels, rate, bytes per second, bytes per
    // frame and bits per sample. Stereo at 44100 Hz gives 176400 bytes per second and 4 bytes per
    // frame.
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, channels);
    put32(wav, rate);
    put32(wav, rate * channels * 2);
    put16(wav, quint16(channels * 2));
    put16(wav, 16);
    wav.append("data");
    put32(wav, quint32(data.size()));
    return wav + data;
}

// True when the file opened and write() took the whole array. Truncating first means that a
// shorter text leaves no tail of the old content.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The mask leaves the permission bits and drops the file type. A failed stat gives ~0u, which no
// real mode can equal because those fit in 07777.
unsigned int mode_of(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : ~0u;
}

// A file that is missing or cannot be opened gives the same empty array as an empty file, so a
// test that expects content fails at its comparison.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A pedal file of model holding the given songs, written by the store.
bool make_pedal_file(const QString& path, unsigned int model, const QVector<SSong>& songs)
{
    SSongRig rig(model);
    if (rig.store->load_song_info() != ACTION_OK)
        return false;
    for (const SSong& s : songs)
    {
        std::vector<unsigned char> bytes = make_song(s.seed, s.length);
        if (rig.store->write_file(s.slot, bytes.data(), s.length, nullptr) != ACTION_OK)
            return false;
    }
    return rig.pedal->save_flash(QFile::encodeName(path).toStdString());
}

// Gives the pedal in a flash file another MIDI port name (the name's
// length sits at byte 24 of the file, the name follows it).
bool rename_pedal_file(const QString& path, const QByteArray& name)
{
    QByteArray bytes = read_file(path);
    // The fixed part needed here is 28 bytes: whatever comes before byte 24, then the four bytes
    // of the name's length. The name starts at byte 28.
    if (bytes.size() < 28)
        return false;
    const quint32 old = qFromLittleEndian<quint32>(bytes.constData() + 24);
    // A zero length, or one that reaches past the end of the file, would make the replacement
    // below cut the wrong bytes, so the file is left as it is.
    if (old == 0 || old > quint32(bytes.size() - 28))
        return false;
    QByteArray length;
    put32(length, quint32(name.size()));
    // A longer or shorter name moves what follows it. The length field lies before the name, so it
    // is still at byte 24 for the second replacement.
    bytes.replace(28, int(old), name);
    bytes.replace(24, 4, length);
    return write_file(path, bytes);
}

// Builds a PULSE TRACK whatever model the file was made for. Tests load files of other models
// through it too, which is why slot_holds takes the model as a separate argument. Null means the
// file could not be loaded, so callers check the pointer before they use it.
std::unique_ptr<CVirtualPedal> load_pedal(const QString& path)
{
    auto pedal = std::make_unique<CVirtualPedal>(SVirtualPedalConfig::for_model(kPulseTrack));
    if (!pedal->load_flash(QFile::encodeName(path).toStdString()))
        return nullptr;
    return pedal;
}

// Empty when the slot holds exactly song s, else what differs.
QString slot_holds(const CVirtualPedal& pedal, unsigned int model, const SSong& s)
{
    const SModelInfo& info = *get_model_info(model);
    const SNandSlot slot = decode_slot(pedal, info, s.slot);
    // The checks run from the coarsest to the finest: a slot that cannot be decoded, an empty one,
    // a wrong length, and then the bytes. The text therefore names the first thing that differs.
    // several_pedals compares with the word "empty", so that text must stay as it is.
    if (!slot.error.isEmpty())
        return slot.error;
    if (slot.empty)
        return "empty";
    const unsigned int frame = info.nand_config->frame_size;
    // Dividing and multiplying again rounds the length down to whole frames. With frames of 192
    // bytes, a song written with 300000 bytes is expected to hold 1562 frames, or 299904 bytes.
    if (slot.length != s.length / frame * frame)
        return QString("length %1, expected %2").arg(slot.length).arg(s.length);
    return check_nand_song(pedal, *info.nand_config, slot.chain, s.seed, s.length);
}

} // namespace

// Tests start the real program through cli() in a folder that init() has just made, so one run
// hands its results to the next through files: the pedal's flash, the song library and what lies
// in the folder. QTest pairs a function with its rows by name, usage with usage_data, and calls
// init() again before a row.
class tst_cli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void usage_data();
    void usage();
    void song_commands();
    void import_shaped();
    void import_detected_tempo();
    void names_and_library();
    void library_archive();
    void refused_without_terminal_data();
    void refused_without_terminal();
    void backup_restore_data();
    void backup_restore();
    void flash_saved_under_a_unique_name();
    void restore_refused_data();
    void restore_refused();
    void resource_names_refused_data();
    void resource_names_refused();
    void check_tells_sound_from_faulty();
    void update_unsigned_needs_consent();
    void update_writes_a_sound_pack_only();
    void signed_pack_checked_against_its_key();
    void update_bound_to_product_data();
    void update_bound_to_product();
    void update_refuses_fifo();
    void restore_slots_data();
    void restore_slots();
    void update_backs_up_first_data();
    void update_backs_up_first();
    void app_mode();
    void several_pedals_data();
    void several_pedals();
    void interrupt_data();
    void interrupt();
    void progress_time_left();

private:
    SRun cli(const QStringList& args, const QString& link = QString());
    QString pedal_file() const { return m_dir->filePath("pedal.flash"); }
    QByteArray write_update_packs();

    // Owns the folder of the running test; replacing the pointer deletes the old folder together
    // with its content.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_cli::initTestCase()
{
    // Covers this process, which runs the song store itself through SSongRig. The program under
    // test is a separate process and sets its own filter in main.
    QLoggingCategory::setFilterRules("kestrova.song.debug=false");
}

void tst_cli::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Each test starts with no song library.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrova")
        .removeRecursively();
}

SRun tst_cli::cli(const QStringList& args, const QString& link)
{
    QProcess p;
    // Running inside the test's folder lets tests pass bare names such as in.wav and compare
    // messages that repeat the name as it was typed.
    p.setWorkingDirectory(m_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A link model left in the caller's environment would change the speed of the virtual pedal,
    // so the variable is dropped unless the test passes one.
    env.remove("KESTROVA_VIRTUAL_LINK");
    if (!link.isEmpty())
        env.insert("KESTROVA_VIRTUAL_LINK", link);
    p.setProcessEnvironment(env);
    // No terminal on any side: the program must neither ask nor draw a bar.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(CLI_PATH, args);
    SRun r;
    // Two minutes is the limit for a run. After that the process is killed and waited for, and the
    // result goes back with code -1 and no output.
    if (!p.waitForFinished(120000))
    {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode() means nothing after a crash, so -1 takes its place.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

void tst_cli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says"); // in stdout for 0, in stderr otherwise

    QTest::newRow("help") << QStringList{"--help"} << 0 << "backup DIR";
    QTest::newRow("command help") << QStringList{"export", "--help"} << 0
                                  << "export [--format wav|flac|aiff] SLOT FILE";
    QTest::newRow("help command") << QStringList{"help", "restore"} << 0 << "SHA-256";
    QTest::newRow("no command") << QStringList{} << 2 << "no command given";
    QTest::newRow("unknown command") << QStringList{"format"} << 2 << "unknown command 'format'";
    QTest::newRow("unknown option") << QStringList{"--fast", "list"} << 2 << "unknown option";
    QTest::newRow("missing argument")
        << QStringList{"export", "1"} << 2 << "export [--format wav|flac|aiff] SLOT FILE";
    QTest::newRow("extra argument") << QStringList{"list", "1"} << 2 << "usage:";
    QTest::newRow("unknown model")
        << QStringList{"--virtual-pedal", "p.flash", "--model", "X9", "info"} << 2 << "ORBIT DUO";
    QTest::newRow("pedal without name")
        << QStringList{"--pedal", "", "info"} << 2 << "--pedal needs a name";
    // The two names differ as text but lead to one file, so this row passes when the parser
    // compares paths and not the strings typed.
    QTest::newRow("one file, two pedals")
        << QStringList{"--virtual-pedal", "p.flash", "--virtual-pedal", "./p.flash", "pedals"} << 2
        << "given twice";
    QTest::newRow("pedals help") << QStringList{"help", "pedals"} << 0 << "--pedal";
    QTest::newRow("model without pedal")
        << QStringList{"--model", "ORBIT ONE", "info"} << 2 << "--model goes with --virtual-pedal";
    // The valid range depends on the pedal. A file that does not exist yet becomes a PULSE TRACK
    // when no --model is given, hence the 30 slots in the message.
    QTest::newRow("slot 0") << QStringList{"--virtual-pedal", "p.flash", "delete", "0"} << 2
                            << "the PULSE TRACK has slots 1 to 30";
    QTest::newRow("slot 31") << QStringList{"--virtual-pedal", "p.flash", "export", "31", "a.wav"}
                             << 2 << "no slot '31'";
    QTest::newRow("slot text") << QStringList{"--virtual-pedal", "p.flash", "delete", "two"} << 2
                               << "no slot 'two'";

    // Shaping options of import: refused before any pedal is opened.
    const QStringList imp{"--virtual-pedal", "p.flash", "import", "in.wav", "1"};
    QTest::newRow("import help") << QStringList{"import", "--help"} << 0 << "--loudness LUFS";
    QTest::newRow("trim above 0") << imp + QStringList{"--trim", "5"} << 2
                                  << "--trim takes a level in dBFS from -120 to 0, not '5'";
    QTest::newRow("loudness text")
        << imp + QStringList{"--loudness", "loud"} << 2
        << "--loudness takes a loudness in LUFS from -60 to 0, not 'loud'";
    QTest::newRow("fade nan") << imp + QStringList{"--fade", "nan"} << 2
                              << "--fade takes milliseconds from 0 to 60000, not 'nan'";
    // 1.5 lies within 1 to 256, so the refusal comes from the test for a whole number and not from
    // the range.
    QTest::newRow("bars fraction")
        << imp + QStringList{"--bpm", "120", "--bars", "1.5"} << 2
        << "--bars takes a whole number of bars from 1 to 256, not '1.5'";
    QTest::newRow("channels") << imp + QStringList{"--channels", "middle"} << 2
                              << "--channels takes left, right, sum or both, not 'middle'";
    // Both levels are within their ranges. The pair is refused after the loop, once the set of
    // names seen is complete.
    QTest::newRow("both gains") << imp + QStringList{"--normalize", "-1", "--loudness", "-16"} << 2
                                << "--normalize and --loudness cannot be used together";
    QTest::newRow("bpm alone") << imp + QStringList{"--bpm", "120"} << 2
                               << "--bpm and --bars go together";
    QTest::newRow("beats alone") << imp + QStringList{"--beats", "3"} << 2
                                 << "--beats goes with --bpm and --bars";
    QTest::newRow("fit alone") << imp + QStringList{"--fit", "stretch"} << 2
                               << "--fit goes with --bpm and --bars, or --detect-tempo";
    // Tempo and bars are supplied so that --fit has what it goes with, and the word "warp" is the
    // one thing left to complain about.
    QTest::newRow("fit warp") << imp + QStringList{"--bpm", "90", "--bars", "2", "--fit", "warp"}
                              << 2 << "--fit takes cut or stretch, not 'warp'";
    QTest::newRow("first beat alone")
        << imp + QStringList{"--first-beat"} << 2 << "--first-beat goes with --detect-tempo";
    // With --detect-tempo the slot may be left out but the file may not, so the usage line shows
    // both forms of the command.
    QTest::newRow("estimate needs a file")
        << QStringList{"import", "--detect-tempo"} << 2
        << "usage: kestrova-cli [OPTIONS] import [SHAPING] FILE SLOT | import --detect-tempo FILE";
    // Either value would pass alone. The repeated name is caught as soon as it is read, before its
    // value is looked at.
    QTest::newRow("twice") << imp + QStringList{"--fade", "10", "--fade", "20"} << 2
                           << "--fade is given twice";
    QTest::newRow("no value") << imp + QStringList{"--seam"} << 2 << "--seam needs a value";
    // Shaping options belong to import. For delete, "--trim" and "-40" are not accepted, and the
    // answer is that command's own usage line.
    QTest::newRow("shaping elsewhere")
        << QStringList{"--virtual-pedal", "p.flash", "delete", "--trim", "-40", "1"} << 2
        << "usage: kestrova-cli [OPTIONS] delete SLOT";
    // Ends with --slots and no value, so the rows below append the list they test. The row "slots
    // without list" uses it unchanged for just that reason.
    const QStringList restore{"--virtual-pedal", "p.flash", "restore", "bk", "--slots"};
    // The repeat is hidden in a range: 3 is taken first, and 2-4 then covers it again.
    QTest::newRow("slots twice") << restore + QStringList{"3,2-4"} << 2
                                 << "--slots: slot 3 is given twice";
    QTest::newRow("slots backwards")
        << restore + QStringList{"7-5"} << 2 << "--slots: the range '7-5' runs backwards";
    QTest::newRow("slot 0") << restore + QStringList{"0,1"} << 2
                            << "--slots: '0' is out of range (slots 1 to 30)";
    // Slots 29 and 30 exist on this pedal and 31 does not; the range is refused whole and not
    // shortened to the part that fits.
    QTest::newRow("slots past the end") << restore + QStringList{"29-31"} << 2
                                        << "--slots: '29-31' is out of range (slots 1 to 30)";
    QTest::newRow("slots empty entry")
        << restore + QStringList{"3,,5"} << 2 << "--slots: an empty entry in '3,,5'";
    // "+3" reads as 3 to a person, yet a sign is not part of a slot number here.
    QTest::newRow("slots not numbers")
        << restore + QStringList{"+3"} << 2
        << "--slots: '+3' is not a slot number or a range such as 5-7";
    // Eleven digits do not fit in 32 bits, where the largest number is 4294967295. The entry must
    // be refused and not wrap round to some other number.
    QTest::newRow("slots huge number")
        << restore + QStringList{"99999999999"} << 2
        << "--slots: '99999999999' is not a slot number or a range such as 5-7";
    // 2000 characters against the limit of 1024 in kMaxSlotListLength. The digits would also be
    // refused as a number, so the wording shows that the length was tested first.
    QTest::newRow("slots too long") << restore + QStringList{QString(2000, '1')} << 2
                                    << "--slots: the list is too long (at most 1024 characters)";
    QTest::newRow("slots without list") << restore << 2 << "--slots needs a list of slots";
    QTest::newRow("backup without folder")
        << QStringList{"--virtual-pedal", "p.flash", "update", "x.dat", "--backup"} << 2
        << "--backup needs a folder";
    QTest::newRow("restore help") << QStringList{"restore", "--help"} << 0 << "--slots LIST";
    QTest::newRow("unknown product")
        << QStringList{"--virtual-pedal", "p.flash", "update", "--product", "99", "x.dat"} << 2
        << "--product needs a product id (known: 10001 (RK-20), 10002 (PULSE TRACK)";
    QTest::newRow("product without id")
        << QStringList{"--virtual-pedal", "p.flash", "update", "x.dat", "--product"} << 2
        << "--product needs a product id";
    QTest::newRow("unknown export format") << QStringList{"export", "--format", "ogg", "1", "x.ogg"}
                                           << 2 << "--format needs wav, flac or aiff";
    QTest::newRow("library archive help")
        << QStringList{"library", "--help"} << 0 << "library export FILE | library import FILE";
    QTest::newRow("library export without file")
        << QStringList{"library", "export"} << 2 << "usage:";
    QTest::newRow("update help") << QStringList{"update", "--help"} << 0
                                 << "--allow-downgrade  install a signed firmware older";
}

void tst_cli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    const SRun r = cli(args);
    QCOMPARE(r.code, code);
    // A usage error must go to stderr and help to stdout, so the text is looked for in the stream
    // that belongs to the exit status. On a failure both streams are printed.
    QVERIFY2((code == 0 ? r.out : r.err).contains(says), qPrintable(r.out + r.err));
}

// One pedal file goes through its whole life here, and later steps build on earlier ones: the song
// imported into slot 3 is the one that is listed, exported three times and deleted. The failures
// at the end need the slot to be empty again.
void tst_cli::song_commands()
{
    const QString flash = pedal_file();
    QVERIFY(write_file(m_dir->filePath("in.wav"), sine_wav(2, 44100, 2.0)));

    // A missing file becomes a new, empty pedal of the chosen model.
    SRun r = cli({"--virtual-pedal", flash, "--json", "info"});
    QCOMPARE(r.code, 0);
    QVERIFY(QFile::exists(flash));
    QJsonObject info = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(info["model"].toString(), QString("PULSE TRACK"));
    QCOMPARE(info["firmware"].toString(), QString("1.7.0"));
    QCOMPARE(info["mode"].toString(), QString("update"));
    QCOMPARE(info["slots"].toInt(), 30);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

    r = cli({"--virtual-pedal", flash, "import", "in.wav", "3"});
    QCOMPARE(r.code, 0);
    // Without a terminal the progress comes as lines on stderr, and these can be searched like
    // other text.
    QVERIFY(r.err.contains("import: 100%"));

    r = cli({"--virtual-pedal", flash, "--json", "list"});
    QCOMPARE(r.code, 0);
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // The list has a row for empty slots too, so the index is the slot number less one and rows[2]
    // is slot 3.
    QCOMPARE(rows.size(), 30);
    const QJsonObject row = rows[2].toObject();
    QCOMPARE(row["slot"].toInt(), 3);
    QVERIFY(row["used"].toBool());
    // Two seconds at 46875 Hz, mono 24-bit, in the nearest whole number of
    // 64-sample store frames.
    QCOMPARE(row["bytes"].toInt(), qRound(93750 * 3 / 192.0) * 192);
    // 1465 store frames of 64 samples are 93760 samples, or 2.0002 s at 46875 Hz, so the
    // comparison needs a small tolerance for the rounding to frames.
    QVERIFY(qAbs(row["seconds"].toDouble() - 2.0) < 0.01);
    QVERIFY(!rows[0].toObject()["used"].toBool());
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err)); // --json: nothing but the result

    {
        auto pedal = load_pedal(flash);
        QVERIFY(pedal);
        // Decodes the flash straight from the file, so the length that list reported is held
        // against what lies in the NAND. Index 2 is slot 3 of the command line.
        const SNandSlot slot = decode_slot(*pedal, *get_model_info(kPulseTrack), 2);
        QVERIFY(!slot.empty);
        QCOMPARE(slot.length, unsigned(row["bytes"].toInt()));
    }

    // The export keeps the user's umask, whatever it is.
    const mode_t mask = ::umask(077);
    // The child inherits the umask set just above. The old mask is put back right after the run,
    // so files that later steps create are not affected.
    r = cli({"--virtual-pedal", flash, "export", "3", "out.wav"});
    ::umask(mask);
    QCOMPARE(r.code, 0);
    QVERIFY(r.err.contains("export: 100%"));
    const QByteArray out = read_file(m_dir->filePath("out.wav"));
    QCOMPARE(out.mid(0, 4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint16>(out.constData() + 22), quint16(1));     // channels
    // The pedal stores 46875 samples a second, so a rate of 48000 in the file shows that the
    // export converts the song on its way out.
    QCOMPARE(qFromLittleEndian<quint32>(out.constData() + 24), quint32(48000)); // rate
    QCOMPARE(qFromLittleEndian<quint16>(out.constData() + 34), quint16(24));    // bits
    // 46 bytes are taken off for the header, and 2 s of mono 24-bit sound at 48000 Hz are 288000
    // bytes. The tolerance of 576 bytes is 192 samples, or 4 ms, for the rounding in the two
    // conversions.
    QVERIFY(qAbs(out.size() - 46 - 2 * 48000 * 3) < 48 * 3 * 4);
    // New files ask for 0666 at most, and a umask of 077 takes away the rights of group and
    // others, which leaves 0600.
    QCOMPARE(mode_of(m_dir->filePath("out.wav")), 0600u);
    // FLAC by the name, AIFF by --format whatever the name.
    r = cli({"--virtual-pedal", flash, "--json", "export", "3", "out.flac"});
    QCOMPARE(r.code, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["format"].toString(),
             QString("flac"));
    QCOMPARE(read_file(m_dir->filePath("out.flac")).left(4), QByteArray("fLaC"));
    // The format is given in capitals here, while the usage text writes it small, so this also
    // covers matching without regard to case.
    r = cli({"--virtual-pedal", flash, "export", "--format", "AIFF", "3", "aiff.wav"});
    QCOMPARE(r.code, 0);
    QCOMPARE(read_file(m_dir->filePath("aiff.wav")).left(4), QByteArray("FORM"));

    r = cli({"--virtual-pedal", flash, "--yes", "delete", "3"});
    QCOMPARE(r.code, 0);
    r = cli({"--virtual-pedal", flash, "list"});
    QCOMPARE(r.code, 0);
    // MultilineOption lets ^ and $ match at line breaks, so the row of slot 3 can be found in the
    // middle of the list.
    QVERIFY(
        r.out.contains(QRegularExpression("^  3  empty$", QRegularExpression::MultilineOption)));

    // Failures in the window's words, exit status 1.
    r = cli({"--virtual-pedal", flash, "export", "3", "again.wav"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QString("Slot 3 is empty."));
    QVERIFY(!QFile::exists(m_dir->filePath("again.wav")));
    // RIFF and WAVE stand where they should, so the file looks right at first sight and has to be
    // refused for what follows.
    QVERIFY(write_file(m_dir->filePath("bad.wav"), "RIFF....WAVEjunk"));
    r = cli({"--virtual-pedal", flash, "import", "bad.wav", "1"});
    QCOMPARE(r.code, 1);
    QVERIFY2(!r.err.isEmpty(), "a refused file is explained");
    r = cli({"info"}); // no pedal on this computer's MIDI ports
    QCOMPARE(r.code, 1);
    QVERIFY2(!r.err.isEmpty(), "the missing pedal is said");
}

void tst_cli::import_shaped()
{
    const QString flash = pedal_file();
    // Three seconds of sound against the two that the tempo asks for, so the import has something
    // to cut. One bar of four beats at 120 BPM lasts 4 × 0.5 s.
    QVERIFY(write_file(m_dir->filePath("in.wav"), sine_wav(2, 44100, 3.0)));
    // Two seconds of one bar at 120 BPM: 93750 frames, stored as 1465 store
    // frames of 64 (93760), so the loop's tempo is a hair below 120.
    SRun r =
        cli({"--virtual-pedal", flash, "--json", "import", "--bpm", "120", "--bars", "1", "--seam",
             "10", "--fade", "2", "--channels", "right", "--normalize", "-1", "in.wav", "3"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o["bytes"].toInt(), 93760 * 3);
    // Four beats now fill 93760 samples at 46875 Hz: 240 × 46875 / 93760 = 119.987. The tempo
    // reported is that of the stored loop and not the one asked for.
    QCOMPARE(o["bpm"].toDouble(), 119.987);
    // The sine peaks at 12000 of 32768, about -8.7 dBFS, so bringing it to -1 dBFS takes a gain of
    // nearly 8 dB.
    QVERIFY(o["gain_db"].toDouble() > 0);
    const QString shaping = o["shaping"].toString();
    QVERIFY2(shaping.startsWith("gain +") && shaping.endsWith("; 2.000 s, 119.99 BPM in 1 bar(s)"),
             qPrintable(shaping));

    // --trim stands behind the file and the slot here, which shows that options are taken from any
    // position.
    r = cli({"--virtual-pedal", flash, "--yes", "import", "in.wav", "4", "--trim", "-20"});
    QCOMPARE(r.code, 0);
    // A level of -20 dBFS is a tenth of full scale. The sine passes it within its first few
    // samples, so what is trimmed at the start rounds to 0.000 s.
    QVERIFY2(r.out.startsWith("Shaped: trimmed 0.000 s at the start and "), qPrintable(r.out));
}

// The file's tempo: printed without a slot (heard, or as the file declares
// it), used for the fit with one where no --bpm is given, stretched to the
// bars at another tempo on request, and kept in the library.
void tst_cli::import_detected_tempo()
{
    const QString flash = pedal_file();
    const std::vector<double> drums =
        fixture::loop_samples(fixture::LOOP_DRUMS, 117, 4, 0.5, 44100);
    // The same drums carry a chunk that declares 117.5 BPM. That differs from the 117 they are
    // played at, so the answer shows whether the declared or the heard tempo was used.
    const QByteArray acid = fixture::chunk("acid", fixture::acid_body(117.5f, 16));
    QVERIFY(write_file(m_dir->filePath("drums.wav"), fixture::loop_wav(drums, 44100)));
    QVERIFY(write_file(m_dir->filePath("acid.wav"), fixture::loop_wav(drums, 44100, acid)));
    QVERIFY(write_file(m_dir->filePath("quiet.wav"),
                       fixture::loop_wav(std::vector<double>(44100), 44100)));

    // Without a slot no pedal is needed, so the run names none and must still succeed.
    SRun r = cli({"import", "--detect-tempo", "drums.wav"});
    QCOMPARE(r.code, 0);
    // The tempo is an estimate, so the pattern accepts 116 and 117 with any decimals, and a first
    // beat from 0.490 to 0.499 s for one placed at 0.5 s.
    QVERIFY2(
        QRegularExpression("^Tempo of 'drums.wav': 11[67]\\.\\d\\d BPM \\(heard\\), 4 bar\\(s\\) "
                           "of 4 beats from the start, first beat at 0\\.49\\d s\\.\n$")
            .match(r.out)
            .hasMatch(),
        qPrintable(r.out));
    r = cli({"--json", "import", "--detect-tempo", "--first-beat", "--beats", "3", "drums.wav"});
    QCOMPARE(r.code, 0);
    QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QVERIFY2(std::fabs(o["bpm"].toDouble() - 117) <= 0.5, qPrintable(r.out));
    QCOMPARE(o["declared"].toBool(), false);
    // 16 / 3 is 5.33, so five whole bars are counted and the beat left over is not made into a
    // sixth.
    QCOMPARE(o["bars"].toInt(), 5); // 16 beats in bars of 3
    QCOMPARE(o["beats_per_bar"].toInt(), 3);
    QVERIFY2(std::fabs(o["first_beat_s"].toDouble() - 0.5) < 0.005, qPrintable(r.out));
    r = cli({"--json", "import", "--detect-tempo", "acid.wav"});
    o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o["declared"].toBool(), true);
    QCOMPARE(o["bpm"].toDouble(), 117.5);
    r = cli({"import", "--detect-tempo", "quiet.wav"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString("No steady beat was found in 'quiet.wav'.\n"));

    // Into a slot: from the first beat, stretched to 4 bars at 120 BPM:
    // 375000 frames, stored as 5859 store frames of 64 (374976).
    r = cli({"--virtual-pedal", flash, "--json", "import", "--detect-tempo", "--first-beat",
             "--fit", "stretch", "--bpm", "120", "drums.wav", "2"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // Four bars of four beats at 120 BPM last 8 s, or 375000 samples. Divided by 64 that is
    // 5859.375, and the part of a frame is dropped. Three bytes make a sample.
    QCOMPARE(o["bytes"].toInt(), 374976 * 3);
    // The 24 samples dropped make the loop a little shorter and so a little faster: 120 × 375000 /
    // 374976 = 120.0077, which is reported with three decimals.
    QCOMPARE(o["bpm"].toDouble(), 120.008);
    QVERIFY2(o["shaping"].toString().startsWith("started 0.49"), qPrintable(r.out));
    r = cli({"--virtual-pedal", flash, "--json", "list"});
    const QJsonObject slot2 = QJsonDocument::fromJson(r.out.toUtf8()).array()[1].toObject();
    // The import's answer was rounded to three decimals; the list is compared with the full ratio,
    // so the library must keep the tempo unrounded.
    QCOMPARE(slot2["tempo_bpm"].toDouble(), 120.0 * 375000 / 374976); // the library keeps it
    // The heard tempo alone: cut to the bars it holds.
    r = cli({"--virtual-pedal", flash, "--yes", "--json", "import", "--detect-tempo", "drums.wav",
             "3"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QVERIFY2(std::fabs(o["bpm"].toDouble() - 117) <= 0.5, qPrintable(r.out));
    r = cli({"--virtual-pedal", flash, "--yes", "import", "--detect-tempo", "quiet.wav", "4"});
    // The same silent file gave status 0 when it was only asked about. Here the song was to be cut
    // to a tempo, and with none found and none given the import cannot go on.
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err,
             QString("No steady beat was found in 'quiet.wav': give its tempo with --bpm and "
                     "--bars.\n"));
}

// Names live in the library (this test's data folder), follow the song and
// not the slot, and a library that cannot be opened costs only the names.
void tst_cli::names_and_library()
{
    const QString flash = pedal_file();
    const QString library =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrova";
    // A song written by something that keeps no library.
    QVERIFY(make_pedal_file(flash, kPulseTrack, {{2, 1, 100000}}));
    // The list has no heading, so line index 2 is slot 3. Output that is too short gives an empty
    // string, and the endsWith checks then fail instead of reading past the end.
    auto row3 = [](const SRun& r)
    {
        const QStringList lines = r.out.split('\n');
        return lines.size() > 2 ? lines[2] : QString();
    };
    SRun r = cli({"--virtual-pedal", flash, "list"});
    QCOMPARE(r.code, 0);
    // These are the words the list uses for a song that the library does not know.
    QVERIFY2(row3(r).endsWith("s  Recorded on the pedal"), qPrintable(row3(r)));

    // Named without being read; a new run knows the name.
    r = cli({"--virtual-pedal", flash, "name", "3", "Found"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString("Slot 3 is named 'Found'.\n"));
    r = cli({"--virtual-pedal", flash, "--json", "list"});
    QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).array()[2].toObject();
    QCOMPARE(o["name"].toString(), QString("Found"));
    QVERIFY(o["known"].toBool());
    // An empty slot has no name field at all, which is different from a field with an empty text.
    QVERIFY(
        QJsonDocument::fromJson(r.out.toUtf8()).array()[0].toObject().value("name").isUndefined());

    // The pedal records over the slot's audio: the name does not stay.
    {
        auto pedal = load_pedal(flash);
        QVERIFY(pedal);
        const SModelInfo& model = *get_model_info(kPulseTrack);
        const SNandSlot slot = decode_slot(*pedal, model, 2);
        QVERIFY(!slot.chain.empty());
        const unsigned int at = nand_address(*model.nand_config, slot.chain[0], 3);
        std::vector<unsigned char> b = pedal->read_nand(at, 1);
        // One flipped bit stands for a new recording. The slot is still in use as before, so the
        // old name must be dropped because of what the slot holds, not because of where the song
        // sits.
        b[0] ^= 0x01;
        QVERIFY(pedal->write_nand_raw(at, b.data(), 1));
        QVERIFY(pedal->save_flash(QFile::encodeName(flash).toStdString()));
    }
    r = cli({"--virtual-pedal", flash, "list"});
    QVERIFY2(row3(r).endsWith("s  Recorded on the pedal"), qPrintable(row3(r)));

    // An import is named after its file and listed with its place.
    QVERIFY(write_file(m_dir->filePath("Slow blues.wav"), sine_wav(1, 44100, 1.0)));
    // Slot 3 is still in use, so without --yes this import would have to ask before it replaces
    // the song.
    QCOMPARE(cli({"--virtual-pedal", flash, "--yes", "import", "Slow blues.wav", "3"}).code, 0);
    r = cli({"--virtual-pedal", flash, "list"});
    QVERIFY2(row3(r).endsWith("s  Slow blues"), qPrintable(row3(r)));
    r = cli({"library"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QRegularExpression("^Slow blues +0:01  PULSE TRACK slot 3$",
                                               QRegularExpression::MultilineOption)),
             qPrintable(r.out));
    // The pedal's only song changed behind the library's back: nothing on it
    // is known, so it was taken for a new pedal, and the song stays listed
    // where the pedal it knew last held it.
    QVERIFY2(r.out.contains(QRegularExpression("^Found +0:01  PULSE TRACK slot 3$",
                                               QRegularExpression::MultilineOption)),
             qPrintable(r.out));
    // The small "slow" finds "Slow blues", so the search takes part of a name and ignores case.
    // "Found" is in the library as well and must not be among the results.
    r = cli({"--json", "library", "slow"});
    const QJsonArray songs = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(songs.size(), 1);
    QCOMPARE(songs[0].toObject()["places"].toArray()[0].toObject()["slot"].toInt(), 3);
    // A SHA-256 has 32 bytes, written as 64 hexadecimal digits.
    QCOMPARE(songs[0].toObject()["sha256"].toString().size(), 64);
    r = cli({"library", "nothing like it"});
    QCOMPARE(r.out, QString("No song in the library matches 'nothing like it'.\n"));

    // Renamed again; an empty slot has nothing to name.
    QCOMPARE(cli({"--virtual-pedal", flash, "name", "3", "Slow blues in A"}).code, 0);
    r = cli({"--virtual-pedal", flash, "list"});
    QVERIFY2(row3(r).endsWith("s  Slow blues in A"), qPrintable(row3(r)));
    r = cli({"--virtual-pedal", flash, "name", "1", "x"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QString("Slot 1 is empty: there is no song to name.\n"));

    // A damaged library: said, and the list goes on without names.
    QVERIFY(write_file(library + "/library.sqlite", QByteArray(8192, 'x')));
    r = cli({"--virtual-pedal", flash, "list"});
    QCOMPARE(r.code, 0);
    // Counts the warning instead of looking for it, because it must be said once for the run and
    // not again for further slots.
    QCOMPARE(r.err.count("carries on without song names"), 1);
    // The row now ends with the unit of the song's length, and nothing stands in the place of the
    // name.
    QVERIFY2(row3(r).endsWith(" s"), qPrintable(row3(r)));
    // Listing can do without the library but naming cannot, so the damage that merely cost the
    // list its names makes this command fail.
    r = cli({"--virtual-pedal", flash, "name", "3", "x"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("Songs cannot be named now: "), qPrintable(r.err));
}

// The library to an archive, and into a library that was empty: the song,
// its name and its cached audio arrive; a damaged archive changes nothing.
void tst_cli::library_archive()
{
    const QString flash = pedal_file();
    const QString library =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestrova";
    QVERIFY(write_file(m_dir->filePath("Slow blues.wav"), sine_wav(1, 44100, 1.0)));
    QCOMPARE(cli({"--virtual-pedal", flash, "--yes", "import", "Slow blues.wav", "3"}).code, 0);
    // Read once, so the song cache holds it.
    QCOMPARE(cli({"--virtual-pedal", flash, "export", "3", "read.wav"}).code, 0);

    SRun r = cli({"library", "export", "lib.kla"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString("Wrote 1 songs (1 with their audio) to 'lib.kla'.\n"));
    // Takes away both the database and the cached audio, so whatever the import brings back must
    // have come out of lib.kla.
    QVERIFY(QDir(library).removeRecursively());
    r = cli({"--json", "library", "import", "lib.kla"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o["added"].toInt(), 1);
    QCOMPARE(o["song_files"].toInt(), 1);
    r = cli({"--json", "library"});
    const QJsonArray songs = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(songs.size(), 1);
    QCOMPARE(songs[0].toObject()["name"].toString(), QString("Slow blues"));
    QVERIFY(songs[0].toObject()["cached"].toBool());

    QByteArray bytes = read_file(m_dir->filePath("lib.kla"));
    // One byte less is the smallest cut there is. It reaches into the end of the archive, and the
    // import must notice that before it changes the library.
    bytes.chop(1);
    QVERIFY(write_file(m_dir->filePath("cut.kla"), bytes));
    r = cli({"library", "import", "cut.kla"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QString("The archive is damaged or cut short (it ends before its last "
                            "record); nothing was changed.\n"));
}

void tst_cli::refused_without_terminal_data()
{
    // The five rows are commands that would replace or delete something already there, which is
    // when the program asks first.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("import over a song") << QStringList{"import", "in.wav", "2"};
    QTest::newRow("delete") << QStringList{"delete", "2"};
    QTest::newRow("export over a file") << QStringList{"export", "2", "old.wav"};
    QTest::newRow("restore over songs") << QStringList{"restore", "bk"};
    QTest::newRow("backup over a back-up") << QStringList{"backup", "bk"};
}

void tst_cli::refused_without_terminal()
{
    QFETCH(QStringList, args);
    // Slot 1 counted from 0 is the slot 2 that the rows name, so import, export and delete all
    // meet a song there.
    const SSong song{1, 7, 300000};
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack, {song}));
    QVERIFY(write_file(m_dir->filePath("in.wav"), sine_wav(1, 48000, 1.0)));
    QVERIFY(write_file(m_dir->filePath("old.wav"), "keep me"));
    // Gives the restore row a back-up to read and the backup row one that it would replace. The
    // flash is read after this run, so the comparison below covers the refused command alone.
    QCOMPARE(cli({"--virtual-pedal", pedal_file(), "backup", "bk"}).code, 0);
    const QByteArray before = read_file(pedal_file());

    const SRun r = cli(QStringList{"--virtual-pedal", pedal_file()} + args);
    QCOMPARE(r.code, 1);
    // The message has to name the way out as well: a script that meets it learns that --yes
    // answers the question.
    QVERIFY2(r.err.contains("no terminal to ask") && r.err.contains("--yes"), qPrintable(r.err));
    QCOMPARE(read_file(pedal_file()), before);
    QCOMPARE(read_file(m_dir->filePath("old.wav")), QByteArray("keep me"));
}

void tst_cli::backup_restore_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<QVector<SSong>>("songs");
    // Covers the first and the last slot, 0 and 29, and puts a song of 960 bytes beside one of
    // 600000.
    QTest::newRow("PULSE TRACK, three slots")
        << kPulseTrack << QVector<SSong>{{0, 1, 192 * 700}, {4, 2, 600000}, {29, 3, 192 * 5}};
    QTest::newRow("ORBIT ONE") << kOrbitOne << QVector<SSong>{{0, 4, 186 * 900}};
    QTest::newRow("ECHO DECK") << 10004u << QVector<SSong>{{0, 6, 186 * 300}};
    QTest::newRow("ORBIT MICRO") << 10005u << QVector<SSong>{{0, 7, 186 * 200}};
    QTest::newRow("ORBIT DUO") << kOrbitDuo << QVector<SSong>{{0, 5, 372 * 1500}};
}

void tst_cli::backup_restore()
{
    QFETCH(unsigned int, model);
    QFETCH(QVector<SSong>, songs);
    const QString flash = pedal_file();
    QVERIFY(make_pedal_file(flash, model, songs));

    SRun r = cli({"--virtual-pedal", flash, "--json", "backup", "bk"});
    QCOMPARE(r.code, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["songs"].toInt(), songs.size());

    // The manifest and the files, read with the format's own parser.
    SBackupManifest manifest;
    QString why;
    QVERIFY(
        SongBackup::parse_manifest(read_file(m_dir->filePath("bk/manifest.json")), manifest, why));
    QCOMPARE(manifest.model_id, model);
    QCOMPARE(manifest.model, QString::fromLatin1(get_model_info(model)->name));
    QCOMPARE(manifest.firmware, QString("1.7.0"));
    QCOMPARE(manifest.songs.size(), songs.size());
    const unsigned int frame = get_model_info(model)->nand_config->frame_size;
    for (int i = 0; i < songs.size(); ++i)
    {
        const SBackupSong& s = manifest.songs[i];
        // The manifest counts slots from 1 as the command line does, while SSong counts from 0.
        QCOMPARE(s.slot, songs[i].slot + 1);
        const unsigned int stored = songs[i].length / frame * frame;
        const std::vector<unsigned char> bytes = make_song(songs[i].seed, stored);
        const QByteArray expected(reinterpret_cast<const char*>(bytes.data()), int(stored));
        // The hash is taken over the song's bytes as the pedal holds them and not over the WAV
        // file. read_raw_wav must then give exactly those bytes back.
        QCOMPARE(s.sha256, SongBackup::sha256_hex(expected));
        QByteArray samples;
        QVERIFY(SongBackup::read_raw_wav(read_file(m_dir->filePath("bk/" + s.file)), manifest,
                                         samples, why));
        QVERIFY(samples == expected);
    }

    // Another pedal of the model with other songs in the same slots.
    QVector<SSong> others = songs;
    // Other seeds give other bytes of the same length in the same slots. A restore that wrote
    // nothing would be found out when the slots are compared.
    for (SSong& s : others)
        s.seed += 100;
    QVERIFY(make_pedal_file(flash, model, others));
    r = cli({"--virtual-pedal", flash, "--yes", "restore", "bk"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("verified"), qPrintable(r.out + r.err));

    auto pedal = load_pedal(flash);
    QVERIFY(pedal);
    for (const SSong& s : songs)
    {
        const QString fault = slot_holds(*pedal, model, s);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    // The virtual pedal counts writes that break its programming rules. The data could still read
    // back right after such a write, so the count is checked on its own.
    QCOMPARE(pedal->program_violations(), 0ull);

    // A second back-up into the folder takes the first one's place whole.
    r = cli({"--virtual-pedal", flash, "--yes", "backup", "bk"});
    QCOMPARE(r.code, 0);
    QStringList want{"manifest.json"};
    for (const SBackupSong& s : manifest.songs)
        want << s.file;
    want.sort();
    // Hidden files are listed too, so a file left from the first back-up or a temporary one would
    // make the two lists differ.
    QStringList have = QDir(m_dir->filePath("bk")).entryList(QDir::Files | QDir::Hidden);
    have.sort();
    QCOMPARE(have, want);
    // Looks beside the folder as well: a hidden work folder named after bk must not stay behind
    // once the new back-up has taken its place.
    QCOMPARE(QDir(m_dir->path()).entryList({".bk*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

// The virtual pedal's file is saved under a unique name and moved into
// place: a name planted beside it is neither written through nor in the way.
void tst_cli::flash_saved_under_a_unique_name()
{
    const QString victim = m_dir->filePath("victim");
    QVERIFY(write_file(victim, "not the pedal's"));
    // A program that saved under this fixed name would write through the link into victim. The
    // folder made next would block a save that used the .tmp name.
    QVERIFY(QFile::link(victim, pedal_file() + ".saving"));
    QVERIFY(QDir().mkdir(pedal_file() + ".tmp"));
    // The pedal file does not exist yet, so even info has to create and save it, which is the step
    // under test.
    const SRun r = cli({"--virtual-pedal", pedal_file(), "info"});
    QCOMPARE(r.code, 0);
    QVERIFY(load_pedal(pedal_file()));
    QCOMPARE(read_file(victim), QByteArray("not the pedal's"));
    QStringList have =
        QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    have.sort();
    // The two planted names are still there, and no temporary file has been added beside them.
    QCOMPARE(have, QStringList({"pedal.flash", "pedal.flash.saving", "pedal.flash.tmp", "victim"}));
}

void tst_cli::restore_refused_data()
{
    QTest::addColumn<unsigned int>("pedalModel");
    QTest::addColumn<QString>("spoil"); // what is done to the back-up
    QTest::addColumn<QString>("says");
    QTest::newRow("another model") << kOrbitOne << ""
                                   << "made from a PULSE TRACK";
    QTest::newRow("changed song") << kPulseTrack << "song"
                                  << "does not match its SHA-256";
    QTest::newRow("missing song") << kPulseTrack << "remove"
                                  << "is missing";
    QTest::newRow("file outside") << kPulseTrack << "path"
                                  << "bad file name";
    QTest::newRow("resource name") << kPulseTrack << "resource"
                                   << "bad file name";
    QTest::newRow("no manifest") << kPulseTrack << "manifest"
                                 << "holds no song back-up";
    // In place of the song file: a FIFO must not hold the restore, a link
    // (even to the right bytes) is not followed.
    QTest::newRow("FIFO for a song")
        << kPulseTrack << "fifo"
        << "The back-up cannot be used: 'Song 001.wav' is not a plain file (a FIFO, a device or "
           "a folder)";
    QTest::newRow("link for a song")
        << kPulseTrack << "link"
        << "The back-up cannot be used: 'Song 001.wav' is a symbolic link, not a file";
    QTest::newRow("link to a device")
        << kPulseTrack << "device"
        << "The back-up cannot be used: 'Song 001.wav' is a symbolic link, not a file";
    QTest::newRow("link for the manifest")
        << kPulseTrack << "manifest link"
        << "The back-up cannot be used: 'manifest.json' is a symbolic link, not a file";
    QTest::newRow("song file too long")
        << kPulseTrack << "long"
        << "The back-up cannot be used: 'Song 001.wav' is too large";
    QTest::newRow("Windows device name")
        << kPulseTrack << "reserved"
        << "The back-up cannot be used: the manifest gives slot 1 a bad file name";
}

void tst_cli::restore_refused()
{
    QFETCH(unsigned int, pedalModel);
    QFETCH(QString, spoil);
    QFETCH(QString, says);
    // The back-up comes from a PULSE TRACK in all rows; pedalModel decides which pedal it is
    // restored to.
    QVERIFY(make_pedal_file(m_dir->filePath("source.flash"), kPulseTrack, {{0, 1, 192 * 500}}));
    QCOMPARE(cli({"--virtual-pedal", m_dir->filePath("source.flash"), "backup", "bk"}).code, 0);

    const QString song = m_dir->filePath("bk/Song 001.wav");
    const QString manifest = m_dir->filePath("bk/manifest.json");
    if (spoil == "song")
    {
        QByteArray bytes = read_file(song);
        // One bit changes while the length of the file and the manifest stay as they were, so the
        // hash is what has to catch it.
        bytes[100] = char(bytes[100] ^ 1);
        QVERIFY(write_file(song, bytes));
    }
    else if (spoil == "remove")
        QVERIFY(QFile::remove(song));
    else if (spoil == "path")
        QVERIFY(write_file(manifest, read_file(manifest).replace("Song 001.wav", "../x.wav")));
    else if (spoil == "resource")
    {
        QVERIFY(write_file(manifest, read_file(manifest).replace("Song 001.wav", ":Song 001.wav")));
        // The file is really there under the new name, so the refusal must come from the colon in
        // front and not from a missing file.
        QVERIFY(QFile::copy(song, m_dir->filePath("bk/:Song 001.wav")));
    }
    else if (spoil == "manifest")
        QVERIFY(QFile::remove(manifest));
    else if (spoil == "fifo")
    {
        QVERIFY(QFile::remove(song));
        // Opening a FIFO to read waits for a writer, and none will come. A restore that opened the
        // file before looking at its type would hang until cli() gives up.
        QCOMPARE(::mkfifo(QFile::encodeName(song).constData(), 0600), 0);
    }
    else if (spoil == "link")
    {
        QVERIFY(QFile::rename(song, m_dir->filePath("elsewhere.wav")));
        QVERIFY(QFile::link(m_dir->filePath("elsewhere.wav"), song));
    }
    else if (spoil == "device")
    {
        QVERIFY(QFile::remove(song));
        // /dev/zero has no end, so a reader that followed the link and read to the end of the file
        // would not finish.
        QVERIFY(QFile::link("/dev/zero", song));
    }
    else if (spoil == "manifest link")
    {
        QVERIFY(QFile::rename(manifest, m_dir->filePath("elsewhere.json")));
        QVERIFY(QFile::link(m_dir->filePath("elsewhere.json"), manifest));
    }
    else if (spoil == "long")
        QVERIFY(write_file(song, read_file(song) + QByteArray(2000, '\0')));
    else if (spoil == "reserved")
    {
        // con.wav is an ordinary file name on this system. On Windows con names the console, with
        // or without an extension, so the name is refused here too.
        QVERIFY(QFile::rename(song, m_dir->filePath("bk/con.wav")));
        QVERIFY(write_file(manifest, read_file(manifest).replace("Song 001.wav", "con.wav")));
    }

    // 186 × 192 = 35712 bytes divide evenly by either number, so one length suits the song frames
    // of both pedals used in the rows. Seed 9 differs from the back-up's seed 1, so a song written
    // by mistake would show.
    QVERIFY(make_pedal_file(pedal_file(), pedalModel, {{0, 9, 186 * 192}}));
    const QByteArray before = read_file(pedal_file());
    const SRun r = cli({"--virtual-pedal", pedal_file(), "--yes", "restore", "bk"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // A refused restore must leave the flash the same byte for byte, although --yes had already
    // allowed it to replace songs.
    QCOMPARE(read_file(pedal_file()), before);
    if (spoil == "link")
        QVERIFY(QFileInfo(song).isSymLink());
}

// Qt would take these names from the program's resources; files of these
// names on disk are there, and still nothing is read or written.
void tst_cli::resource_names_refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");
    QTest::newRow("import") << QStringList{"import", ":in.wav", "2"} << ":in.wav";
    QTest::newRow("export") << QStringList{"export", "1", ":out.wav"} << ":out.wav";
    QTest::newRow("backup") << QStringList{"backup", ":bk"} << ":bk";
    QTest::newRow("restore") << QStringList{"restore", ":bk"} << ":bk";
}

void tst_cli::resource_names_refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    // QDir::filePath would keep these names whole, as resources.
    auto onDisk = [this](const QString& n) { return m_dir->path() + "/" + n; };
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack, {{0, 7, 192 * 500}}));
    QVERIFY(write_file(onDisk(":in.wav"), sine_wav(1, 48000, 1.0)));
    QVERIFY(write_file(onDisk(":out.wav"), "keep me"));
    // With "./" in front the name is an ordinary path and the folder is created on disk. The
    // restore row later names the same folder without it and must be refused.
    QCOMPARE(cli({"--virtual-pedal", pedal_file(), "backup", "./:bk"}).code, 0);
    const QByteArray before = read_file(pedal_file());
    const QByteArray manifest = read_file(onDisk(":bk/manifest.json"));

    // --yes is given so that a question about replacing something cannot be what stops the
    // command.
    const SRun r = cli(QStringList{"--virtual-pedal", pedal_file(), "--yes"} + args);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QString("The name '%1' cannot be used: a name beginning with ':' is "
                                      "not a file on disk.")
                                  .arg(name));
    QCOMPARE(read_file(pedal_file()), before);
    QCOMPARE(read_file(onDisk(":out.wav")), QByteArray("keep me"));
    // The manifest is compared because the backup row would have replaced it and the restore row
    // would have read it.
    QCOMPARE(read_file(onDisk(":bk/manifest.json")), manifest);
}

void tst_cli::restore_slots_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QVector<int>>("restored"); // slots (from 0) given the back-up's song
    QTest::addColumn<QString>("says");
    // The list counts from 1 and the expected slots from 0: "1,3-4" becomes 0, 2 and 3.
    QTest::newRow("one and a range") << "1,3-4" << QVector<int>{0, 2, 3} << "";
    QTest::newRow("in the order given") << "4,1" << QVector<int>{3, 0} << "";
    // Slot 2 is in the back-up and slot 6 is not. One missing slot refuses the whole list, so slot
    // 2 must stay as it is too.
    QTest::newRow("a slot the back-up lacks")
        << "2,6" << QVector<int>{} << "The back-up holds no song of slot 6. Nothing was written.\n";
}

// Only the slots asked for are written; the others keep what they hold.
void tst_cli::restore_slots()
{
    QFETCH(QString, list);
    QFETCH(QVector<int>, restored);
    QFETCH(QString, says);
    const QVector<SSong> songs{
        {0, 1, 192 * 300}, {1, 2, 192 * 400}, {2, 3, 192 * 200}, {3, 4, 192 * 500}};
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack, songs));
    SRun r = cli({"--virtual-pedal", pedal_file(), "--json", "backup", "bk"});
    QCOMPARE(r.code, 0);
    // init() emptied the library and the pedal file was written without one, so nothing can come
    // from the cache the first time.
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["from_cache"].toInt(), 0);
    // Unchanged, the second back-up reads nothing the library knows.
    r = cli({"--virtual-pedal", pedal_file(), "--json", "--yes", "backup", "bk"});
    QCOMPARE(r.code, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["from_cache"].toInt(), songs.size());

    QVector<SSong> others = songs;
    for (SSong& s : others)
        s.seed += 100;
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack, others));
    const QByteArray before = read_file(pedal_file());
    r = cli({"--virtual-pedal", pedal_file(), "--yes", "restore", "--slots", list, "bk"});
    // Loaded before the cases part, so a file that the run left unreadable is noticed in the
    // refused case as well.
    auto pedal = load_pedal(pedal_file());
    QVERIFY(pedal);
    if (!says.isEmpty())
    {
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, says);
        QCOMPARE(read_file(pedal_file()), before);
        return;
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString("Restored and verified %1 song(s) from 'bk'.\n").arg(restored.size()));
    for (int i = 0; i < songs.size(); ++i)
    {
        // A listed slot must hold the back-up's song, and one outside the list its song with the
        // seed raised by 100. Checking both sides catches a restore that writes too much as well
        // as one that writes too little.
        const SSong& want = restored.contains(i) ? songs[i] : others[i];
        const QString fault = slot_holds(*pedal, kPulseTrack, want);
        QVERIFY2(fault.isEmpty(), qPrintable(QString("slot %1: %2").arg(i + 1).arg(fault)));
    }
    QCOMPARE(pedal->program_violations(), 0ull);
}

void tst_cli::update_backs_up_first_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("backed up, then updated") << "ok";
    QTest::newRow("a file where the back-up goes") << "blocked";
    QTest::newRow("Ctrl-C during the back-up") << "interrupt";
}

// update --backup: the songs are backed up before the first erase, and a
// back-up that fails or is stopped leaves the pedal as it was.
void tst_cli::update_backs_up_first()
{
    QFETCH(QString, how);
    // The block goes to 0x40000 and may fill two sectors of 0x40000 bytes. region() reads from the
    // same address, so the two must be changed together.
    const QByteArray layout = "[FLASH 1]\nTYPE=1\nStart Address=0x40000\nEnd Address=0xC0000\n"
                              "Sector Size=0x40000\n";
    // Erased flash reads 0xFF, so a fill of 0x5A cannot be mistaken for a region that was erased
    // and not written.
    const QByteArray image(30000, '\x5a');
    // The pack names the product of the PULSE TRACK, the model the pedal file is made for.
    CPackBuilder builder("10002");
    builder.add_block(layout, image);
    QString error;
    QVERIFY(builder.write(m_dir->filePath("fw.dat"), error));
    const SSong song{0, 1, 192 * 3000};
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack, {song}));
    // Where the update writes.
    auto region = [&]()
    {
        auto pedal = load_pedal(pedal_file());
        const std::vector<unsigned char> b = pedal->read_nand(0x40000, unsigned(image.size()));
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    };
    // Read before the run, because the two failing rows must find the region exactly like this
    // afterwards.
    const QByteArray regionBefore = region();
    const QStringList args{"--virtual-pedal",  pedal_file(), "--yes", "update",
                           "--allow-unsigned", "--backup",   "bk",    "fw.dat"};
    SRun r;
    if (how == "interrupt")
    {
        QProcess p;
        p.setWorkingDirectory(m_dir->path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Gives the transfers a real duration. Without a link model, as cli() runs the program,
        // the back-up could be over before the signal arrives.
        env.insert("KESTROVA_VIRTUAL_LINK", "usb*8");
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(CLI_PATH, args);
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // The first progress line shows that the back-up has begun. The loop also ends when the
        // program exits early, and the state check after it then fails instead of waiting for
        // ever.
        while (!err.contains("backup: ") && p.state() == QProcess::Running)
        {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
        QVERIFY(p.waitForFinished(60000));
        r.code = p.exitCode();
        r.err = QString::fromLocal8Bit(err + p.readAllStandardError());
    }
    else
    {
        if (how == "blocked")
            QVERIFY(write_file(m_dir->filePath("bk"), "a file, not a folder"));
        r = cli(args);
    }
    if (how == "ok")
    {
        QCOMPARE(r.code, 0);
        // The order of the two lines is part of the test: the back-up is reported before the
        // update reports its success.
        QCOMPARE(r.out, QString("Backed up 1 song(s) to 'bk' before the update.\nSuccessful!\n"));
        QVERIFY(region() == image);
        SBackupManifest manifest;
        QString why;
        QVERIFY(SongBackup::parse_manifest(read_file(m_dir->filePath("bk/manifest.json")), manifest,
                                           why));
        QCOMPARE(manifest.songs.size(), 1);
        // 192 × 3000 bytes are a whole number of frames, so the stored song is the full length and
        // its hash needs no rounding first.
        const std::vector<unsigned char> bytes = make_song(song.seed, song.length);
        QCOMPARE(manifest.songs[0].sha256,
                 SongBackup::sha256_hex(
                     QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()))));
        return;
    }
    QCOMPARE(r.code, 1);
    // Both failing rows end here. The status, the closing sentence, the region and the song must
    // agree that nothing was written.
    QVERIFY2(r.err.endsWith("The firmware was not updated; the pedal is unchanged.\n"),
             qPrintable(r.err));
    if (how == "interrupt")
        QVERIFY2(r.err.contains("Cancelled"), qPrintable(r.err));
    QVERIFY(region() == regionBefore);
    auto pedal = load_pedal(pedal_file());
    QVERIFY(pedal);
    // The region check covers the place the firmware would go to; this one covers the song, which
    // lies elsewhere in the flash.
    const QString fault = slot_holds(*pedal, kPulseTrack, song);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(pedal->program_violations(), 0ull);
}

// good.dat, a sound pack of one block for the PULSE TRACK, and bad.dat, the
// same pack with a byte of its image stream changed; returns the image.
QByteArray tst_cli::write_update_packs()
{
    const QByteArray layout = "[FLASH 1]\nTYPE=1\nStart Address=0x40000\nEnd Address=0xC0000\n"
                              "Sector Size=0x40000\n";
    QByteArray image(20000, '\0');
    // i * 7 runs through all 256 byte values before it repeats, and i / 251 shifts the pattern as
    // it goes, so data written to the wrong offset is unlikely to match.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + i / 251);
    CPackBuilder builder("10002");
    builder.add_block(layout, image);
    QString error;
    if (!builder.write(m_dir->filePath("good.dat"), error))
        return QByteArray();
    QByteArray bad = builder.build();
    // XOR with a value other than zero is sure to change the byte, and the pack keeps its length.
    bad[bad.size() - 10] = char(bad[bad.size() - 10] ^ 0x55);
    // An empty array tells the caller that a pack could not be written, which is why the tests
    // check the result even when they do not need the image.
    return write_file(m_dir->filePath("bad.dat"), bad) ? image : QByteArray();
}

void tst_cli::check_tells_sound_from_faulty()
{
    QVERIFY(!write_update_packs().isEmpty());
    SRun r = cli({"check", "good.dat"});
    QCOMPARE(r.code, 0);
    // The size and the address come from write_update_packs: an image of 20000 bytes at 0x40000.
    // check needs no pedal, so none is named.
    QCOMPARE(r.out, QString("signature: not signed\nblock 1: ok, 20000 bytes at 0x00040000\n"
                            "pack is sound\n"));
    r = cli({"--json", "check", "good.dat"});
    QCOMPARE(r.code, 0);
    const QJsonObject checked = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QVERIFY(checked["sound"].toBool());
    QCOMPARE(checked["signature"].toObject()["state"].toString(), QString("unsigned"));
    r = cli({"check", "bad.dat"});
    // Exit status 1 with the reason on stderr lets a script tell a damaged pack from a sound one
    // without reading the report.
    QCOMPARE(r.code, 1);
    QVERIFY2(!r.err.isEmpty(), "the fault is said");
}

// An unsigned pack needs --allow-unsigned; --yes does not stand for it,
// and the pedal is not even opened without it.
void tst_cli::update_unsigned_needs_consent()
{
    QVERIFY(!write_update_packs().isEmpty());
    const QString notSigned = "'good.dat' is not signed (there is no good.dat.minisig beside "
                              "it). Install it only if you trust where it came from, with "
                              "--allow-unsigned.\n";
    SRun r = cli({"--virtual-pedal", pedal_file(), "--yes", "update", "good.dat"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, notSigned);
    // A virtual pedal's file is created when the pedal is first opened, so its absence shows that
    // the refusal came earlier.
    QVERIFY(!QFile::exists(pedal_file()));
    // Without --yes and a terminal the pedal is not touched.
    r = cli({"--virtual-pedal", pedal_file(), "update", "--allow-unsigned", "good.dat"});
    // Consent to the missing signature does not answer the question about the update itself, which
    // still needs --yes or a terminal.
    QCOMPARE(r.code, 1);
}

void tst_cli::update_writes_a_sound_pack_only()
{
    const QByteArray image = write_update_packs();
    QVERIFY(!image.isEmpty());
    SRun r =
        cli({"--virtual-pedal", pedal_file(), "--yes", "update", "--allow-unsigned", "good.dat"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QString("Successful!"));
    auto pedal = load_pedal(pedal_file());
    QVERIFY(pedal);
    // Reads as many bytes as the image has from the block's start address, straight from the saved
    // flash and not through the program.
    const std::vector<unsigned char> written = pedal->read_nand(0x40000, unsigned(image.size()));
    QVERIFY(QByteArray(reinterpret_cast<const char*>(written.data()), int(written.size())) ==
            image);
    // Consent and --yes are both given, so what stops this pack is its damaged content.
    r = cli({"--virtual-pedal", pedal_file(), "--yes", "update", "--allow-unsigned", "bad.dat"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("Failed!"));
}

// Signed by a key of the test's own: check reports it against that key;
// against the release keys it is a bad signature, which no option lets in.
void tst_cli::signed_pack_checked_against_its_key()
{
    if (!fixtures::CMinisignKeys::available())
        SKIP_MISSING(
            "minisign is not installed (scripts/setup installs it with the test packages)");
    QVERIFY(!write_update_packs().isEmpty());
    fixtures::CMinisignKeys keys;
    QVERIFY(keys.make());
    // This text is signed together with the pack. check takes the product and the version from it,
    // as the first line of its report shows.
    QVERIFY(keys.sign(m_dir->filePath("good.dat"), "product=10002 version=1.2.3"));
    const QString id = keys.key().id_text();
    SRun r = cli({"check", "--key", keys.pub_path(), "good.dat"});
    QCOMPARE(r.code, 0);
    QVERIFY2(
        r.out.startsWith("signature: signed by key " + id + ", product 10002, version 1.2.3\n"),
        qPrintable(r.out));
    // The option stands behind the file this time, so both orders are covered.
    r = cli({"--json", "check", "good.dat", "--key", keys.pub_path()});
    const QJsonObject checked =
        QJsonDocument::fromJson(r.out.toUtf8()).object()["signature"].toObject();
    QCOMPARE(checked["key_id"].toString(), id);
    QCOMPARE(checked["version"].toString(), QString("1.2.3"));
    const QString untrusted = "it is signed by key " + id + ", which is not a trusted key";
    // The file and its signature are unchanged; without --key the signer is not among the keys the
    // program trusts, and the same pack now fails.
    r = cli({"check", "good.dat"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith("signature: bad: " + untrusted + "\n"), qPrintable(r.err));
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack, {}));
    const QByteArray before = read_file(pedal_file());
    // --allow-unsigned covers a pack that has no signature. This pack has one that does not count,
    // so the option must make no difference.
    r = cli({"--virtual-pedal", pedal_file(), "--yes", "update", "--allow-unsigned", "good.dat"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, "The firmware pack's signature is not valid: " + untrusted +
                        ". The pack is not installed.\n");
    QCOMPARE(read_file(pedal_file()), before);
}

void tst_cli::update_bound_to_product_data()
{
    QTest::addColumn<QStringList>("product"); // the options naming it
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::newRow("not named")
        << QStringList{} << 1
        << "The pedal does not say which model it is (its device record reads erased, as after "
           "an interrupted update). Say which pedal it is with --product ID; the firmware is "
           "installed only when the pack is for that product.\n";
    // The pack is built for 10002. Naming another product must not make it fit, and the refusal
    // comes before the flash is changed.
    QTest::newRow("another product")
        << QStringList{"--product", "10005"} << 1
        << "File not match the connected device,please confirm\nFailed!\n";
    QTest::newRow("its product") << QStringList{"--product", "10002"} << 0 << "";
    // The product may also be given by the model's name, here in small letters.
    QTest::newRow("its product by name") << QStringList{"--product", "pulse track"} << 0 << "";
}

// A pedal whose device record reads erased is updated only from a pack for
// the product named on the command line; otherwise its flash is not touched.
void tst_cli::update_bound_to_product()
{
    QFETCH(QStringList, product);
    QFETCH(int, code);
    QFETCH(QString, err);
    const QByteArray layout = "[FLASH 1]\nTYPE=1\nStart Address=0x40000\nEnd Address=0xC0000\n"
                              "Sector Size=0x40000\n";
    const QByteArray image(20000, '\x3c');
    CPackBuilder builder("10002");
    builder.add_block(layout, image);
    QString error;
    QVERIFY(builder.write(m_dir->filePath("fw.dat"), error));
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack, {}));
    {
        auto pedal = load_pedal(pedal_file());
        QVERIFY(pedal);
        // Fills the device record with 0xFF, which is how erased flash reads, so the program
        // cannot learn the model from the pedal. The file is saved again for the program to open.
        const QByteArray blank(int(pedal::DEVICE_INFO_SIZE), '\xFF');
        QVERIFY(pedal->write_system_raw(pedal::DEVICE_INFO_ADDRESS, blank.constData(),
                                        unsigned(blank.size())));
        QVERIFY(pedal->save_flash(QFile::encodeName(pedal_file()).toStdString()));
    }
    // Taken after the record was blanked, so the comparison shows changes made by the program and
    // not by the test.
    const QByteArray before = read_file(pedal_file());
    const SRun r =
        cli(QStringList{"--virtual-pedal", pedal_file(), "--yes", "update", "--allow-unsigned"} +
            product + QStringList{"fw.dat"});
    QCOMPARE(r.code, code);
    if (code != 0)
    {
        QCOMPARE(r.err, err);
        QCOMPARE(read_file(pedal_file()), before);
        return;
    }
    QCOMPARE(r.out, QString("Successful!\n"));
    auto pedal = load_pedal(pedal_file());
    QVERIFY(pedal);
    const std::vector<unsigned char> written = pedal->read_nand(0x40000, unsigned(image.size()));
    QVERIFY(QByteArray(reinterpret_cast<const char*>(written.data()), int(written.size())) ==
            image);
}

// A FIFO given as the pack is refused at once, before any pedal is opened.
void tst_cli::update_refuses_fifo()
{
    const QString fifo = m_dir->filePath("fw.dat");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(CLI_PATH,
            {"--virtual-pedal", pedal_file(), "--yes", "update", "--allow-unsigned", "fw.dat"});
    // cli() would wait two minutes. Here the wait is itself what is tested, so the process is
    // started by hand with a limit of ten seconds.
    const bool finished = p.waitForFinished(10000);
    // QVERIFY2 returns from the function when it fails, so a process that hangs has to be killed
    // before the check.
    if (!finished)
    {
        p.kill();
        p.waitForFinished();
    }
    QVERIFY2(finished, "kestrova-cli waited on the FIFO");
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()),
             QString("'fw.dat' is not a plain file (a FIFO, a device or a folder)\n"));
    QVERIFY(!QFile::exists(pedal_file()));
}

void tst_cli::app_mode()
{
    // An RK-20 in app mode is asked for update mode, as the window asks,
    // and is in it at the next start.
    CVirtualPedal rk20(SVirtualPedalConfig::for_model(10001, true));
    QVERIFY(rk20.save_flash(QFile::encodeName(pedal_file()).toStdString()));
    // info is answered in app mode and leaves the mode alone; the next command still finds the
    // pedal there.
    SRun r = cli({"--virtual-pedal", pedal_file(), "--json", "info"});
    QCOMPARE(r.code, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["mode"].toString(), QString("app"));
    // list needs update mode. It asks the pedal to change and fails with the request to replug,
    // and the saved file carries the new mode into the next run.
    r = cli({"--virtual-pedal", pedal_file(), "list"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QString("Please replug the USB cable to enter update mode!"));
    r = cli({"--virtual-pedal", pedal_file(), "--json", "info"});
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["mode"].toString(),
             QString("update"));
    // The mode is right now, so the list fails for another reason: this model keeps no songs.
    r = cli({"--virtual-pedal", pedal_file(), "list"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QString("The RK-20 holds no songs."));

    // A PULSE TRACK cannot be sent there by command.
    CVirtualPedal pulse(SVirtualPedalConfig::for_model(kPulseTrack, true));
    // Replaces the RK-20 in the same file, so the runs below meet a pedal that has not been asked
    // for anything yet.
    QVERIFY(pulse.save_flash(QFile::encodeName(pedal_file()).toStdString()));
    r = cli({"--virtual-pedal", pedal_file(), "export", "1", "x.wav"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith("You should enter update mode first!"), qPrintable(r.err));
}

void tst_cli::several_pedals_data()
{
    QTest::addColumn<unsigned int>("modelB");
    QTest::addColumn<QByteArray>("nameA"); // empty: the file's own name
    QTest::addColumn<QByteArray>("nameB");
    QTest::addColumn<QString>("pick");      // --pedal for the second pedal
    QTest::addColumn<QString>("ambiguous"); // a --pedal that names both

    // Name and model are the same for both pedals, so a number is what tells them apart, and the
    // shared name is the ambiguous choice.
    QTest::newRow("same model, same name, by number")
        << kPulseTrack << QByteArray() << QByteArray() << "2"
        << "Kestrova Pedal";
    // Names and models both differ, so there is no text that fits both pedals, and the empty
    // string leaves that part of the test out.
    QTest::newRow("other model, by name")
        << kOrbitOne << QByteArray("Left Pedal") << QByteArray("Right Pedal") << "Right Pedal"
        << QString();
    // The names differ but the model is shared, so "pulse track" fits both. It also shows that a
    // model is matched without regard to case.
    QTest::newRow("same model, by name")
        << kPulseTrack << QByteArray("Left Pedal") << QByteArray("Right Pedal") << "Right Pedal"
        << "pulse track";
    QTest::newRow("other model, by model")
        << kOrbitOne << QByteArray() << QByteArray() << "orbit one"
        << "Kestrova Pedal";
}

void tst_cli::several_pedals()
{
    QFETCH(unsigned int, modelB);
    QFETCH(QByteArray, nameA);
    QFETCH(QByteArray, nameB);
    QFETCH(QString, pick);
    QFETCH(QString, ambiguous);

    const QString a = m_dir->filePath("a.flash");
    const QString b = m_dir->filePath("b.flash");
    const SSong songA{0, 11, 192 * 300};
    // The length is a multiple of 186, which suits the ORBIT ONE. On a PULSE TRACK slot_holds
    // rounds it down: 55800 / 192 is 290.6, so 290 frames or 55680 bytes are expected.
    const SSong songB{0, 22, 186 * 300};
    QVERIFY(make_pedal_file(a, kPulseTrack, {songA}));
    QVERIFY(make_pedal_file(b, modelB, {songB}));
    if (!nameA.isEmpty())
        QVERIFY(rename_pedal_file(a, nameA));
    if (!nameB.isEmpty())
        QVERIFY(rename_pedal_file(b, nameB));
    const QString shownA = nameA.isEmpty() ? "Kestrova Pedal" : QString(nameA);
    const QString shownB = nameB.isEmpty() ? "Kestrova Pedal" : QString(nameB);
    const QString modelNameB = QString::fromLatin1(get_model_info(modelB)->name);
    // The order of the two options gives the pedals their numbers: a is 1 and b is 2.
    const QStringList both{"--virtual-pedal", a, "--virtual-pedal", b};

    SRun r = cli(both + QStringList{"--json", "pedals"});
    QCOMPARE(r.code, 0);
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(rows.size(), 2);
    const QStringList names{shownA, shownB};
    const QStringList models{"PULSE TRACK", modelNameB};
    for (int i = 0; i < 2; ++i)
    {
        const QJsonObject o = rows[i].toObject();
        // Pedals are numbered from 1 for the user, while the in and out ports count from 0, so the
        // second pedal has ports 1 and 1.
        QCOMPARE(o["pedal"].toInt(), i + 1);
        QCOMPARE(o["name"].toString(), names[i]);
        QCOMPARE(o["model"].toString(), models[i]);
        QCOMPARE(o["mode"].toString(), QString("update"));
        QCOMPARE(o["firmware"].toString(), QString("1.7.0"));
        QCOMPARE(o["in"].toInt(), i);
        QCOMPARE(o["out"].toInt(), i);
    }

    r = cli(both + QStringList{"pedals"});
    QCOMPARE(r.code, 0);
    const QString listed = r.out.trimmed();
    QCOMPARE(listed.split('\n').size(), 2);
    // The name is escaped so that its characters are taken literally, and " +" allows for the
    // padding that lines up the columns.
    QVERIFY2(listed.contains(QRegularExpression("^  2  " + QRegularExpression::escape(shownB) +
                                                    " +" + modelNameB +
                                                    " +update mode  V1\\.7\\.0  "
                                                    "ports in 1, out 1$",
                                                QRegularExpression::MultilineOption)),
             qPrintable(listed));

    // Refused before anything is asked of either pedal, the pedals listed.
    const QByteArray flashA = read_file(a);
    const QByteArray flashB = read_file(b);
    // The empty string stands for leaving --pedal out, and the loop then adds no option.
    QStringList refusals{"", "no such pedal"};
    if (!ambiguous.isEmpty())
        refusals << ambiguous;
    for (const QString& wanted : refusals)
    {
        QStringList args = both;
        if (!wanted.isEmpty())
            args << "--pedal" << wanted;
        // A command that deletes, with --yes, would show in the flash at once if the program
        // picked a pedal on its own.
        r = cli(args + QStringList{"--yes", "delete", "1"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        const QString first = r.err.section('\n', 0, 0);
        if (wanted.isEmpty())
            QCOMPARE(first, QString("Several pedals are connected; pick one with --pedal NAME "
                                    "(a name or a number from this list):"));
        else if (wanted == "no such pedal")
            QCOMPARE(first, QString("No pedal 'no such pedal' is connected. Connected pedals:"));
        else
            QCOMPARE(first,
                     QString("'%1' names several pedals; pick one by its number:").arg(wanted));
        // Below the first line stands the same table that the pedals command printed, so the
        // number to choose can be read from the message itself.
        QCOMPARE(r.err.section('\n', 1).trimmed(), listed);
        QCOMPARE(read_file(a), flashA);
        QCOMPARE(read_file(b), flashB);
    }

    r = cli(both + QStringList{"--pedal", pick, "--json", "info"});
    QCOMPARE(r.code, 0);
    const QJsonObject info = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // In the answer of info, pedal is the name; in the rows of pedals above it is the number.
    QCOMPARE(info["pedal"].toString(), shownB);
    QCOMPARE(info["model"].toString(), modelNameB);

    // The picked pedal, and only it, loses its song.
    r = cli(both + QStringList{"--pedal", pick, "--yes", "delete", "1"});
    QCOMPARE(r.code, 0);
    auto pedalA = load_pedal(a);
    auto pedalB = load_pedal(b);
    QVERIFY(pedalA && pedalB);
    // An empty text from slot_holds means that the song is intact. Checking pedal a as well shows
    // that the command did not reach the other pedal.
    QCOMPARE(slot_holds(*pedalA, kPulseTrack, songA), QString());
    QCOMPARE(slot_holds(*pedalB, modelB, songB), QString("empty"));

    // One pedal needs no --pedal; a --pedal that does not name it is refused.
    r = cli({"--virtual-pedal", a, "list"});
    QCOMPARE(r.code, 0);
    // One pedal is connected, and 3 is neither its number nor its name. A wrong choice is refused
    // even where no choice was needed.
    r = cli({"--virtual-pedal", a, "--pedal", "3", "list"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith("No pedal '3' is connected."), qPrintable(r.err));
}

void tst_cli::interrupt_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("hadSong");
    QTest::addColumn<int>("atLine"); // Ctrl-C once this many progress lines were seen

    for (int line : {1, 2, 3})
    {
        QTest::addRow("import over a song, line %d", line) << "import" << true << line;
        QTest::addRow("import into an empty slot, line %d", line) << "import" << false << line;
    }
    // The export prints a line about every tenth, so these rows stop it near the start, in the
    // middle and shortly before the end.
    for (int line : {1, 5, 9})
        QTest::addRow("export, line %d", line) << "export" << true << line;
}

void tst_cli::interrupt()
{
    QFETCH(QString, command);
    QFETCH(bool, hadSong);
    QFETCH(int, atLine);

    // Slot 1 from 0 is slot 2 of the commands below. The seed lets slot_holds rebuild the song and
    // see whether it survived.
    const SSong old{1, 11, 192 * 3000};
    QVERIFY(make_pedal_file(pedal_file(), kPulseTrack,
                            hadSong ? QVector<SSong>{old} : QVector<SSong>{}));
    // Six blocks of song: the import reports after each block, the export
    // at every tenth.
    QVERIFY(write_file(m_dir->filePath("in.wav"), sine_wav(1, 46875, 10.0)));
    QVERIFY(write_file(m_dir->filePath("keep.wav"), "an older file"));
    // Puts the ten-second song into slot 2 first, so the export has as much to read as the import
    // has to write. The snapshots below are taken after this run.
    if (command == "export")
        QCOMPARE(cli({"--virtual-pedal", pedal_file(), "--yes", "import", "in.wav", "2"}).code, 0);
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);
    const QByteArray flashBefore = read_file(pedal_file());

    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTROVA_VIRTUAL_LINK", "usb*8");
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    const QStringList args =
        command == "import"
            ? QStringList{"--virtual-pedal", pedal_file(), "--yes", "import", "in.wav", "2"}
            : QStringList{"--virtual-pedal", pedal_file(), "--yes", "export", "2", "keep.wav"};
    p.start(CLI_PATH, args);
    QVERIFY(p.waitForStarted());
    QByteArray err;
    int lines = 0;
    // Ends when enough progress lines were seen, or when the program is gone; the state check
    // behind it tells the two apart.
    while (lines < atLine && p.state() == QProcess::Running)
    {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
        // Counts again over all the text gathered so far, so a line that arrives in two pieces is
        // still found and is counted once.
        lines = err.count(QByteArray(command.toLatin1() + ": "));
    }
    // The signal has to hit a running transfer. A program that had already finished would make the
    // checks below prove nothing.
    QCOMPARE(p.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(60000));
    err += p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The program has to wind up by itself: a death by signal would fail the check above, and the
    // exit on a second interrupt would give 130.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("Cancelled"), err.constData());

    auto pedal = load_pedal(pedal_file());
    QVERIFY(pedal);
    QCOMPARE(pedal->program_violations(), 0ull);
    const SModelInfo& model = *get_model_info(kPulseTrack);
    if (command == "import")
    {
        const SNandSlot slot = decode_slot(*pedal, model, 1);
        // A chain of blocks left half written would come back as a decode error here, before the
        // content is looked at.
        QVERIFY2(slot.error.isEmpty(), qPrintable(slot.error));
        if (hadSong)
        {
            // The old song must still be whole although the import was under way, and the message
            // has to say so, since the user cannot see it.
            const QString fault = slot_holds(*pedal, kPulseTrack, old);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QVERIFY2(err.contains("Slot 2 keeps its old song."), err.constData());
        }
        else
        {
            // Where nothing was before, the part already written must not show up as a song.
            QVERIFY(slot.empty);
            QVERIFY2(err.contains("Slot 2 is empty."), err.constData());
        }
    }
    else
    {
        // Reading changes nothing; no new or partial file is left.
        QCOMPARE(read_file(pedal_file()), flashBefore);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before);
        QCOMPARE(read_file(m_dir->filePath("keep.wav")), QByteArray("an older file"));
    }

    // The store itself reads the pedal as whole: every slot loads.
    SSongRig rig(kPulseTrack);
    QVERIFY(rig.pedal->load_flash(QFile::encodeName(pedal_file()).toStdString()));
    // The flash was exchanged under the rig, so the connection is opened again before the store
    // reads the song list.
    QVERIFY(rig.reopen());
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
}

void tst_cli::progress_time_left()
{
    // 10000 bytes every half second: a line at each tenth, with the time left
    // from the first seconds on; the bar's line carries it too.
    qint64 now = 0;
    // Reads the stream from the start to its end. Having reached the end of the file, the same
    // stream may be written again, which the bar needs because it is read at 60% and then drawn
    // further.
    auto read_back = [](FILE* f)
    {
        std::fflush(f);
        std::rewind(f);
        QByteArray bytes;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.append(chunk, int(n));
        return QString::fromLatin1(bytes);
    };
    FILE* lines = std::tmpfile();
    FILE* bar = std::tmpfile();
    QVERIFY(lines && bar);
    // The clock is a function that returns now by reference, so the test sets the time and no real
    // seconds pass.
    CCliProgress plain(CCliProgress::STYLE_LINES, lines, [&now] { return now; });
    CCliProgress drawn(CCliProgress::STYLE_BAR, bar, [&now] { return now; });
    plain.begin("backup");
    drawn.begin("backup");
    QString at60;
    for (int k = 1; k <= 100; ++k)
    {
        // Step k stands at k × 0.5 s with k × 10000 bytes done. That is a steady 20000 bytes a
        // second, so the whole million takes 50 s.
        now = k * 500;
        plain.show(quint64(k) * 10000, 1000000);
        drawn.show(quint64(k) * 10000, 1000000);
        if (k == 60)
        {
            // The bar is redrawn after a carriage return, so the last piece is the line a terminal
            // would show at this moment.
            at60 = read_back(bar).split('\r').last();
        }
    }
    plain.end();
    drawn.end();

    // The first line comes after half a second, too early for an estimate, so it has no time left.
    QStringList want{"backup: 1% (10000 of 1000000 bytes)"};
    // A tenth takes 5 s at the steady speed: at 30% 15 s have passed and 50 - 3 × 5 = 35 s are
    // left.
    for (int tenth = 1; tenth < 10; ++tenth)
        want << QString("backup: %1% (%2 of 1000000 bytes), %3 s left")
                    .arg(tenth * 10)
                    .arg(tenth * 100000)
                    .arg(50 - tenth * 5);
    want << "backup: 100% (1000000 of 1000000 bytes)";
    QCOMPARE(read_back(lines).split('\n', Qt::SkipEmptyParts), want);
    // 18 of 30 cells are filled at 60%. Sizes are in units of 1024 bytes, so 600000 bytes show as
    // 585.9 KB, and 30 s at this speed leave 20 s. The spaces at the end wipe out what a longer
    // line drawn earlier would leave.
    QCOMPARE(at60, QString("backup [##################............]  60%  585.9 KB of 976.6 KB  "
                           "20 s left             "));
    std::fclose(lines);
    std::fclose(bar);
}

// QTEST_GUILESS_MAIN writes a function called main. Renaming it for that one line turns it into
// qtest_main, which SKIP_REPORTING_MAIN takes below, and the name is free again after the #undef.
#define main qtest_main
QTEST_GUILESS_MAIN(tst_cli)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_cli.moc"
