// The firmware tab and the online services of the main window, end to end:
// a virtual pedal behind the virtual MIDI system, scripted prompts and a
// real HTTP server on loopback serving the list, the packs and the version.
#include "app/KestrovaQT.h"
#include "device/tests/LoadTolerance.h"
#include "firmware/CAppUpdateCheck.h"
#include "firmware/CMyHttp.h"
#include "firmware/CPackSignature.h"
#include "firmware/CServerAddress.h"
#include "firmware/tests/FirmwareFixtures.h"
#include "firmware/tests/MinisignFixture.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"
#include "SkipReport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QSslSocket>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace fixtures;

namespace
{

// The keyboard and the browser are the desktop's; the test plays both.
class CTestWindow : public KestrovaQT
{
public:
    // Read through shift_held(). local_update sets it before the press, while web_update sets it
    // only once the download is running, so a row can show which moment the window looks at.
    bool shift = false;
    // Every address the window would hand to the desktop lands here instead, so a test can check
    // that nothing was opened, or exactly what was.
    QList<QUrl> opened;

protected:
    bool shift_held() const override { return shift; }
    void open_url(const QUrl& url) override { opened << url; }
};

// One system-flash block of 20000 bytes over four 16 KiB sectors from 0x4000.
const QByteArray kLayout = layout(0, 0x4000, 0x14000, 0x4000);

// The same seed gives the same image again, so pedal_holds() can rebuild the expected bytes
// without keeping the pack. The pack is built without a version: the tests supply that through the
// file name and the signature's trusted comment.
QByteArray make_pack(const QByteArray& product, unsigned seed = 1)
{
    // The 20000 bytes start at 0x4000 and end at 0x8E20, so the image fills the first 16 KiB
    // sector and runs 3616 bytes into the second.
    CPackBuilder builder(product);
    builder.add_block(kLayout, image(20000, seed));
    return builder.build();
}

// The tests compare complete prompt texts, so this must match the window's wording to the letter,
// grammar included. Changing the message in the window means changing it here too.
const QString kVersionQuestion =
    "The selected firmware version less or equal to the connected device, still update ?";
const QString kUnsignedQuestion = "This firmware pack is not signed. Install it only if you "
                                  "trust where it came from. Install anyway?";
const char kNoMinisign[] =
    "minisign is not installed (scripts/setup installs it with the test packages)";

// The base goes in without a trailing slash, because the pattern adds its own. The address in the
// message is that of the list, path.xml; a refused pack download names the pack's address instead,
// as web_update_stopped_data() shows.
QString refusal_of(const QString& base)
{
    return QString("The update server address \"%1/quendo_update/Firmware/path.xml\" is refused. "
                   "Set UpdateServer in Config.ini to an https:// address (http:// is accepted "
                   "only for localhost).")
        .arg(base);
}

} // namespace

// The server folder, the keys and both servers live for the whole run, while the application
// folder, the prompt script, the MIDI system, the pedal and the window are renewed for each data
// row. Whatever a row leaves in the server folder must therefore be removed in init(), or the next
// row will see it.
class TestWindowFirmware : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots by name: initTestCase() once, init() and cleanup() around
    // each data row, and a slot ending in _data to fill the table of its test. A helper placed in
    // this section would be run as a test.
    void initTestCase();
    void init();
    void cleanup();

    void open_firmware_file();
    void local_update_data();
    void local_update();
    void web_list_data();
    void web_list();
    void web_update_data();
    void web_update();
    void web_update_stopped_data();
    void web_update_stopped();
    void https_server();
    void app_update_data();
    void app_update();

private:
    // The default version 0x00010005 is 1.0.5, one byte per part after the leading zero. That
    // makes fw_V1.0.5 the same version, fw_V2.1.0 a newer one, and a pack signed as 1.0.4 an older
    // one.
    CTestWindow& open_window(unsigned model, unsigned version = 0x00010005);
    void expect_clean_app_folder(const QByteArray& config);
    // The pedal holds the image of make_pack(..., seed).
    bool pedal_holds(unsigned seed) const
    {
        const QByteArray expected = image(20000, seed);
        // Reads the virtual flash itself, not what the window reports, so a "Successful!" without
        // the right bytes would still fail. False means only that the complete image is not there,
        // which also covers a write that broke off.
        return m_pPedal->read_system(0x4000, 20000) ==
               std::vector<unsigned char>(expected.begin(), expected.end());
    }
    // Ends in a slash, so callers append file names directly.
    QString folder() const { return m_pDir->path() + "/"; }
    QString served(const QString& path) const { return m_serverDir.filePath(path); }

    QTemporaryDir m_serverDir;
    QTemporaryDir m_certDir;
    CLoopbackServer m_server;
    CMinisignKeys m_keys; // the test's own release key, handed over in code
    // Set once in initTestCase(). Without the minisign tool, the tests or rows that need a
    // signature are skipped, and the others still run.
    bool m_bSigning = false;
    STestCertificate m_tls;
    CLoopbackServer m_https;               // the same folder over https
    std::unique_ptr<QTemporaryDir> m_pDir; // the application folder, with Config.ini
    CScriptedPrompt m_prompt;
    // Declared before the pedal and the window, so it is destroyed after them. cleanup() follows
    // the same order by hand.
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<CTestWindow> m_pWindow;
};

