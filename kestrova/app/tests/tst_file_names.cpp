// File names as the shell makes them: files created here with raw UTF-8
// byte names (POSIX calls, not Qt), the program's codecs installed as main
// installs them, then songs imported and exported and packs opened through
// the window. One name's bytes are not valid GB18030 ("中." reads as a lead
// byte pair followed by a lone lead byte and a dot).
#include "app/KestrovaQT.h"
#include "firmware/tests/FirmwareFixtures.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "util/TUVO.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QDir>
#include <QListWidget>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QTextCodec>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const unsigned int kPulseTrack = 10002;

void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// A tenth of a second of 16-bit mono sine at 48 kHz.
QByteArray sine_wav()
{
    QByteArray data;
    for (int i = 0; i < 4800; ++i)
        put16(data, quint16(qint16(std::lround(16000 * std::sin(2 * M_PI * 440 * i / 48000.0)))));
    QByteArray file("RIFF");
    put32(file, quint32(36 + data.size()));
    file += "WAVEfmt ";
    put32(file, 16);
    put16(file, 1);
    put16(file, 1);
    put32(file, 48000);
    put32(file, 96000);
    put16(file, 2);
    put16(file, 16);
    file += "data";
    put32(file, quint32(data.size()));
    return file + data;
}

// The file system's own calls, with the name's bytes as given.
bool posix_write(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QByteArray posix_read(const QByteArray& path)
{
    QByteArray bytes;
    if (FILE* f = std::fopen(path.constData(), "rb"))
    {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, int(n));
        std::fclose(f);
    }
    return bytes;
}

QList<QByteArray> posix_list(const QByteArray& dir)
{
    QList<QByteArray> names;
    if (DIR* d = ::opendir(dir.constData()))
    {
        while (dirent* e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether these bytes survive a trip through GB18030 text: Qt decodes an
// invalid sequence leniently, so the way back gives other bytes.
bool gb18030_round_trips(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForName("GB18030");
    return codec->fromUnicode(codec->toUnicode(bytes)) == bytes;
}

} // namespace

class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dialog_lists_names_as_the_shell_does();
    void songs_data();
    void songs();
    void packs_data();
    void packs();
    void resource_names_refused();

private:
    void start(SVirtualPedalConfig config);

    QByteArray m_dir; // raw bytes, "…/morceaux 歌曲"
    QByteArray m_root;
    CScriptedPrompt m_prompt;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<KestrovaQT> m_pWindow;
};

void TestFileNames::initTestCase()
{
    TUVO::install_text_codecs();
    char tmpl[] = "/tmp/kestrova-names-XXXXXX";
    QVERIFY(::mkdtemp(tmpl));
    m_root = tmpl;
    m_dir = m_root + "/morceaux \xE6\xAD\x8C\xE6\x9B\xB2";
    QCOMPARE(::mkdir(m_dir.constData(), 0755), 0);
    QVERIFY(!gb18030_round_trips("\xE4\xB8\xAD.wav"));
}

void TestFileNames::cleanupTestCase()
{
    QDir(QString::fromUtf8(m_root)).removeRecursively();
}

void TestFileNames::init()
{
    CSettings::set_file_path(QString::fromUtf8(m_root) + "/Config.ini");
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
    m_pMidi.reset(new CVirtualMidiSystem);
    CMidiBackend::set_instance(m_pMidi.get());
}

void TestFileNames::cleanup()
{
    m_pWindow.reset();
    if (m_pPedal)
        m_pMidi->unplug(m_pPedal.get());
    m_pPedal.reset();
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

void TestFileNames::start(SVirtualPedalConfig config)
{
    m_pPedal.reset(new CVirtualPedal(config));
    m_pMidi->plug(m_pPedal.get());
    m_pWindow.reset(new KestrovaQT);
    m_pWindow->set_app_folder(QString::fromUtf8(m_root) + "/");
}

void TestFileNames::dialog_lists_names_as_the_shell_does()
{
    const QByteArray sub = m_root + "/listing";
    QCOMPARE(::mkdir(sub.constData(), 0755), 0);
    QVERIFY(posix_write(sub + "/caf\xC3\xA9.wav", "x"));
    QVERIFY(posix_write(sub + "/\xE4\xB8\xAD.wav", "x"));
    // What a file dialog shows is what QDir decodes.
    QCOMPARE(QDir(QString::fromUtf8(sub)).entryList(QDir::Files),
             QStringList({QString::fromUtf8("café.wav"), QString::fromUtf8("中.wav")}));
}

void TestFileNames::songs_data()
{
    QTest::addColumn<QByteArray>("in");  // UTF-8 bytes
    QTest::addColumn<QByteArray>("out"); // UTF-8 bytes
    QTest::newRow("accent") << QByteArray("caf\xC3\xA9.wav")
                            << QByteArray("\xE5\xAF\xBC\xE5\x87\xBA \xC3\xA9.wav");
    QTest::newRow("not valid GB18030")
        << QByteArray("\xE4\xB8\xAD.wav") << QByteArray("\xE4\xB8\xAD-out.wav");
}

void TestFileNames::songs()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QVERIFY(posix_write(m_dir + "/" + in, sine_wav()));
    start(SVirtualPedalConfig::for_model(kPulseTrack));

    m_pWindow->form().m_lstSong->setCurrentRow(4);
    m_prompt.answer_file(QString::fromUtf8(m_dir + "/" + in));
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    QVERIFY(!m_pWindow->form().m_lstSong->item(4)->text().contains("(Empty)"));
    QCOMPARE(CSettings::read("/Config/WavLoadDir"), QString::fromUtf8(m_dir) + "/");

    m_prompt.clear();
    const QList<QByteArray> before = posix_list(m_dir);
    m_prompt.answer_file(QString::fromUtf8(m_dir + "/" + out));
    m_pWindow->form().m_btnUpload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));

    // Exactly the bytes the user typed, and nothing else, landed on disk.
    QList<QByteArray> expected = before;
    expected << out;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(posix_list(m_dir), expected);
    const QByteArray exported = posix_read(m_dir + "/" + out);
    QVERIFY(exported.startsWith("RIFF") && exported.mid(8, 4) == "WAVE");
    QVERIFY(exported.size() > 46 + 3 * 4000); // about 0.1 s of 24-bit mono
}

