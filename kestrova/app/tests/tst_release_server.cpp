// A release published with kestrova-packtool and served by Debian's nginx
// over https, with a certificate authority made for the test: the window's
// web update and the command line's update take it onto a virtual pedal,
// and a tree a mirror or a spoofed server has changed is refused before
// the pedal is erased.
#include "app/KestrovaQT.h"
#include "cli/CCliCommands.h"
#include "cli/CCliProgress.h"
#include "cli/CTerminalPrompt.h"
#include "device/tests/LoadTolerance.h"
#include "firmware/CMyHttp.h"
#include "firmware/CPackSignature.h"
#include "firmware/tests/FirmwareFixtures.h"
#include "firmware/tests/MinisignFixture.h"
#include "firmware/tests/NginxFixture.h"
#include "util/CScriptedPrompt.h"
#include "SkipReport.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QComboBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace fixtures;

namespace
{

// The real window with its two ties to the desktop replaced: a Shift key held on the machine
// cannot alter a run, and addresses the window would open are collected for the test to inspect.
class CTestWindow : public KestrovaQT
{
public:
    QList<QUrl> opened;

protected:
    bool shift_held() const override { return false; }
    void open_url(const QUrl& url) override { opened << url; }
};

// Start and end lie 0x80000 apart, room for two sectors of 0x40000. holds() and
// changed_tree_refused() read and write at the same 0x40000, so a new start address has to be
// changed there too.
const QByteArray kLayout = "[FLASH 1]\nTYPE=1\nStart Address=0x40000\nEnd Address=0xC0000\n"
                           "Sector Size=0x40000\n";
constexpr unsigned kImageSize = 20000;

// The seed tells one firmware from another: 8 is published as 1.8.0, 5 as 1.7.5, and 9 is never
// published.
QByteArray make_pack(unsigned seed)
{
    CPackBuilder builder("10002");
    builder.add_block(kLayout, image(kImageSize, seed));
    return builder.build();
}

// Generates the expected bytes again from the seed instead of reading a pack, so it judges what
// reached the flash. Flash beyond the first 20000 bytes is not compared.
bool holds(const CVirtualPedal& pedal, unsigned seed)
{
    const QByteArray expected = image(kImageSize, seed);
    return pedal.read_nand(0x40000, kImageSize) ==
           std::vector<unsigned char>(expected.begin(), expected.end());
}

// What a command writes on stderr, caught at the descriptor (the command
// line prints with stdio).
class CStderrCapture
{
public:
    CStderrCapture()
    {
        // Text stdio still holds belongs to the old stderr, so it goes out before the descriptor
        // is switched.
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        // The temporary file has a descriptor only once it is open, so open() has to come before
        // handle().
        if (m_file.open())
            dup2(m_file.handle(), STDERR_FILENO);
    }
    // Ends the capture and gives stderr back. Call it once per object: the saved descriptor is
    // closed here.
    QString text()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        // The redirected stderr shares the file's offset, which stands at the end after the
        // writes; without the seek there would be nothing left to read.
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// The tree is published and nginx started once for all tests; init() then restores the served
// files and gives every test and data row its own settings. open_window() and run_cli() are the
// two ways to an update, and cleanup() takes down whatever the test built, even when it failed
// halfway.
class TestReleaseServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window_update_and_offer();
    void command_line_update();
    void changed_tree_refused_data();
    void changed_tree_refused();

private:
    QString tree(const QString& path) const { return m_served.filePath(path); }
    // The served folder holds the published tree again, as it was written.
    bool serve_published();
    CTestWindow& open_window();
    int run_cli(const QString& pedal, QString& err);