void TestWindowFirmware::initTestCase()
{
    // app_update() spies on a signal that carries a QNetworkReply*, and QSignalSpy can record an
    // argument only when its type is known to the meta-object system.
    qRegisterMetaType<QNetworkReply*>();
    QVERIFY(m_serverDir.isValid());
    // Creates the folder of product 10002 together with the nested one, since write_file() below
    // puts packs in both.
    QVERIFY(QDir(m_serverDir.path()).mkpath("quendo_update/Firmware/10002/beta"));
    QVERIFY(QDir(m_serverDir.path()).mkpath("Kestrova"));
    // Each pack on the server has its own seed, 2 to 6, so the bytes in the pedal tell which pack
    // was flashed. Seed 1 is left to the local packs.
    QVERIFY(
        write_file(served("quendo_update/Firmware/10002/fw_V1.0.5.dat"), make_pack("10002", 2)));
    QVERIFY(write_file(served("quendo_update/Firmware/10002/beta/fw_V2.1.0.dat"),
                       make_pack("10002", 3)));
    // Listed for this pedal but made (and signed) for another product.
    QVERIFY(
        write_file(served("quendo_update/Firmware/10002/fw_V2.2.0.dat"), make_pack("10001", 4)));
    // Named newer than it is: the signed version counts.
    QVERIFY(
        write_file(served("quendo_update/Firmware/10002/fw_V9.9.9.dat"), make_pack("10002", 5)));
    // No signature beside it on the server.
    QVERIFY(
        write_file(served("quendo_update/Firmware/10002/fw_V3.1.0.dat"), make_pack("10002", 6)));
    m_bSigning = CMinisignKeys::available();
    if (m_bSigning)
    {
        // The key pair has to exist before its public half can be trusted, and both come before
        // signing. The packs are already written at this point, because a signature covers the
        // content as it stands.
        QVERIFY(m_keys.make());
        CPackSignature::set_trusted_keys({m_keys.key()});
        const QString dir = served("quendo_update/Firmware/10002/");
        QVERIFY(m_keys.sign(dir + "fw_V1.0.5.dat", "product=10002 version=1.0.5"));
        QVERIFY(m_keys.sign(dir + "beta/fw_V2.1.0.dat", "product=10002 version=2.1.0"));
        QVERIFY(m_keys.sign(dir + "fw_V2.2.0.dat", "product=10001 version=2.2.0"));
        // The file name says 9.9.9 and the trusted comment 1.0.4. Against a pedal at 1.0.5 the
        // name looks newer and the signature older, so the question that appears shows which of
        // the two was believed.
        QVERIFY(m_keys.sign(dir + "fw_V9.9.9.dat", "product=10002 version=1.0.4"));
    }
    QVERIFY(m_server.serve_folder(m_serverDir.path()));
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS library");
    QVERIFY(m_certDir.isValid());
    QVERIFY(m_tls.make(m_certDir.path()));
    // Needs the certificate made just before. Both servers share one folder, so a file written by
    // a test is available over http and https alike.
    QVERIFY(m_https.serve_folder(m_serverDir.path(), m_tls));
    // Trusted in code, with verification on, as only tests do.
    CMyHttp::get_instance()->set_extra_ca_certificates(m_tls.certificates());
}

void TestWindowFirmware::init()
{
    use_load_tolerant_timeouts();
    // A fresh folder for each row means Config.ini starts without settings from the row before.
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
    // The path must be set before the write below, so that the server address goes into this row's
    // own Config.ini. A test that wants another server overwrites the setting before it opens its
    // window.
    CSettings::set_file_path(folder() + "Config.ini");
    CSettings::write("/Config/UpdateServer", m_server.base());
    m_prompt.clear();
    // The prompt and the MIDI backend are in place before any window exists, as the window may ask
    // for either while it is being built.
    CPrompt::set_instance(&m_prompt);
    m_pMidi.reset(new CVirtualMidiSystem);
    CMidiBackend::set_instance(m_pMidi.get());
    // Every window asks for the version text; only the test about it serves one.
    for (const char* name : {"ExeInfo.txt", "Kestrova.zip"})
    {
        // Left over from an earlier row of app_update(), these files and their signatures would
        // make windows in other tests ask about a new version and add a prompt to their exact
        // lists.
        QFile::remove(served(QString("Kestrova/") + name));
        QFile::remove(served(QString("Kestrova/") + name + ".minisig"));
    }
    // Without this, the 404 row of web_list() would find the list of the row before it. It also
    // means that a test which writes no list opens its window with an empty one and no message.
    QFile::remove(served("quendo_update/Firmware/path.xml"));
}