// Qt would take a name beginning with ':' from the program's resources: a
// song is neither imported from nor exported to one, though files of those
// names lie in the working folder.
void TestFileNames::resource_names_refused()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromUtf8(m_dir)));
    QVERIFY(posix_write(m_dir + "/:in.wav", sine_wav()));
    QVERIFY(posix_write(m_dir + "/:out.wav", "keep me"));
    start(SVirtualPedalConfig::for_model(kPulseTrack));
    const QString refused = "The name '%1' cannot be used: a name beginning with ':' is not a "
                            "file on disk.";

    m_pWindow->form().m_lstSong->setCurrentRow(4);
    m_prompt.answer_file(":in.wav");
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), refused.arg(":in.wav"));
    QVERIFY(m_pWindow->form().m_lstSong->item(4)->text().contains("(Empty)"));

    m_prompt.answer_file(QString::fromUtf8(m_dir + "/:in.wav")); // the same file, by its path
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.answer_file(":out.wav");
    m_pWindow->form().m_btnUpload->click();
    QDir::setCurrent(before);
    QCOMPARE(m_prompt.texts().last(), refused.arg(":out.wav"));
    QCOMPARE(posix_read(m_dir + "/:out.wav"), QByteArray("keep me"));
}

void TestFileNames::packs_data()
{
    QTest::addColumn<QByteArray>("name"); // UTF-8 bytes
    QTest::newRow("accent and Chinese") << QByteArray("\xE5\x9B\xBA\xE4\xBB\xB6 \xC3\xBC.dat");
    QTest::newRow("not valid GB18030") << QByteArray("\xE4\xB8\xAD.dat");
}

void TestFileNames::packs()
{
    QFETCH(QByteArray, name);
    CPackBuilder builder("10002");
    builder.add_block(fixtures::layout(0, 0x4000, 0x14000, 0x4000), fixtures::image(20000, 7));
    QVERIFY(posix_write(m_dir + "/" + name, builder.build()));

    SVirtualPedalConfig config = SVirtualPedalConfig::for_model(kPulseTrack);
    config.add_system_sectors(0x4000, 0x14000, 0x4000);
    start(config);
    m_pWindow->form().m_btnSelLocal->setCheckState(Qt::Checked);
    m_pWindow->OnSelectLocalFile(true);
    m_pWindow->form().m_editPath->setText(QString::fromUtf8(m_dir + "/" + name));
    // An unsigned pack of the user's own is installed after its question.
    m_prompt.answer_yes();
    m_pWindow->OnUpdateFirmware();

    QCOMPARE(m_prompt.texts(),
             (QStringList{"This firmware pack is not signed. Install it only if you trust where "
                          "it came from. Install anyway?",
                          "Successful!"}));
    const QByteArray expected = fixtures::image(20000, 7);
    QVERIFY(m_pPedal->read_system(0x4000, 20000) ==
            std::vector<unsigned char>(expected.begin(), expected.end()));
}

QTEST_MAIN(TestFileNames)
#include "tst_file_names.moc"
