// kestrova-cli copy, move and swap, end to end on a virtual pedal file: the
// overwrite question as for an import, the songs where they should be on the
// pedal's NAND afterwards, and the slots a cut move leaves sharing a song,
// which every command that reads or writes slots finishes or reports.
#include "SongRig.h"

#include "library/CSlotOperations.h"
#include "library/CSongLibrary.h"
#include "library/SongFingerprint.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <tuple>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
const unsigned int kPulseTrack = 10002;

struct SRun
{
    int code = -1;
    QString out;
    QString err;
};

struct SSong
{
    unsigned int seed;
    unsigned int length;
};

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty when slot holds exactly the song, else what differs.
QString slot_holds(const CVirtualPedal& pedal, unsigned int slot, const SSong& s)
{
    const SModelInfo& info = *get_model_info(kPulseTrack);
    const SNandSlot nand = decode_slot(pedal, info, slot);
    if (!nand.error.isEmpty())
        return nand.error;
    if (nand.empty)
        return "empty";
    if (nand.length != s.length)
        return QString("length %1").arg(nand.length);
    return check_nand_song(pedal, *info.nand_config, nand.chain, s.seed, s.length);
}
} // namespace

class tst_cli_slots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void copy_move_swap();
    void shared_song_after_a_cut();
    void repair_from_the_journal_or_by_keep();
    void two_pedals_of_one_model_keep_their_names();
    void alike_pedals_on_one_port_keep_their_names();
    void every_slot_command_finishes_the_journal_data();
    void every_slot_command_finishes_the_journal();
    void shared_blocks_refuse_writes_and_warn_reads_data();
    void shared_blocks_refuse_writes_and_warn_reads();

private:
    SRun cli(const QStringList& args, const QString& flashFile = QString());
    QString flash() const { return m_dir.filePath("pedal.flash"); }
    std::unique_ptr<CVirtualPedal> pedal() const;
    // A back-up of one song in slot 8 and that song as a WAV file, made
    // once, for the commands that need files to read.
    bool make_song_files();
    // Songs a, b and c in slots 1, 2 and 6, then a move of slot 1 to slot 4
    // cut after its first command, which leaves slots 1 and 4 sharing
    // blocks. journalKey receives the pedal's key when the move is recorded
    // as the command line records it.
    void cut_move(QString* journalKey);
    static void slot_command_rows();

    QTemporaryDir m_dir;
    QString m_backup;
    QString m_wav;
    const SSong m_a{7, 192 * 300}, m_b{8, 192 * 200}, m_c{9, 192 * 100}, m_d{10, 192 * 150};
};