void TestWindowFirmware::cleanup()
{
    // The window goes first, since it may still use the pedal, the MIDI system and the prompt. The
    // pedal is then unplugged before it is destroyed, and the backend pointer is cleared before
    // the object behind it is deleted. app_update() plugs in no pedal, hence the null check.
    m_pWindow.reset();
    if (m_pPedal)
        m_pMidi->unplug(m_pPedal.get());
    m_pPedal.reset();
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

CTestWindow& TestWindowFirmware::open_window(unsigned model, unsigned version)
{
    // The configuration has to be complete before the pedal is built from it. The sectors repeat
    // the numbers of kLayout, so the pack's block fits the flash that the pedal offers.
    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(model);
    config.firmware_version = version;
    config.add_system_sectors(0x4000, 0x14000, 0x4000);
    m_pPedal.reset(new CVirtualPedal(config));
    // Plugged in before the window is created, so the window finds the pedal when it first looks.
    // Callers read the combo box as soon as this method returns, so the web list has to be loaded
    // by then without another turn of the event loop.
    m_pMidi->plug(m_pPedal.get());
    m_pWindow.reset(new CTestWindow);
    m_pWindow->set_app_folder(folder());
    return *m_pWindow;
}

// Takes the bytes of Config.ini as read just before the update, after the test's own settings were
// written. A failing check returns from this helper only: the test is marked as failed but its
// caller goes on.
void TestWindowFirmware::expect_clean_app_folder(const QByteArray& config)
{
    QVERIFY(!QFile::exists(folder() + "~calcTemp.ini"));
    QCOMPARE(read_file(folder() + "Config.ini"), config);
}

void TestWindowFirmware::open_firmware_file()
{
    CTestWindow& w = open_window(10002);
    // Written after the window was opened, yet expected as the dialog's start folder below, so the
    // setting has to be read at the press and not kept from the start.
    CSettings::write("/Config/FirmwareDir", "/earlier/packs/");
    const QString picked = folder() + "sub/fw_V1.0.6.dat";

    // Answers are queued ahead, because the call below runs the dialog to its end before it
    // returns. The picked file is never created: only its path matters here.
    m_prompt.answer_file(picked);
    w.OnOpenFirmwareFile();
    QCOMPARE(m_prompt.records.size(), 1);
    const CScriptedPrompt::SRecord& dialog = m_prompt.records[0];
    QCOMPARE(int(dialog.kind), int(CScriptedPrompt::SRecord::OpenFile));
    QCOMPARE(dialog.text, QString("Open firmware file"));
    QCOMPARE(dialog.dir, QString("/earlier/packs/"));
    QCOMPARE(dialog.filter, QString("DAT Files(*.dat)"));
    QCOMPARE(w.form().m_editPath->text(), picked);
    // The stored folder is the picked path up to and including its last slash, so
    // ".../sub/fw_V1.0.6.dat" leaves ".../sub/".
    QCOMPARE(CSettings::read("/Config/FirmwareDir"), folder() + "sub/");

    // Cancelled: the path and the stored folder stay as they were.
    w.OnOpenFirmwareFile();
    QCOMPARE(m_prompt.records.size(), 2);
    // The second dialog starts in the folder that the first one stored, even though the user then
    // picks nothing.
    QCOMPARE(m_prompt.records[1].dir, folder() + "sub/");
    QCOMPARE(w.form().m_editPath->text(), picked);
    QCOMPARE(CSettings::read("/Config/FirmwareDir"), folder() + "sub/");
}

void TestWindowFirmware::local_update_data()
{
    // Null and empty differ here: a null pack leaves the path field untouched, and the window must
    // then complain that no file was selected.
    QTest::addColumn<QByteArray>("pack");   // null: no file selected
    QTest::addColumn<QString>("signature"); // trusted comment; empty: not signed
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("writeFault");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("written");

    const QString mismatch = "File not match the connected device,please confirm";
    const QList<bool> yes{true};
    QTest::newRow("no file selected") << QByteArray() << "" << false << false << QList<bool>()
                                      << QStringList{"No update file selected !"} << false;
    QTest::newRow("signed pack for this pedal")
        << make_pack("10002") << "product=10002 version=1.0.6" << false << false << QList<bool>()
        << QStringList{"Successful!"} << true;
    QTest::newRow("unsigned pack, Yes") << make_pack("10002") << "" << false << false << yes
                                        << QStringList{kUnsignedQuestion, "Successful!"} << true;
    // Declining the question ends quietly. "Failed!" belongs to refusals and errors, not to the
    // user's own choice.
    QTest::newRow("unsigned pack, No")
        << make_pack("10002") << "" << false << false << QList<bool>{false}
        << QStringList{kUnsignedQuestion} << false;
    // No question about the missing signature is expected, so the format has to be checked before
    // it. The next row shows the same for the product: a mismatch stops the update before the
    // unsigned question.
    QTest::newRow("not a pack") << QByteArray("not a pack at all") << "" << false << false
                                << QList<bool>() << QStringList{"File Token Error", "Failed!"}
                                << false;
    QTest::newRow("other product") << make_pack("10001") << "" << false << false << QList<bool>()
                                   << QStringList{mismatch, "Failed!"} << false;
    // Shift sets aside the product mismatch but not the missing signature, so the question remains
    // and the Yes is needed.
    QTest::newRow("unsigned other product, Shift held")
        << make_pack("10001") << "" << true << false << yes
        << QStringList{kUnsignedQuestion, "Successful!"} << true;
    // The product in a good signature is binding: with Shift held the pack is refused without a
    // question, unlike the unsigned one in the row above.
    QTest::newRow("signed for another product, Shift held")
        << make_pack("10001") << "product=10001 version=1.0.6" << true << false << QList<bool>()
        << QStringList{"This firmware is signed for product 10001, not for the connected pedal "
                       "(10002). It is not installed.",
                       "Failed!"}
        << false;
    QTest::newRow("pedal refuses the write")
        << make_pack("10002") << "" << false << true << yes
        << QStringList{kUnsignedQuestion, "Write data failed !", "Failed!"} << false;
}

void TestWindowFirmware::local_update()
{
    QFETCH(QByteArray, pack);
    QFETCH(QString, signature);
    QFETCH(bool, shift);
    QFETCH(bool, writeFault);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, texts);
    QFETCH(bool, written);
    // Only rows with a trusted comment need minisign, so the unsigned rows run on a machine
    // without it.
    if (!signature.isEmpty() && !m_bSigning)
        SKIP_MISSING(kNoMinisign);

    CTestWindow& w = open_window(10002);
    w.shift = shift;
    // setCheckState() does not emit clicked(), so the slot is also called directly. From here on
    // the pack comes from the path field and not from the web list.
    w.form().m_btnSelLocal->setCheckState(Qt::Checked);
    w.OnSelectLocalFile(true);
    if (!pack.isNull())
    {
        QVERIFY(write_file(folder() + "local.dat", pack));
        // Signed after the pack is written, since the signature covers the file's bytes. The
        // window gets only the pack's path and has to find the signature by itself.
        if (!signature.isEmpty())
            QVERIFY(m_keys.sign(folder() + "local.dat", signature));
        w.form().m_editPath->setText(folder() + "local.dat");
    }
    for (bool yes : answers)
        yes ? m_prompt.answer_yes() : m_prompt.answer_no();
    if (writeFault)
        m_pPedal->inject_fault(CVirtualPedal::CMD_WRITE, 1, CVirtualPedal::FAULT_STATUS_1);
    // Read as late as possible, so the settings written while the window opened count as the
    // expected state and only changes made by the update show up.
    const QByteArray config = read_file(folder() + "Config.ini");

    // Returns only when the update is over, so the checks below need no waiting, and answers or
    // faults set after this line would come too late.
    w.OnUpdateFirmware();

    QCOMPARE(m_prompt.texts(), texts);
    QCOMPARE(pedal_holds(1), written);
    QCOMPARE(w.work_state(), KestrovaQT::WS_IDLE);
    // isHidden() tells whether the widget itself was hidden. The test never shows the window, so
    // isVisible() would be false for its children in any case and prove nothing.
    QVERIFY(w.form().progressBar->isHidden());
    QVERIFY(w.form().propSheet->isTabEnabled(0));
    if (written)
        QCOMPARE(w.form().progressBar->value(), 100);
    expect_clean_app_folder(config);
}