    // Lives as long as the whole run: the packs, the published tree that serve_published() copies
    // from, and the command line's flash file.
    QTemporaryDir m_work;
    QTemporaryDir m_served;
    CMinisignKeys m_keys;
    CNginxServer m_nginx;
    std::unique_ptr<QTemporaryDir> m_pApp;
    CScriptedPrompt m_prompt;
    // Declared in the order they depend on each other, so that destruction runs window, pedal,
    // MIDI system, as in cleanup().
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<CTestWindow> m_pWindow;
};

void TestReleaseServer::initTestCase()
{
    qRegisterMetaType<QNetworkReply*>();
    if (!CMinisignKeys::available())
        SKIP_MISSING("minisign is not installed (scripts/setup installs it)");
    if (CNginxServer::program().isEmpty())
        SKIP_MISSING("nginx is not installed (scripts/setup installs nginx-light)");
    QVERIFY(m_work.isValid() && m_served.isValid());
    QVERIFY(m_keys.make());
    QVERIFY(QFile::setPermissions(m_keys.secret_path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString packs = m_work.filePath("packs");
    QVERIFY(QDir().mkpath(packs));
    QVERIFY(write_file(packs + "/fw_V1.8.0.dat", make_pack(8)));
    QVERIFY(write_file(packs + "/fw_V1.7.5.dat", make_pack(5)));
    // Stands in for the installer; window_update_and_offer() compares the download with these
    // exact bytes.
    QVERIFY(write_file(packs + "/Kestrova.zip", "PK\x03\x04 the next Kestrova"));

    QProcess publish;
    // Both output streams are merged so that a failed publish shows the tool's error text in the
    // test's message.
    publish.setProcessChannelMode(QProcess::MergedChannels);
    publish.start(PACKTOOL_PATH, {"publish", packs, m_work.filePath("published"), "--key",
                                  m_keys.secret_path(), "--app-version", "1.8"});
    QVERIFY(publish.waitForFinished(60000));
    QVERIFY2(publish.exitCode() == 0, publish.readAll().constData());

    QVERIFY(serve_published());
    QVERIFY2(m_nginx.start(m_served.path()), qPrintable(m_nginx.log()));
    CPackSignature::set_trusted_keys({m_keys.key()});
    CMyHttp::get_instance()->set_extra_ca_certificates(m_nginx.authority());
}

// The folder is emptied first because copying over it would leave behind files that a test had
// added. nginx keeps running meanwhile, as the path stays the same.
bool TestReleaseServer::serve_published()
{
    QDir(m_served.path()).removeRecursively();
    QDir().mkpath(m_served.path());
    QProcess copy;
    // The trailing "/." copies the contents of the published folder; without it they would land
    // one level down, in a folder named "published".
    copy.start("cp", {"-a", m_work.filePath("published") + "/.", m_served.path()});
    return copy.waitForFinished(30000) && copy.exitCode() == 0;
}

void TestReleaseServer::init()
{
    use_load_tolerant_timeouts();
    QVERIFY(serve_published());
    m_pApp.reset(new QTemporaryDir);
    // The file has to be chosen before the write below, or the server address would go into
    // another settings file.
    CSettings::set_file_path(m_pApp->filePath("Config.ini"));
    CSettings::write("/Config/UpdateServer", m_nginx.base());
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
}

// Order matters: the window goes while its pedal and backend still exist, the pedal is unplugged
// before it is deleted, and the backend pointer is cleared before its object goes. After
// command_line_update() the three pointers are null and this does nothing for them.
void TestReleaseServer::cleanup()
{
    m_pWindow.reset();
    if (m_pPedal && m_pMidi)
        m_pMidi->unplug(m_pPedal.get());
    m_pPedal.reset();
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

// Backend and plugged pedal come first, so the window finds both from its construction on. init()
// must already have stored the server address.
CTestWindow& TestReleaseServer::open_window()
{
    m_pMidi.reset(new CVirtualMidiSystem);
    CMidiBackend::set_instance(m_pMidi.get());
    m_pPedal.reset(new CVirtualPedal(SVirtualPedalConfig::for_model(10002)));
    m_pMidi->plug(m_pPedal.get());
    m_pWindow.reset(new CTestWindow);
    m_pWindow->set_app_folder(m_pApp->path() + "/");
    return *m_pWindow;
}

// The command line's update in this process, where the test's key and
// certificate authority are trusted; its pedal is a flash file.
int TestReleaseServer::run_cli(const QString& pedal, QString& err)
{
    SCliOptions options;
    options.pedal_files = QStringList{pedal};
    options.yes = true;
    options.web = true;
    options.server = m_nginx.base();
    CTerminalPrompt prompt(true);
    // The terminal prompt takes over so that messages reach stderr, where the capture reads them.
    // It is a local object, so the scripted prompt is put back before returning.
    CPrompt::set_instance(&prompt);
    CCliProgress progress(CCliProgress::STYLE_NONE);
    CStderrCapture capture;
    int status = CLI_USAGE;
    {
        // The inner block destroys the command object before the capture is read, so output from
        // its destructor would be included.
        CCliCommands run(options, prompt, progress);
        status = run.update_web(QString());
    }
    err = capture.text();
    CPrompt::set_instance(&m_prompt);
    return status;
}

// The window lists the served firmware newest first, installs it, and
// offers the signed new version, whose installer it opens once checked.
void TestReleaseServer::window_update_and_offer()
{
    // Queued before the window exists, because the offer comes up by itself once the version check
    // is answered.
    m_prompt.answer_yes(); // the new version: download it
    CTestWindow& w = open_window();
    QCOMPARE(w.form().m_comNewSoftware->count(), 2);
    QCOMPARE(w.form().m_comNewSoftware->currentText(), QString("fw_V1.8.0"));
    QTRY_COMPARE_WITH_TIMEOUT(w.opened.size(), 1, 20000);
    QCOMPARE(m_prompt.records[0].text,
             QString("A new version(V1.80) is available, would you like to download ?"));
    QFile installer(w.opened[0].toLocalFile());
    QVERIFY(installer.open(QIODevice::ReadOnly));
    QCOMPARE(installer.readAll(), QByteArray("PK\x03\x04 the next Kestrova"));
    QDir(QFileInfo(installer).path()).removeRecursively();

    // Drops the record of the offer, so that the comparison below sees the update's messages
    // alone.
    m_prompt.clear();
    w.OnUpdateFirmware();
    QCOMPARE(m_prompt.texts(), QStringList{"Successful!"});
    QVERIFY(holds(*m_pPedal, 8));
}

void TestReleaseServer::command_line_update()
{
    const QString pedal = m_work.filePath("cli.flash");
    // changed_tree_refused() uses the same file name; removing it makes this update start without
    // an earlier flash.
    QFile::remove(pedal);
    QString err;
    QCOMPARE(run_cli(pedal, err), int(CLI_OK));
    // A second pedal loaded from the file shows what was really saved to disk.
    CVirtualPedal written(SVirtualPedalConfig::for_model(10002));
    QVERIFY(written.load_flash(QFile::encodeName(pedal).toStdString()));
    QVERIFY(holds(written, 8));
}

void TestReleaseServer::changed_tree_refused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message"); // window and command line alike; empty: none
    QTest::newRow("pack replaced")
        << "replace"
        << "The firmware pack's signature is not valid: the pack does not match its signature. "
           "The pack is not installed.";
    // The %1 marks text that varies; the test compares only what stands before and after it.
    QTest::newRow("signature missing")
        << "unsign"
        << "The update server has no signature for this firmware pack (%1). Firmware from the "
           "update server is installed only when it is signed, so it is not installed.";
    // The version text is the window's alone: no offer, nothing said.
    QTest::newRow("version text changed") << "version" << QString();
}

// Each change is refused before the first erase, window and command line.
void TestReleaseServer::changed_tree_refused()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    const QString pack = tree("quendo_update/Firmware/10002/fw_V1.8.0.dat");
    if (change == "replace")
    {
        QVERIFY(QFile::remove(pack));
        // A well-formed pack of seed 9 beside the signature made for seed 8, so only the signature
        // check can tell them apart.
        QVERIFY(write_file(pack, make_pack(9)));
    }
    else if (change == "unsign")
        QVERIFY(QFile::remove(pack + ".minisig"));
    else
        QVERIFY(write_file(tree("Kestrova/ExeInfo.txt"), "version=9.9\n"));

    CTestWindow& w = open_window();
    // The changed pack is still listed: the refusal comes when it is installed.
    QCOMPARE(w.form().m_comNewSoftware->currentText(), QString("fw_V1.8.0"));
    // Both replies of the version check are in before anything is judged.
    QNetworkAccessManager* manager = w.findChild<QNetworkAccessManager*>();
    QVERIFY(manager);
    // Replies are children of the manager until they are deleted, so an empty list means that none
    // is pending.
    QTRY_VERIFY_WITH_TIMEOUT(manager->findChildren<QNetworkReply*>().isEmpty(), 20000);
    QCoreApplication::processEvents();
    if (change == "version")
    {
        QVERIFY(m_prompt.records.isEmpty());
        QVERIFY(w.opened.isEmpty());
        return;
    }
    // The offer stands (the version text is untouched): answered No.
    QCOMPARE(m_prompt.records.size(), 1);
    m_prompt.clear();
    // Commands sent while the window opened do not count; the zeros below are for the update
    // alone.
    m_pPedal->reset_counters();
    w.OnUpdateFirmware();
    // For a message without %1, indexOf gives -1: left(-1) is the whole text, and the later mid(1)
    // is everything but its first character, so both comparisons still hold.
    const QString prefix = message.left(message.indexOf("%1"));
    QVERIFY2(!m_prompt.texts().isEmpty() && m_prompt.texts()[0].startsWith(prefix),
             qPrintable(m_prompt.texts().join(" | ")));
    QVERIFY(m_prompt.texts()[0].endsWith(message.mid(message.indexOf("%1") + 2)));
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_WRITE), 0u);