SRun tst_cli_slots::cli(const QStringList& args, const QString& flashFile)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTROVA_VIRTUAL_LINK");
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice()); // no terminal: no question is answered
    p.start(CLI_PATH,
            QStringList{"--virtual-pedal", flashFile.isEmpty() ? flash() : flashFile} + args);
    SRun r;
    if (!p.waitForFinished(120000))
    {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

std::unique_ptr<CVirtualPedal> tst_cli_slots::pedal() const
{
    auto p = std::make_unique<CVirtualPedal>(SVirtualPedalConfig::for_model(kPulseTrack));
    if (!p->load_flash(QFile::encodeName(flash()).toStdString()))
        return nullptr;
    return p;
}

void tst_cli_slots::copy_move_swap()
{
    const SSong a{7, 192 * 1500}, b{8, 192 * 700}, c{9, 192 * 40};
    {
        SSongRig rig(kPulseTrack);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        for (const auto& [slot, song] : {std::make_pair(0u, a), {1u, b}, {4u, c}})
        {
            std::vector<unsigned char> bytes = make_song(song.seed, song.length);
            QCOMPARE(rig.store->write_file(slot, bytes.data(), song.length, nullptr), ACTION_OK);
        }
        QVERIFY(rig.pedal->save_flash(QFile::encodeName(flash()).toStdString()));
    }

    SRun r = cli({"copy", "1", "3"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QString("Copied the song in slot 1 to slot 3."));
    QVERIFY2(r.err.contains("copy: 100%"), qPrintable(r.err));

    // Replacing a song is asked, as for an import; unasked, nothing changes.
    const QByteArray before = read_file(flash());
    for (const char* verb : {"copy", "move"})
    {
        r = cli({verb, "1", "2"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("'Song 002 -- (0.13  MB)' already exist, continue to overwrite "
                                "the song?") &&
                     r.err.contains("--yes"),
                 qPrintable(r.err));
        QCOMPARE(read_file(flash()), before);
    }

    r = cli({"--yes", "move", "1", "2"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QString("Moved the song in slot 1 to slot 2."));
    r = cli({"--json", "swap", "2", "5"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o["source"].toInt(), 2);
    QCOMPARE(o["target"].toInt(), 5);
    QVERIFY(o["swapped"].toBool());
    r = cli({"swap", "6", "5"}); // one empty: a move
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QString("Moved the song in slot 5 to slot 6."));

    r = cli({"swap", "1", "4"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QString("Slot 1 is empty."));
    r = cli({"move", "2", "2"});
    QCOMPARE(r.code, 2);
    r = cli({"copy", "2", "31"});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("no slot '31'"));

    auto nand = pedal();
    QVERIFY(nand);
    QCOMPARE(slot_holds(*nand, 0, a), QString("empty"));
    QCOMPARE(slot_holds(*nand, 1, c), QString());
    QCOMPARE(slot_holds(*nand, 2, a), QString());
    QCOMPARE(slot_holds(*nand, 4, a), QString("empty"));
    QCOMPARE(slot_holds(*nand, 5, a), QString());
    // The copy has blocks of its own.
    const SModelInfo& info = *get_model_info(kPulseTrack);
    const std::vector<unsigned short> copy = decode_slot(*nand, info, 2).chain;
    for (unsigned short block : decode_slot(*nand, info, 5).chain)
        QCOMPARE(std::count(copy.begin(), copy.end(), block), 0l);
}

void tst_cli_slots::shared_song_after_a_cut()
{
    const SSong a{7, 192 * 300};
    {
        SSongRig rig(kPulseTrack);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        std::vector<unsigned char> bytes = make_song(a.seed, a.length);
        QCOMPARE(rig.store->write_file(0, bytes.data(), a.length, nullptr), ACTION_OK);
        SSlotOperation plan;
        QCOMPARE(rig.store->plan_move(0, 3, false, plan), ACTION_OK);
        rig.power_cut_after(1);
        QVERIFY(rig.store->run_slot_operation(plan) != ACTION_OK);
        rig.power_on();
        QVERIFY(rig.pedal->save_flash(QFile::encodeName(flash()).toStdString()));
    }

    SRun r = cli({"move", "1", "6"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith("Slots 1 and 4 hold the same song after an interrupted move or "
                              "swap."),
             qPrintable(r.err));
    r = cli({"repair", "--keep", "4"});
    QCOMPARE(r.code, 0);
    r = cli({"move", "4", "6"});
    QCOMPARE(r.code, 0);
    auto nand = pedal();
    QVERIFY(nand);
    QCOMPARE(slot_holds(*nand, 5, a), QString());
    QCOMPARE(slot_holds(*nand, 3, a), QString("empty"));
}

// Records a planned move of slot 1 to slot 4 in the journal as the command
// line records it: under the pedal's key, with the slots it touches as they
// were (the pedal is known by them). The key, empty on failure.
QString record_move(SSongRig& rig, const SSlotOperation& plan)
{
    CSongLibrary library;
    SJournalEntry entry;
    entry.pedal_key = CSongLibrary::pedal_key(kPulseTrack, rig.conn.m_sDeviceInfo.aux_word,
                                              QString::fromStdString(rig.pedal->port_name()));
    entry.pedal_model = kPulseTrack;
    entry.source = 0;
    entry.target = 3;
    entry.plan = SlotPlan::encode(plan);
    SSlotFingerprint f;
    if (!library.is_available() || rig.store->load_song_info() != ACTION_OK ||
        !SongFingerprint::from_slot(*rig.store->get_song(0), f))
        return QString();
    entry.before = {{0, f.info_address, {}}, {3, -1, {}}};
    return library.journal_begin(entry) > 0 ? entry.pedal_key : QString();
}

// A move cut short that the library recorded is finished by the next
// command; one nobody recorded is settled with repair --keep.
void tst_cli_slots::repair_from_the_journal_or_by_keep()
{
    const SSong a{7, 192 * 300};
    {
        SSongRig rig(kPulseTrack);
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        std::vector<unsigned char> bytes = make_song(a.seed, a.length);
        QCOMPARE(rig.store->write_file(0, bytes.data(), a.length, nullptr), ACTION_OK);
        SSlotOperation plan;
        QCOMPARE(rig.store->plan_move(0, 3, false, plan), ACTION_OK);
        QVERIFY(!record_move(rig, plan).isEmpty());
        rig.power_cut_after(1);
        QVERIFY(rig.store->run_slot_operation(plan) != ACTION_OK);
        rig.power_on();
        QVERIFY(rig.pedal->save_flash(QFile::encodeName(flash()).toStdString()));
    }

    SRun r = cli({"repair"});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains("Finished the move or swap that was interrupted."), qPrintable(r.err));
    QCOMPARE(r.out.trimmed(), QString("Every slot holds a song of its own."));
    auto nand = pedal();
    QVERIFY(nand);
    QCOMPARE(slot_holds(*nand, 0, a), QString("empty"));
    QCOMPARE(slot_holds(*nand, 3, a), QString());

    // The same cut with nothing recorded.
    {
        SSongRig rig(kPulseTrack);
        QVERIFY(rig.pedal->load_flash(QFile::encodeName(flash()).toStdString()));
        QVERIFY(rig.reopen());
        QCOMPARE(rig.store->load_song_info(), ACTION_OK);
        SSlotOperation plan;
        QCOMPARE(rig.store->plan_move(3, 5, false, plan), ACTION_OK);
        rig.power_cut_after(1);
        QVERIFY(rig.store->run_slot_operation(plan) != ACTION_OK);
        rig.power_on();
        QVERIFY(rig.pedal->save_flash(QFile::encodeName(flash()).toStdString()));
    }
    const QString shared = "Slots 4 and 6 hold the same song after an interrupted move or swap. "
                           "Choose the slot that keeps it: kestrova-cli repair --keep SLOT (the "
                           "other slot is emptied; the song itself is not touched).";
    r = cli({"repair"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), shared);
    r = cli({"copy", "4", "8"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), shared);
    r = cli({"repair", "--keep", "2"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), "Slot 2 shares its song with no other slot.\n" + shared);
    r = cli({"repair", "--keep", "6"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), QString("Slot 6 keeps the song; slot 4 is empty."));
    nand = pedal();
    QVERIFY(nand);
    QCOMPARE(slot_holds(*nand, 3, a), QString("empty"));
    QCOMPARE(slot_holds(*nand, 5, a), QString());
    r = cli({"repair"});
    QCOMPARE(r.code, 0);
}

// Gives a saved virtual pedal another port name (the file's header: six
// 32-bit words, the name's length, the name).
bool rename_port(const QString& path, const QByteArray& name)
{
    QByteArray bytes = read_file(path);
    if (bytes.size() < 28)
        return false;
    const quint32 old = quint8(bytes[24]) | quint8(bytes[25]) << 8 | quint8(bytes[26]) << 16 |
                        quint32(quint8(bytes[27])) << 24;
    if (28 + old > quint32(bytes.size()))
        return false;
    QByteArray length(4, 0);
    for (int i = 0; i < 4; ++i)
        length[i] = char((name.size() >> (8 * i)) & 0xFF);
    bytes.replace(24, 4 + int(old), length + name);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A pedal whose slot 1 holds song seed, written as every such pedal writes
// it: the same length in the same blocks from the same directory page.
bool save_alike_pedal(const QString& path, unsigned int seed)
{
    SSongRig rig(kPulseTrack);
    rig.store->set_random_source([] { return 40u; });
    std::vector<unsigned char> bytes = make_song(seed, 192 * 200);
    return rig.store->load_song_info() == ACTION_OK &&
           rig.store->write_file(0, bytes.data(), 192 * 200, nullptr) == ACTION_OK &&
           rig.pedal->save_flash(QFile::encodeName(path).toStdString());
}

// Two pedals of one model, each with a song of the same length in the same
// blocks but other audio: each keeps the name given to it.
void tst_cli_slots::two_pedals_of_one_model_keep_their_names()
{
    const QString second = m_dir.filePath("second.flash");
    QVERIFY(save_alike_pedal(flash(), 21) && save_alike_pedal(second, 22));
    QVERIFY(rename_port(flash(), "Looper One"));
    QVERIFY(rename_port(second, "Looper Two"));
    const QStringList both = {"--virtual-pedal", second, "--pedal"};
    QCOMPARE(cli(both + QStringList{"Looper One", "name", "1", "Alpha"}).code, 0);
    QCOMPARE(cli(both + QStringList{"Looper Two", "name", "1", "Beta"}).code, 0);
    SRun r = cli(both + QStringList{"Looper One", "list"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("Alpha") && !r.out.contains("Beta"), qPrintable(r.out));
    r = cli(both + QStringList{"Looper Two", "list"});
    QVERIFY2(r.out.contains("Beta") && !r.out.contains("Alpha"), qPrintable(r.out));
}

// Two pedals of one model written alike (a song of one length in the same
// blocks from the same directory page, other audio), plugged one after the
// other on one port: each keeps its own name.
void tst_cli_slots::alike_pedals_on_one_port_keep_their_names()
{
    const QString one = m_dir.filePath("one.flash"), two = m_dir.filePath("two.flash");
    QVERIFY(save_alike_pedal(one, 31) && save_alike_pedal(two, 32));
    const auto plugged = [this](const QString& path, const QStringList& args)
    {
        QFile::remove(flash());
        if (!QFile::copy(path, flash()))
            return SRun();
        const SRun r = cli(args);
        QFile::remove(path);
        QFile::copy(flash(), path);
        return r;
    };
    QCOMPARE(plugged(one, {"name", "1", "Alpha"}).code, 0);
    QCOMPARE(plugged(two, {"name", "1", "Beta"}).code, 0);
    for (const auto& [path, name, other] :
         {std::make_tuple(one, "Alpha", "Beta"), std::make_tuple(two, "Beta", "Alpha")})
    {
        const SRun r = plugged(path, {"list"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(name) && !r.out.contains(other) &&
                     !r.out.contains("Recorded on the pedal"),
                 qPrintable(r.out + r.err));
    }
}

bool tst_cli_slots::make_song_files()
{
    if (!m_backup.isEmpty())
        return true;
    const QString source = m_dir.filePath("files.flash");
    {
        SSongRig rig(kPulseTrack);
        if (rig.store->load_song_info() != ACTION_OK)
            return false;
        std::vector<unsigned char> bytes = make_song(m_d.seed, m_d.length);
        if (rig.store->write_file(7, bytes.data(), m_d.length, nullptr) != ACTION_OK ||
            !rig.pedal->save_flash(QFile::encodeName(source).toStdString()))
            return false;
    }
    const QString backup = m_dir.filePath("files-backup");
    const QString wav = m_dir.filePath("files-song.wav");
    if (cli({"backup", backup}, source).code != 0 || cli({"export", "8", wav}, source).code != 0)
        return false;
    m_backup = backup;
    m_wav = wav;
    return true;
}

void tst_cli_slots::cut_move(QString* journalKey)
{
    SSongRig rig(kPulseTrack);
    QCOMPARE(rig.store->load_song_info(), ACTION_OK);
    for (const auto& [slot, song] : {std::make_pair(0u, m_a), {1u, m_b}, {5u, m_c}})
    {
        std::vector<unsigned char> bytes = make_song(song.seed, song.length);
        QCOMPARE(rig.store->write_file(slot, bytes.data(), song.length, nullptr), ACTION_OK);
    }
    SSlotOperation plan;
    QCOMPARE(rig.store->plan_move(0, 3, false, plan), ACTION_OK);
    if (journalKey != nullptr)
    {
        *journalKey = record_move(rig, plan);
        QVERIFY(!journalKey->isEmpty());
    }
    rig.power_cut_after(1);
    QVERIFY(rig.store->run_slot_operation(plan) != ACTION_OK);
    rig.power_on();
    QVERIFY(rig.pedal->save_flash(QFile::encodeName(flash()).toStdString()));
}

// Every command that reads or writes slots, acting on slots other than the
// two of the cut move; "%backup", "%wav" and "%out" stand for the song files
// and for a fresh path to write to. writes: the command changes the pedal.
void tst_cli_slots::slot_command_rows()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<int>("code");
    QTest::newRow("list") << QStringList{"list"} << false << 0;
    QTest::newRow("list json") << QStringList{"--json", "list"} << false << 0;
    QTest::newRow("export") << QStringList{"export", "2", "%out"} << false << 0;
    QTest::newRow("backup") << QStringList{"--json", "backup", "%out"} << false << 0;
    QTest::newRow("name") << QStringList{"name", "2", "Beta"} << false << 0;
    // Unasked, the update itself is refused once the slots are read; the
    // "pack" is a file that is none, which only the update looks into.
    QTest::newRow("update backup")
        << QStringList{"update", "--backup", "%out", "%wav"} << false << 1;
    QTest::newRow("import") << QStringList{"--yes", "import", "%wav", "7"} << true << 0;
    QTest::newRow("delete") << QStringList{"--yes", "delete", "6"} << true << 0;
    QTest::newRow("restore") << QStringList{"--yes", "restore", "%backup"} << true << 0;
}

namespace
{
QStringList with_files(QStringList args, const QString& backup, const QString& wav,
                       const QString& out)
{
    for (QString& a : args)
        a.replace("%backup", backup).replace("%wav", wav).replace("%out", out);
    return args;
}

// --json keeps stdout one JSON document whatever goes to stderr.
bool is_json(const QString& out)
{
    QJsonParseError error;
    QJsonDocument::fromJson(out.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}
} // namespace

void tst_cli_slots::every_slot_command_finishes_the_journal_data()
{
    slot_command_rows();
}

// A move the library recorded and a cut broke off is finished by whichever
// slot command comes next, before it does its own work.
void tst_cli_slots::every_slot_command_finishes_the_journal()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    // A library of its own: a row that fails leaves no journal to the next.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(
                                 QString("data-finish-%1").arg(QTest::currentDataTag()))));
    QVERIFY(make_song_files());
    QString key;
    cut_move(&key);
    if (QTest::currentTestFailed())
        return;

    const QString out = m_dir.filePath(QString("finish-%1").arg(QTest::currentDataTag()));
    const SRun r = cli(with_files(args, m_backup, m_wav, out));
    QVERIFY2(r.code == code, qPrintable(r.err));
    QVERIFY2(r.err.contains("Finished the move or swap that was interrupted."), qPrintable(r.err));
    QVERIFY2(!r.err.contains("hold the same song"), qPrintable(r.err));
    if (args.contains("--json"))
        QVERIFY2(is_json(r.out), qPrintable(r.out));
    if (args.first() == "list")
        QVERIFY2(
            r.out.contains(QRegularExpression("^  1  empty$", QRegularExpression::MultilineOption)),
            qPrintable(r.out));

    auto nand = pedal();
    QVERIFY(nand);
    QCOMPARE(slot_holds(*nand, 0, m_a), QString("empty"));
    QCOMPARE(slot_holds(*nand, 3, m_a), QString());
    QCOMPARE(slot_holds(*nand, 1, m_b), QString());
    CSongLibrary library;
    QVERIFY(library.journal_pending({key, kPulseTrack}).isEmpty());
}

void tst_cli_slots::shared_blocks_refuse_writes_and_warn_reads_data()
{
    slot_command_rows();
}

// Two slots sharing blocks with nothing recorded: a command that would
// write refuses and leaves the pedal as it was; one that reads goes on
// after saying so on stderr.
void tst_cli_slots::shared_blocks_refuse_writes_and_warn_reads()
{
    QFETCH(QStringList, args);
    QFETCH(bool, writes);
    QFETCH(int, code);
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(
                                 QString("data-shared-%1").arg(QTest::currentDataTag()))));
    QVERIFY(make_song_files());
    cut_move(nullptr);
    if (QTest::currentTestFailed())
        return;
    const QByteArray before = read_file(flash());

    const QString out = m_dir.filePath(QString("shared-%1").arg(QTest::currentDataTag()));
    const SRun r = cli(with_files(args, m_backup, m_wav, out));
    // The text copy, move and swap give.
    const QString shared = "Slots 1 and 4 hold the same song after an interrupted move or swap. "
                           "Choose the slot that keeps it: kestrova-cli repair --keep SLOT (the "
                           "other slot is emptied; the song itself is not touched).";
    QVERIFY2(r.err.startsWith(shared), qPrintable(r.err));
    QCOMPARE(read_file(flash()), before);
    if (writes)
    {
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), shared);
        QCOMPARE(r.out, QString());
        return;
    }
    QVERIFY2(r.code == code, qPrintable(r.err));
    QVERIFY2(r.err.contains("a back-up holds it twice"), qPrintable(r.err));
    if (args.contains("--json"))
        QVERIFY2(is_json(r.out), qPrintable(r.out));
    else if (code == 0)
        QVERIFY(!r.out.isEmpty());
}

QTEST_GUILESS_MAIN(tst_cli_slots)
#include "tst_cli_slots.moc"