void TestWindowFirmware::web_list_data()
{
    QTest::addColumn<unsigned>("model");
    QTest::addColumn<QByteArray>("xml"); // null: the server has no list (404)
    // The UpdateServer setting: "" the loopback http server, "https" the same
    // folder over https, "closed" a loopback port nothing listens on.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("local");

    // Model 10002 has one direct entry and one in a nested folder, which must both be listed. The
    // misc folder belongs to no model number and is there for the row that looks for -0001.
    const QByteArray xml = "<root>"
                           "<dir name=\"10002\"><file>fw_V2.0.1</file>"
                           "<dir name=\"beta\"><file>fw_V2.1.0</file></dir></dir>"
                           "<dir name=\"misc\"><file>tool-0001_V1.0.0</file></dir>"
                           "</root>";
    QTest::newRow("entries of the model, nested dir last")
        << 10002u << xml << "" << QStringList{"fw_V2.0.1", "fw_V2.1.0"} << QStringList() << false;
    QTest::newRow("no entries for the model")
        << 10001u << xml << "" << QStringList() << QStringList() << false;
    QTest::newRow("unknown-device row looks for -0001")
        << 0xFFFFFFFFu << xml << "" << QStringList{"tool-0001_V1.0.0"} << QStringList() << false;
    // Differs from a known model without entries, as in the 10001 row: that one stays on the web
    // source with an empty list, this one switches the window to a local file.
    QTest::newRow("model not in the table forces the local source")
        << 10009u << xml << "" << QStringList() << QStringList() << true;
    // A reply that cannot be parsed is reported, whereas the 404 and the refused connection below
    // stay silent. Being offline is thus no reason to bother the user at each start.
    QTest::newRow("body is not XML")
        << 10002u << QByteArray("<html>Server busy") << "" << QStringList()
        << QStringList{"Open web firmware info failed !"} << false;
    QTest::newRow("404") << 10002u << QByteArray() << "" << QStringList() << QStringList() << false;
    QTest::newRow("connection refused")
        << 10002u << xml << "closed" << QStringList() << QStringList() << false;
    QTest::newRow("over https") << 10002u << xml << "https" << QStringList{"fw_V2.0.1", "fw_V2.1.0"}
                                << QStringList() << false;
    QTest::newRow("plain http to a public address is refused")
        << 10002u << xml << "http://192.0.2.1:8998" << QStringList()
        << QStringList{refusal_of("http://192.0.2.1:8998")} << false;
    // The host is loopback, so this shows that the exception for the local machine covers http and
    // not other schemes.
    QTest::newRow("ftp is refused") << 10002u << xml << "ftp://127.0.0.1:8998" << QStringList()
                                    << QStringList{refusal_of("ftp://127.0.0.1:8998")} << false;
}