    // The command line's pedal holds the older firmware; it still does after.
    const QString pedal = m_work.filePath("cli.flash");
    {
        CVirtualPedal older(SVirtualPedalConfig::for_model(10002));
        const QByteArray five = image(kImageSize, 5);
        // Seed 5 differs from the published 8 and the replaced 9, so either of them reaching the
        // flash would show in the last check.
        QVERIFY(older.write_nand_raw(0x40000, five.constData(), kImageSize));
        QVERIFY(older.save_flash(QFile::encodeName(pedal).toStdString()));
    }
    QString err;
    QCOMPARE(run_cli(pedal, err), int(CLI_FAILED));
    QVERIFY2(err.startsWith(prefix), qPrintable(err));
    QVERIFY2(err.trimmed().endsWith(message.mid(message.indexOf("%1") + 2)), qPrintable(err));
    CVirtualPedal after(SVirtualPedalConfig::for_model(10002));
    QVERIFY(after.load_flash(QFile::encodeName(pedal).toStdString()));
    QVERIFY(holds(after, 5));
}

// QTEST_MAIN defines a main; the rename turns it into qtest_main, which SKIP_REPORTING_MAIN then
// takes as its argument.
#define main qtest_main
QTEST_MAIN(TestReleaseServer)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_release_server.moc"