void TestWindowFirmware::web_list()
{
    QFETCH(unsigned, model);
    QFETCH(QByteArray, xml);
    QFETCH(QString, server);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, texts);
    QFETCH(bool, local);

    // A null body writes no file, and as init() removed the old one the server answers 404.
    if (!xml.isNull())
        QVERIFY(write_file(served("quendo_update/Firmware/path.xml"), xml));
    if (server == "closed")
        server = QString("http://127.0.0.1:%1").arg(CLoopbackServer::free_port());
    else if (server == "https")
        server = m_https.base();
    else if (server.isEmpty()) // A trailing "/" in the setting must not break the addresses.
        server = m_server.base() + "/";
    // Must come before open_window(), which already loads the list from this address.
    CSettings::write("/Config/UpdateServer", server);

    CTestWindow& w = open_window(model);
    const Ui_KestrovaQTClass& ui = w.form();
    QStringList got;
    for (int i = 0; i < ui.m_comNewSoftware->count(); ++i)
        got << ui.m_comNewSoftware->itemText(i);
    QCOMPARE(got, entries);
    // Qt reports -1 for an empty combo box; otherwise the first entry is preselected.
    QCOMPARE(ui.m_comNewSoftware->currentIndex(), entries.isEmpty() ? -1 : 0);
    QCOMPARE(m_prompt.texts(), texts);
    QCOMPARE(ui.m_btnSelLocal->isChecked(), local);
    QCOMPARE(ui.m_editPath->isHidden(), !local);
    QCOMPARE(ui.m_comNewSoftware->isHidden(), local);

    // A refused address is told once, not again at every reconnection.
    const int shown = m_prompt.records.size();
    // Loads the list a second time, as a reconnection does. The loop starts at the prompts already
    // shown and bars only those that name UpdateServer, because a row with a broken list may
    // report that failure again.
    w.load_web_firmware_list();
    for (int i = shown; i < m_prompt.records.size(); ++i)
        QVERIFY(!m_prompt.records[i].text.contains("UpdateServer"));
}

void TestWindowFirmware::web_update_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("pressAgain");         // Update pressed again during the download
    QTest::addColumn<bool>("shiftAfterDownload"); // Shift as the download ends
    QTest::addColumn<QStringList>("texts");       // %HTTP: the download's error text
    QTest::addColumn<int>("writtenSeed");         // pack whose image the pedal holds after; 0: none

    const QString otherProduct = "This firmware is signed for product 10001, not for the "
                                 "connected pedal (10002). It is not installed.";
    // 2.1.0 is above the pedal's 1.0.5 in both the name and the signature, so the pack is
    // installed without any prompt before the result.
    QTest::newRow("newer entry, no question")
        << "fw_V2.1.0" << QList<bool>() << false << false << QStringList{"Successful!"} << 3;
    QTest::newRow("same version, Yes") << "fw_V1.0.5" << QList<bool>{true} << false << false
                                       << QStringList{kVersionQuestion, "Successful!"} << 2;
    QTest::newRow("same version, No") << "fw_V1.0.5" << QList<bool>{false} << false << false
                                      << QStringList{kVersionQuestion} << 0;
    // The signed version is known only once the signature has arrived, so this question cannot
    // come from the list entry. It also differs in wording from kVersionQuestion.
    QTest::newRow("named newer, signed older, No")
        << "fw_V9.9.9" << QList<bool>{false} << false << false
        << QStringList{"This is an older firmware (1.0.4) than the pedal has (1.0.5). Install "
                       "it anyway?"}
        << 0;
    QTest::newRow("download fails") << "fw_V3.0.0_missing" << QList<bool>() << false << false
                                    << QStringList{"Download firmware failed !", "Failed!"} << 0;
    // Stricter than for a local file: there a missing signature leads to a question, here it ends
    // the update with no way to agree.
    QTest::newRow("no signature on the server")
        << "fw_V3.1.0" << QList<bool>() << false << false
        << QStringList{"The update server has no signature for this firmware pack (%HTTP). "
                       "Firmware from the update server is installed only when it is signed, "
                       "so it is not installed.",
                       "Failed!"}
        << 0;
    QTest::newRow("second press during the download is ignored")
        << "fw_V2.1.0" << QList<bool>() << true << false << QStringList{"Successful!"} << 3;
    QTest::newRow("signed for another product") << "fw_V2.2.0" << QList<bool>() << false << false
                                                << QStringList{otherProduct, "Failed!"} << 0;
    // Shift no longer overrules a product that is signed.
    QTest::newRow("signed for another product, Shift held")
        << "fw_V2.2.0" << QList<bool>() << false << true << QStringList{otherProduct, "Failed!"}
        << 0;
}

void TestWindowFirmware::web_update()
{
    QFETCH(QString, entry);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, pressAgain);
    QFETCH(bool, shiftAfterDownload);
    QFETCH(QStringList, texts);
    QFETCH(int, writtenSeed);
    // Skips every row, because packs from the server are installed only with a signature.
    if (!m_bSigning)
        SKIP_MISSING(kNoMinisign);

    QVERIFY(write_file(served("quendo_update/Firmware/path.xml"),
                       "<root><dir name=\"10002\"><file>fw_V1.0.5</file>"
                       "<dir name=\"beta\"><file>fw_V2.1.0</file></dir>"
                       "<file>fw_V3.0.0_missing</file><file>fw_V2.2.0</file>"
                       "<file>fw_V9.9.9</file><file>fw_V3.1.0</file></dir></root>"));
    CTestWindow& w = open_window(10002, 0x00010005);
    QCOMPARE(w.form().m_comNewSoftware->count(), 6);
    QVERIFY(m_prompt.records.isEmpty());
    w.form().m_comNewSoftware->setCurrentIndex(w.form().m_comNewSoftware->findText(entry));
    // findText() gives -1 for an entry that is not listed, which would leave the selection empty.
    // This check stops the row before it tests the wrong pack.
    QCOMPARE(w.form().m_comNewSoftware->currentText(), entry);
    for (bool yes : answers)
        yes ? m_prompt.answer_yes() : m_prompt.answer_no();
    const QByteArray config = read_file(folder() + "Config.ini");

    // The program's folder is read-only, as /usr/bin is: the download is
    // checked and flashed from memory. (Root ignores the mode, so the
    // folder's listing is compared as well.)
    const auto listing = [](const QString& dir)
    { return QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden); };
    const QStringList before = listing(folder());
    const QStringList programBefore = listing(QCoreApplication::applicationDirPath());
    // Kept so that the folder can be made writable again right after the update, before the checks
    // on its result. A failing check returns at once, and QTemporaryDir could not empty a folder
    // without write permission.
    const QFile::Permissions mode = QFile::permissions(folder());
    QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup));

    bool pressedWhileBusy = false;
    bool cancelOffered = false;
    bool cancelDuringFlash = false;
    QPushButton* cancel = w.cancel_download_button();
    QVERIFY(cancel->isHidden());
    connect(w.form().progressBar, &QProgressBar::valueChanged, &w,
            [&](int value)
            {
                // A value above 0 is taken as the sign that flashing has begun. A visible Cancel
                // from then on would offer to stop a half-written pedal.
                if (value > 0 && !cancel->isHidden())
                    cancelDuringFlash = true;
            });
    // Runs inside the download's event loop.
    QTimer::singleShot(0, &w,
                       [&]()
                       {
                           cancelOffered = !cancel->isHidden() && cancel->isEnabled();
                           // Shift was up at the press and goes down only now, so a window that
                           // looks at the key after the download sees it held.
                           w.shift = shiftAfterDownload;
                           if (!pressAgain)
                               return;
                           // The state is noted before the nested call, to prove that the press
                           // really fell within a running update. That it was ignored shows in the
                           // texts, where "Successful!" must appear once.
                           pressedWhileBusy = w.work_state() == KestrovaQT::WS_UPDATE_FIRMWARE;
                           w.OnUpdateFirmware();
                       });
    w.OnUpdateFirmware();
    QFile::setPermissions(folder(), mode);

    // The wording of the network error is known only after the run, so the placeholder is filled
    // in from the last request. Rows without %HTTP are left unchanged.
    texts.replaceInStrings("%HTTP", CMyHttp::get_instance()->last_error());
    QCOMPARE(m_prompt.texts(), texts);
    if (!answers.isEmpty())
    {
        QCOMPARE(m_prompt.records[0].title, QString("Update"));
        QCOMPARE(int(m_prompt.records[0].kind), int(CScriptedPrompt::SRecord::Question));
    }
    if (pressAgain)
        QVERIFY(pressedWhileBusy);
    // Offered while downloading (every row that gets past the question),
    // never while the flash is written.
    QVERIFY(cancelOffered);
    QVERIFY(!cancelDuringFlash);
    QVERIFY(cancel->isHidden());
    if (writtenSeed != 0)
        QVERIFY(pedal_holds(unsigned(writtenSeed)));
    else
        QVERIFY(!pedal_holds(2) && !pedal_holds(3) && !pedal_holds(4) && !pedal_holds(5));
    QCOMPARE(w.work_state(), KestrovaQT::WS_IDLE);
    QVERIFY(w.form().progressBar->isHidden());
    QVERIFY(w.form().propSheet->isTabEnabled(0));
    expect_clean_app_folder(config);
    QCOMPARE(listing(folder()), before);
    QCOMPARE(listing(QCoreApplication::applicationDirPath()), programBefore);
}

void TestWindowFirmware::web_update_stopped_data()
{
    QTest::addColumn<QString>("server"); // after the list came; "trickle": a slow server
    QTest::addColumn<bool>("esc");       // Esc instead of a click on Cancel
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("Cancel during the download")
        << "trickle" << false << QStringList{"Cancelled: the pedal was not changed."};
    QTest::newRow("Esc during the download")
        << "trickle" << true << QStringList{"Cancelled: the pedal was not changed."};
    // Built by the same function the program uses, for the complete address of the pack. The row
    // thus checks that the download is refused by that rule, not how the text reads.
    const QString refusal = CServerAddress::refusal(
        QUrl("http://192.0.2.1:8998/quendo_update/Firmware/10002/beta/fw_V2.1.0.dat"));
    QTest::newRow("server setting changed to a refused address")
        << "http://192.0.2.1:8998" << false << QStringList{refusal, "Failed!"};
}

// The list came from the server; then the download is stopped before any
// byte reaches the pedal.
void TestWindowFirmware::web_update_stopped()
{
    // Runs without minisign too: each row ends before a signature could matter.
    QFETCH(QString, server);
    QFETCH(bool, esc);
    QFETCH(QStringList, texts);

    QVERIFY(write_file(served("quendo_update/Firmware/path.xml"),
                       "<root><dir name=\"10002\"><dir name=\"beta\"><file>fw_V2.1.0</file>"
                       "</dir></dir></root>"));
    CTestWindow& w = open_window(10002);
    QCOMPARE(w.form().m_comNewSoftware->currentText(), QString("fw_V2.1.0"));
    CLoopbackServer trickle;
    if (server == "trickle")
    {
        QVERIFY(trickle.run_faulty({"trickle", "100000"}));
        server = trickle.base();
    }
    // Changed after the list was loaded from the normal server, so the download has to read the
    // setting anew. In the slow rows it then hangs on the trickling server long enough to be
    // cancelled.
    CSettings::write("/Config/UpdateServer", server);
    // Starts the counts after the window has connected, so they cover the update alone.
    m_pPedal->reset_counters();

    // Pressed as soon as it is offered, as a user would.
    QPushButton* cancel = w.cancel_download_button();
    bool offeredBusy = false;
    // Repeats until the button is offered, as a single shot could fire too early and leave the
    // slow download running. It can fire during OnUpdateFirmware() because that call runs an event
    // loop of its own.
    QTimer press;
    connect(&press, &QTimer::timeout, &w,
            [&]()
            {
                if (cancel->isHidden() || !cancel->isEnabled())
                    return;
                // Noted before the click, which ends the download and with it the busy state.
                offeredBusy = w.work_state() == KestrovaQT::WS_UPDATE_FIRMWARE;
                if (esc)
                    QTest::keyClick(&w, Qt::Key_Escape);
                else
                    QTest::mouseClick(cancel, Qt::LeftButton);
            });
    press.start(50);
    w.OnUpdateFirmware();
    press.stop();

    // A Cancel ends with the plain result alone, never "Failed!".
    QCOMPARE(m_prompt.texts(), texts);
    // In the two slow rows server was overwritten with trickle.base(), so both sides are true
    // there. With the refused address no download starts, so Cancel is not offered and nothing
    // counts as cancelled.
    QCOMPARE(offeredBusy, server == trickle.base());
    QCOMPARE(CMyHttp::get_instance()->cancelled(), server == trickle.base());
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    // Neither an erase nor a write may reach the pedal: an erase alone would already destroy the
    // old firmware.
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_WRITE), 0u);
    QVERIFY(cancel->isHidden());
    QCOMPARE(w.work_state(), KestrovaQT::WS_IDLE);
    QVERIFY(w.form().progressBar->isHidden());
    QVERIFY(w.form().propSheet->isTabEnabled(0));
}

void TestWindowFirmware::https_server()
{
    if (!m_bSigning)
        SKIP_MISSING(kNoMinisign);
    QVERIFY(write_file(served("quendo_update/Firmware/path.xml"),
                       "<root><dir name=\"10002\"><dir name=\"beta\"><file>fw_V2.1.0</file>"
                       "</dir></dir></root>"));
    // The list, the pack and its signature all come over https here. The test certificate is
    // accepted because initTestCase() added it to the trusted ones.
    CSettings::write("/Config/UpdateServer", m_https.base());

    CTestWindow& w = open_window(10002);
    QCOMPARE(w.form().m_comNewSoftware->currentText(), QString("fw_V2.1.0"));
    w.OnUpdateFirmware();
    QCOMPARE(m_prompt.texts(), QStringList{"Successful!"});
    QVERIFY(pedal_holds(3));
}

void TestWindowFirmware::app_update_data()
{
    QTest::addColumn<QByteArray>("exeInfo"); // null: not on the server
    QTest::addColumn<bool>("signedText");    // the text has a good signature
    // "https" or "http": the loopback servers; "closed": a loopback port
    // nothing listens on; otherwise the setting itself.
    QTest::addColumn<QString>("server");
    // The installer on the server: "good", "changed" (after signing),
    // "unsigned", or empty (none at all).
    QTest::addColumn<QString>("installer");
    // A Yes is also queued in rows where no question is expected. Should the window ask by
    // mistake, it would go on to download, and the checks on prompts and opened addresses would
    // catch it.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("after"); // the message after Yes, if any

    const QByteArray v18 = "version=1.8\n";
    // The line ends in CR LF here and in LF elsewhere, and both must read as 1.8. The rows take
    // the running program as 1.7, so 1.8 is newer and 1.7 the same.
    QTest::newRow("newer, Yes") << QByteArray("version=1.8\r\n") << true << "https"
                                << "good" << true << true << QString();
    QTest::newRow("newer, No") << v18 << true << "https"
                               << "good" << false << true << QString();
    QTest::newRow("same version") << QByteArray("version=1.7\n") << true << "https"
                                  << "good" << true << false << QString();
    // The version text is believed only with a good signature; without one the window stays silent
    // instead of reporting it.
    QTest::newRow("newer, text not signed") << v18 << false << "https"
                                            << "good" << true << false << QString();
    QTest::newRow("404") << QByteArray() << false << "https"
                         << "good" << true << false << QString();
    // White space would still read as 1.8: only the cut-off keeps it from asking.
    QTest::newRow("text past 64 KiB is not read")
        << "version=1.8" + QByteArray(100000, ' ') << true << "https"
        << "good" << true << false << QString();
    QTest::newRow("connection refused") << QByteArray() << false << "closed"
                                        << "good" << true << false << QString();
    // The check may ask a loopback http server, but the installer would
    // come over plain http: nothing is offered.
    QTest::newRow("newer, from a plain http server") << v18 << true << "http"
                                                     << "good" << true << false << QString();
    QTest::newRow("plain http to a public address is not asked")
        << v18 << true << "http://192.0.2.1:8998"
        << "good" << true << false << QString();
    QTest::newRow("installer changed on the server")
        << v18 << true << "https"
        << "changed" << true << true
        << "The downloaded Kestrova.zip is not signed as version 1.8 of Kestrova (the file does "
           "not match its signature), so it is not opened.";
    QTest::newRow("installer not signed")
        << v18 << true << "https"
        << "unsigned" << true << true << "The new version could not be downloaded: %1.minisig";
}

void TestWindowFirmware::app_update()
{
    QFETCH(QByteArray, exeInfo);
    QFETCH(bool, signedText);
    QFETCH(QString, server);
    QFETCH(QString, installer);
    QFETCH(bool, yes);
    QFETCH(bool, asked);
    QFETCH(QString, after);
    if (!m_bSigning)
        SKIP_MISSING(kNoMinisign);

    const QString text = served("Kestrova/ExeInfo.txt");
    const QString zip = served("Kestrova/Kestrova.zip");
    if (!exeInfo.isNull())
    {
        QVERIFY(write_file(text, exeInfo));
        double version = 0;
        // Uses the program's own parser, so the signed comment names the version in the text:
        // "version=1.8" becomes 1.8 and then "1.8" again.
        CAppUpdateCheck::remote_version(exeInfo, version);
        if (signedText)
            QVERIFY(m_keys.sign(
                text, CAppUpdateCheck::comment_for(QString::number(version), "ExeInfo.txt")));
    }
    const QByteArray package("PK\x03\x04 the new version", 23);
    if (!installer.isEmpty())
    {
        QVERIFY(write_file(zip, package));
        if (installer != "unsigned")
            QVERIFY(m_keys.sign(zip, CAppUpdateCheck::comment_for("1.8", "Kestrova.zip")));
        // Overwrites the zip after signing and leaves the signature as it was, so the two no
        // longer match.
        if (installer == "changed")
            QVERIFY(write_file(zip, package + "!"));
    }
    if (server == "closed")
        server = QString("http://127.0.0.1:%1").arg(CLoopbackServer::free_port());
    else if (server == "http")
        server = m_server.base();
    else if (server == "https")
        server = m_https.base();
    // Asks the program's own rule whether the address is acceptable, since that decides below
    // whether requests are expected at all. The closed port counts as requested: its two requests
    // are sent and fail.
    const bool requested = CServerAddress::refusal(QUrl(server)).isEmpty();
    // The address opened must not get a double slash from the setting's trailing "/".
    CSettings::write("/Config/UpdateServer", server + "/");
    if (yes)
        m_prompt.answer_yes();

    // No pedal: the check does not depend on one.
    m_pWindow.reset(new CTestWindow);
    // The manager is a child of the window and has to exist as soon as the constructor returns,
    // since the branches below depend on it.
    QNetworkAccessManager* manager = m_pWindow->findChild<QNetworkAccessManager*>();
    QVERIFY(manager);
    if (requested)
    {
        // The text and its signature, side by side.
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        // The requests finish only while the event loop runs, so a spy created after the window
        // still sees both. There is no further wait below: by the second reply the window must
        // have asked and, after a Yes, have dealt with the installer.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    }
    else // Refused before any connection: no request at all.
        QVERIFY(manager->findChildren<QNetworkReply*>().isEmpty());

    // Covers the errors as well as the cases with nothing new: the check at start may fail, but it
    // must not disturb the user.
    if (!asked)
    {
        QVERIFY(m_prompt.records.isEmpty());
        QVERIFY(m_pWindow->opened.isEmpty());
        return;
    }
    QCOMPARE(m_prompt.records[0].title, QString("New version..."));
    QCOMPARE(int(m_prompt.records[0].kind), int(CScriptedPrompt::SRecord::Question));
    // The version is shown with two decimals, so 1.8 appears as V1.80.
    QCOMPARE(m_prompt.records[0].text,
             QString("A new version(V1.80) is available, would you like to download ?"));
    if (!after.isEmpty())
    {
        QCOMPARE(m_prompt.records.size(), 2);
        // Where the text has a %1, the part before it must open the message and the part after it
        // must close it, whatever stands between. Without a %1, indexOf() gives -1 and left(-1) is
        // the whole string, so the message must match completely; the check of the ending then
        // holds as well.
        QCOMPARE(m_prompt.records[1].text.left(after.indexOf("%1")),
                 after.left(after.indexOf("%1")));
        QVERIFY(m_prompt.records[1].text.endsWith(after.mid(after.indexOf("%1") + 2)));
        QVERIFY(m_pWindow->opened.isEmpty());
        return;
    }
    QCOMPARE(m_prompt.records.size(), 1);
    if (!yes)
    {
        QVERIFY(m_pWindow->opened.isEmpty());
        return;
    }
    // Opened from a file of its own, the very bytes that were signed.
    QCOMPARE(m_pWindow->opened.size(), 1);
    // The address must be a local file, not one on the server: the desktop gets the copy whose
    // signature was checked, and the server cannot swap it afterwards.
    const QUrl opened = m_pWindow->opened[0];
    QVERIFY(opened.isLocalFile());
    QCOMPARE(QFileInfo(opened.toLocalFile()).fileName(), QString("Kestrova.zip"));
    QFile saved(opened.toLocalFile());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), package);
    saved.close();
    // The program leaves the download in place for the desktop to open, so the test has to remove
    // it. This deletes the whole folder around the zip and relies on the download having a folder
    // to itself.
    QVERIFY(QDir(QFileInfo(opened.toLocalFile()).path()).removeRecursively());
}

// QTEST_MAIN defines a function called main. The macro renames it to qtest_main, so that
// SKIP_REPORTING_MAIN can supply the real main around it. The name has to be released again before
// that line.
#define main qtest_main
QTEST_MAIN(TestWindowFirmware)
#undef main
SKIP_REPORTING_MAIN(qtest_main)
#include "tst_window_firmware.moc"
