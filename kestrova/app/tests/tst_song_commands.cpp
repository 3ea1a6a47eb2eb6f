// The song list and its export, import and delete commands, end to end in
// the window against virtual pedals: scripted questions and file dialogs,
// WAV files written here byte by byte, exported files checked for their
// format and their content (a fitted sine per channel).
#include "app/KestrovaQT.h"
#include "device/tests/LoadTolerance.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace
{

const unsigned int kPulseTrack = 10002; // current layout, 30 slots, mono
const unsigned int kOrbitOne = 10003;   // old layout, 1 slot, mono
const unsigned int kOrbitDuo = 10006;   // old layout, 1 slot, stereo
const unsigned int kRk20 = 10001;       // no song storage

// The sides carry different tones, so a swapped or mixed channel fails the sine fit in round_trip.
const double kLeftHz = 440.0;
const double kRightHz = 1000.0;
// Half of full scale. round_trip wants it back within 0.01, so a change of gain anywhere between
// import and export is noticed.
const double kAmplitude = 0.5;

// The prompt records a file dialog under its caption, so captions and message texts can be
// compared in one list.
const QString kCaption = "Open wav file";
const QString kExportCaption = "Export the song";
const QString kExportFilter = "WAV files (*.wav);;FLAC files (*.flac);;AIFF files (*.aif *.aiff)";
const QString kImportFilter =
    "Audio Files(*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.mp3);;All Files(*)";

} // namespace

// How a source file is written.
struct SSource
{
    quint16 tag;      // 1 PCM, 3 float
    quint16 channels; // left sine kLeftHz, right sine kRightHz
    quint32 rate;
    quint16 bits;
    // wav_bytes writes 16 bytes of fields and fills up to this size, so a smaller value would
    // announce fewer bytes than follow.
    quint32 fmtSize; // 16, 18 (cbSize 0) or more
    bool listChunk;  // a LIST chunk between "fmt " and "data"
};
// The macro specialises a Qt template and has to stand at global scope, outside the anonymous
// namespace. Without it addColumn<SSource> and QFETCH could not carry the struct.
Q_DECLARE_METATYPE(SSource)

namespace
{

// Low byte first, as RIFF wants, whatever the byte order of the host: 0x1234 becomes 34 12.
void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// Builds the "fmt " fields and the samples first, because their sizes have to be written in front
// of them. The duration is cut to whole frames, and 0 seconds gives a well-formed file with an
// empty data chunk.
QByteArray wav_bytes(const SSource& s, double seconds)
{
    // Bytes per frame over all channels: 24-bit stereo gives 2 * 24 / 8 = 6.
    const quint16 align = quint16(s.channels * s.bits / 8);
    const int frames = int(seconds * s.rate);
    QByteArray fmt;
    put16(fmt, s.tag);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    // Bytes per second, 176400 for 16-bit stereo at 44100 Hz. The largest rate used here, 721 MHz
    // in 16-bit mono, gives 1442000000 and still fits 32 bits.
    put32(fmt, s.rate * align);
    put16(fmt, align);
    put16(fmt, s.bits);
    if (s.fmtSize >= 18)
        put16(fmt, 0);
    // Zeros for whatever fmtSize announces beyond the fields. For 16 and 18 nothing is left to
    // add, since the cbSize above already filled the last two bytes.
    fmt.append(QByteArray(int(s.fmtSize) - fmt.size(), '\0'));

    QByteArray data;
    data.reserve(frames * align);
    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < s.channels; ++c)
        {
            const double hz = c == 0 ? kLeftHz : kRightHz;
            // The phase comes from the frame index and is not summed up, so no rounding error
            // builds up over a long file.
            const double v = kAmplitude * std::sin(2 * M_PI * hz * i / s.rate);
            // Float samples take four bytes whatever bits says, so tag 3 needs bits = 32 for the
            // header to match. PCM at 8 bits is unsigned around 128, so a peak of 0.5 is stored as
            // 192, while the wider formats are signed. A PCM depth other than 8, 16 or 24 would
            // write no samples at all.
            if (s.tag == 3)
            {
                const float f = float(v);
                quint32 u;
                // Copies the bit pattern of the float into an integer, which put32 can then write
                // low byte first; a cast would convert the value instead.
                std::memcpy(&u, &f, 4);
                put32(data, u);
            }
            else if (s.bits == 8)
                data.append(char(quint8(128 + std::lround(v * 127))));
            else if (s.bits == 16)
                put16(data, quint16(qint16(std::lround(v * 32767))));
            else if (s.bits == 24)
            {
                // A peak of 0.5 gives 4194304, or 0x400000, and is written as 00 00 40. Negative
                // values need no special care, because the three low bytes of the two's complement
                // are the 24-bit sample.
                const qint32 x = qint32(std::lround(v * 8388607));
                data.append(char(x & 0xFF))
                    .append(char((x >> 8) & 0xFF))
                    .append(char((x >> 16) & 0xFF));
            }
        }
    }

    // The body starts at "WAVE" because the RIFF size counts everything after its own field. With
    // a 16-byte format and no LIST chunk that is 36 bytes plus the samples.
    QByteArray body("WAVEfmt ");
    put32(body, s.fmtSize);
    body += fmt;
    if (s.listChunk)
    {
        body += "LIST";
        put32(body, 4);
        body += "INFO";
    }
    body += "data";
    put32(body, quint32(data.size()));
    body += data;
    QByteArray file("RIFF");
    put32(file, quint32(body.size()));
    return file + body;
}

// A short write counts as a failure. An empty array succeeds and leaves an empty file, which the
// "empty file" import case needs.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, and parse_export then turns it down, so a missing
// export fails the test there.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a little-endian number from the highest byte down: 12 00 (hex) gives 18. The cast to
// quint8 keeps bytes above 0x7F from being sign-extended. The caller has to make sure that at +
// bytes lies within the array.
quint32 le(const QByteArray& b, int at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

// An exported file: its header fields and one array per channel.
struct SExported
{
    // Stays false until all header checks have passed; samples is filled only in that case.
    bool ok = false;
    quint16 tag = 0, channels = 0, align = 0, bits = 0, cbSize = 0;
    quint32 rate = 0;
    QVector<QVector<double>> samples;
};

// The exporter writes exactly one layout: 46-byte header, 18-byte format,
// the data and, after an odd-sized data chunk, a zero pad byte.
SExported parse_export(const QByteArray& b)
{
    SExported e;
    // The data size is read only if the whole header is there, since le does not check its range.
    const quint32 data = b.size() >= 46 ? le(b, 42, 4) : 0;
    // The sizes in the header have to agree with the real file size. Three data bytes, for
    // example, need a pad byte, a file of 50 bytes and a RIFF size of 42. The sum is done in 64
    // bits so that a huge data size cannot wrap round to a match.
    if (b.size() < 46 || !b.startsWith("RIFF") || b.mid(8, 8) != "WAVEfmt " || le(b, 16, 4) != 18 ||
        b.mid(38, 4) != "data" || le(b, 4, 4) != quint32(b.size() - 8) ||
        quint64(b.size()) != 46 + quint64(data) + data % 2 || (data % 2 && !b.endsWith('\0')))
        return e;
    e.tag = quint16(le(b, 20, 2));
    e.channels = quint16(le(b, 22, 2));
    e.rate = le(b, 24, 4);
    e.align = quint16(le(b, 32, 2));
    e.bits = quint16(le(b, 34, 2));
    e.cbSize = quint16(le(b, 36, 2));
    // The header must also agree with itself: 24-bit mono at 48000 Hz needs an align of 3 and
    // 144000 bytes per second.
    if (e.bits != 24 || e.align != 3 * e.channels || le(b, 28, 4) != e.rate * e.align)
        return e;
    const int frames = int(data / e.align);
    e.samples.resize(e.channels);
    for (int c = 0; c < e.channels; ++c)
    {
        e.samples[c].resize(frames);
        for (int i = 0; i < frames; ++i)
        {
            // The three bytes are moved to the top of the word and shifted back down, which
            // spreads the sign bit: 0xFFFFFF becomes -1. Dividing by 2 to the power of 23 maps
            // 0x400000 to 0.5. In stereo, the right sample of frame 10 starts at 46 + 60 + 3 =
            // 109.
            const qint32 x = qint32(le(b, 46 + i * e.align + c * 3, 3) << 8) >> 8;
            e.samples[c][i] = x / 8388608.0;
        }
    }
    e.ok = true;
    return e;
}

// Least-squares fit of a sine of frequency hz away from the edges, where the
// resampler settles: amplitude, and signal over residual in dB.
void fit_sine(const QVector<double>& x, double rate, double hz, double& amplitude, double& snrDb)
{
    // Leaves out a tenth at either end: of 12000 samples, 1200 up to 10799 are fitted.
    const int from = x.size() / 10;
    const int to = x.size() - from;
    // Sums for the normal equations of x = a * sin + b * cos. Fitting both parts leaves the phase
    // free, so a delay from the conversions does not count as an error.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int n = from; n < to; ++n)
    {
        const double w = 2 * M_PI * hz * n / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[n] * s;
        xc += x[n] * c;
    }
    // Solves the two equations by Cramer's rule. The determinant is zero for an empty range, so x
    // must hold enough samples to cover a good part of a cycle.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (int n = from; n < to; ++n)
    {
        const double w = 2 * M_PI * hz * n / rate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        noise += (x[n] - fit) * (x[n] - fit);
    }
    // Independent of the phase: a = 0.3 and b = 0.4 give 0.5.
    amplitude = std::sqrt(a * a + b * b);
    // The floor under the noise keeps a perfect fit from dividing by zero.
    snrDb = 10 * std::log10(signal / qMax(noise, 1e-30));
}

// Slots count from 0 and rows show them from 1, so slot 6 reads "Song 007 -- (Empty)".
QString empty_row(int slot)
{
    return QString::asprintf("Song %.3d -- (Empty)", slot + 1);
}

} // namespace

// Qt Test runs init and cleanup around each test function and around each of its data rows, so no
// test sees the pedal, files or settings of another. A test calls start() with its model, queues
// the answers for the dialogs, clicks a button and then checks three places: what the prompt
// recorded, what the window shows and what the flash holds. Answers are queued before the click,
// because the command runs to its end inside it.
class TestSongCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void report_texts_data();
    void report_texts();
    void list_rows_and_selection();
    void rk20_shows_no_list();
    void round_trip_data();
    void round_trip();
    void export_proposes_name_and_remembers_folder();
    void cancelled_dialogs_change_nothing();
    void overwrite_question();
    void export_replaces_file_only_when_whole_data();
    void export_replaces_file_only_when_whole();
    void refused_imports_leave_slot_data();
    void refused_imports_leave_slot();
    void write_failure_reported_as_write();
    void import_refused_after_incomplete_load();
    void conversion_leaves_the_window_live();
    void delete_song();
    void delete_answer_lost();

private:
    void start(unsigned int model);
    void select(int row);
    void import_to(int row, const QString& path);
    QString source(const QString& name, const SSource& s, double seconds = 0.25);
    std::vector<unsigned char> info_block(int slot) const;

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFiles; // a folder with a non-ASCII name
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    // Owned here and handed to m_pMidi as a plain pointer, so it has to be unplugged before it is
    // deleted.
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<KestrovaQT> m_pWindow;
    CScriptedPrompt m_prompt;
    // Values the progress bar has signalled since the last clear. The signal comes only when the
    // value changes, so a bar that stands still adds nothing.
    QList<int> m_lstProgress;
};

// Prepares everything the window depends on and leaves the window itself to start(), as the model
// differs from test to test.
void TestSongCommands::init()
{
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
    m_strFiles = m_pDir->filePath(QString::fromUtf8("chansons été 歌曲"));
    QVERIFY(QDir().mkpath(m_strFiles));
    // Settings go to a file in the fresh folder: the user's own stay untouched, and no remembered
    // WAV folder carries over from the test before.
    CSettings::set_file_path(m_pDir->filePath("Config.ini"));
    use_load_tolerant_timeouts();
    m_prompt.clear();
    CPrompt::set_instance(&m_prompt);
    m_pMidi.reset(new CVirtualMidiSystem);
    CMidiBackend::set_instance(m_pMidi.get());
    m_lstProgress.clear();
}

// Takes things down in the reverse order of their use: the window goes first, while the pedal, the
// MIDI system and the prompt still exist.
void TestSongCommands::cleanup()
{
    m_pWindow.reset();
    // The pedal is null if the test ended before start().
    if (m_pPedal)
        m_pMidi->unplug(m_pPedal.get());
    m_pPedal.reset();
    // The global pointer is cleared before the object behind it is deleted.
    CMidiBackend::set_instance(nullptr);
    m_pMidi.reset();
    CPrompt::set_instance(nullptr);
    CSettings::set_file_path(QString());
}

// The pedal is plugged in before the window is made, so the window finds it while it is being
// constructed and the song list is filled when start() returns. The progress bar is connected
// afterwards, so the first load leaves no values in m_lstProgress.
void TestSongCommands::start(unsigned int model)
{
    m_pPedal.reset(new CVirtualPedal(SVirtualPedalConfig::for_model(model)));
    m_pMidi->plug(m_pPedal.get());
    m_pWindow.reset(new KestrovaQT);
    // The lambda uses this without a context object; that holds because the connection ends with
    // the progress bar, which cleanup destroys together with the window.
    QObject::connect(m_pWindow->form().progressBar, &QProgressBar::valueChanged,
                     [this](int v) { m_lstProgress.append(v); });
}

void TestSongCommands::select(int row)
{
    m_pWindow->form().m_lstSong->setCurrentRow(row);
}

// Sets up a song for tests about something else, and clears the prompt so that their record counts
// start from zero.
void TestSongCommands::import_to(int row, const QString& path)
{
    select(row);
    m_prompt.answer_yes(); // overwrite, if asked
    m_prompt.answer_file(path);
    // click() returns only when the command is done, so the result can be checked on the next
    // line.
    m_pWindow->form().m_btnDownload->click();
    // A failed QCOMPARE returns from this helper only; the calling test goes on, with the failure
    // already recorded and the prompt not cleared.
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
}

// Gives an empty path if the file could not be written.
QString TestSongCommands::source(const QString& name, const SSource& s, double seconds)
{
    const QString path = m_strFiles + "/" + name;
    return write_file(path, wav_bytes(s, seconds)) ? path : QString();
}

// Reads a slot's directory entry straight from the virtual flash, so tests can compare it without
// trusting the window. Slots have one block each: with a start block of 10, slot 3 is block 13. It
// needs a started model with song storage, because nand_config is dereferenced.
std::vector<unsigned char> TestSongCommands::info_block(int slot) const
{
    const SModelInfo* info = get_model_info(m_pPedal->config().model_id);
    const SNandFlashConfig& nand = *info->nand_config;
    return m_pPedal->read_nand((nand.info_block_start + slot) * nand.block_size, nand.block_size);
}

void TestSongCommands::report_texts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The position in the array is the result code, so the order matters. Codes 6 and 8 share one
    // text.
    const char* texts[] = {
        "Successful !",        "Device not open !",       "Device not support !",
        "Read data failed!",   "Write data failed!",      "Checksum error!",
        "Space not enough!",   "File too large!",         "Space not enough!",
        "FLASH erase failed!", "File info erase failed!", "Write wav flag failed!"};
    for (int code = 0; code < 12; ++code)
        QTest::newRow(qPrintable(QString::number(code))) << code << QString(texts[code]);
    QTest::newRow("13") << 13 << "Cancelled.";
    QTest::newRow("14") << 14 << "The target slot holds a song; nothing was changed.";
    QTest::newRow("18") << 18
                        << "Two slots hold the same song after an interrupted move or swap; "
                           "settle which slot keeps it first.";
    // A code without a text of its own has to give the general failure message.
    QTest::newRow("unknown") << 19 << "Failed !";
}

void TestSongCommands::report_texts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // report() needs no songs, so the model without storage will do.
    start(kRk20);
    m_prompt.clear();
    m_pWindow->report(static_cast<ELooperActionResult>(code));
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, CScriptedPrompt::SRecord::Message);
    QCOMPARE(m_prompt.records[0].title, QString("Message"));
    QCOMPARE(m_prompt.records[0].text, text);
}

void TestSongCommands::list_rows_and_selection()
{
    start(kPulseTrack);
    QListWidget* list = m_pWindow->form().m_lstSong;
    QCOMPARE(list->count(), 30);
    QCOMPARE(list->item(6)->text(), QString("Song 007 -- (Empty)"));
    // The first row is selected after loading without any click.
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(m_prompt.records.isEmpty());

    // The row's name comes from the file name without its ending; the pattern below leaves the
    // last digit of the length open.
    import_to(4, source("a.wav", {1, 1, 44100, 16, 16, false}));
    QCOMPARE(list->currentRow(), 4);
    QVERIFY(
        QRegularExpression("^Song 005 -- a -- 0:0\\d$").match(list->item(4)->text()).hasMatch());
    // Copies of one QIcon share their cache key, so different keys mean that the filled and the
    // empty row were not given the same icon.
    QVERIFY(list->item(4)->icon().cacheKey() != list->item(3)->icon().cacheKey());
    const Ui_KestrovaQTClass& ui = m_pWindow->form();
    QVERIFY(ui.m_btnUpload->isEnabled() && ui.m_btnDelete->isEnabled() &&
            ui.m_btnDownload->isEnabled());

    // An empty slot has nothing to export or delete but can still take an import.
    select(3);
    QVERIFY(!ui.m_btnUpload->isEnabled() && !ui.m_btnDelete->isEnabled());
    QVERIFY(ui.m_btnDownload->isEnabled());
    QVERIFY(m_prompt.records.isEmpty());
}

void TestSongCommands::rk20_shows_no_list()
{
    start(kRk20);
    QCOMPARE(m_pWindow->form().m_lstSong->count(), 0);
    QVERIFY(m_prompt.records.isEmpty());
    // The slots are called directly, since click() does nothing on a disabled button and would not
    // reach the checks inside the commands.
    m_pWindow->OnUploadSong();
    m_pWindow->OnDownloadSong();
    m_pWindow->OnDeleteSong();
    QVERIFY(m_prompt.records.isEmpty());
}

// The rows cross mono and stereo sources with mono and stereo pedals, use the first and the last
// slot (0 and 29) of the 30-slot model, and mix plain with non-ASCII names.
void TestSongCommands::round_trip_data()
{
    QTest::addColumn<unsigned int>("model");
    QTest::addColumn<int>("slot");
    QTest::addColumn<SSource>("src");
    QTest::addColumn<QString>("name");

    // Neither 44100 nor 48000 Hz is the 46875 Hz that round_trip reckons with for the pedal, so no
    // row gets by without resampling.
    const SSource s16 = {1, 2, 44100, 16, 16, false};
    const SSource s24mono = {1, 1, 48000, 24, 18, false};
    const SSource f32 = {3, 2, 44100, 32, 18, false};
    const SSource s16mono = {1, 1, 48000, 16, 16, false};
    QTest::newRow("pulse, 16-bit 44.1k stereo, 16-byte fmt")
        << kPulseTrack << 2 << s16 << "stereo 16.wav";
    QTest::newRow("pulse, 24-bit 48k mono, 18-byte fmt")
        << kPulseTrack << 29 << s24mono << QString::fromUtf8("mono été.wav");
    QTest::newRow("pulse, float stereo")
        << kPulseTrack << 0 << f32 << QString::fromUtf8("浮点.wav");
    QTest::newRow("orbit one, 16-bit 44.1k stereo") << kOrbitOne << 0 << s16 << "one.wav";
    QTest::newRow("orbit one, 16-bit 48k mono")
        << kOrbitOne << 0 << s16mono << QString::fromUtf8("单声道.wav");
    QTest::newRow("orbit duo, 16-bit 44.1k stereo") << kOrbitDuo << 0 << s16 << "duo.wav";
    QTest::newRow("orbit duo, 24-bit 48k mono")
        << kOrbitDuo << 0 << s24mono << QString::fromUtf8("duo été.wav");
    QTest::newRow("orbit duo, float stereo, 16-byte fmt")
        << kOrbitDuo << 0 << SSource{3, 2, 44100, 32, 16, false} << QString::fromUtf8("立体声.wav");
}

// Sends a known sine through an import and an export and measures what comes back. Both
// conversions are lossy, so the samples are judged by length, amplitude and signal-to-noise ratio,
// not compared byte by byte.
void TestSongCommands::round_trip()
{
    QFETCH(unsigned int, model);
    QFETCH(int, slot);
    QFETCH(SSource, src);
    QFETCH(QString, name);

    start(model);
    const int modelChannels = int(get_model_info(model)->nand_config->channels);
    const double seconds = 0.25;
    const QString in = source(name, src, seconds);
    QVERIFY(!in.isEmpty());

    select(slot);
    m_prompt.answer_file(in);
    m_pWindow->form().m_btnDownload->click();
    // The slot is empty, so the file dialog comes first, with no overwrite question before it.
    QCOMPARE(m_prompt.texts(), QStringList({kCaption, "Successful !"}));
    QCOMPARE(m_prompt.records[0].kind, CScriptedPrompt::SRecord::OpenFile);
    QCOMPARE(m_prompt.records[0].filter, kImportFilter);
    QCOMPARE(CSettings::read("/Config/WavLoadDir"), m_strFiles + "/");
    QCOMPARE(m_pWindow->form().m_lstSong->currentRow(), slot);
    QVERIFY(m_lstProgress.contains(100));
    QCOMPARE(m_pWindow->work_state(), KestrovaQT::WS_IDLE);
    QVERIFY(m_pWindow->form().progressBar->isHidden());
    QCOMPARE(m_pPedal->program_violations(), 0ull);

    m_prompt.clear();
    // Drops the values of the import, so that the check of the bar below sees the export alone.
    m_lstProgress.clear();
    // Differs from the name of the source, which therefore cannot be mistaken for the export.
    const QString out = m_strFiles + "/" + QString::fromUtf8("导出 ") + name;
    m_prompt.answer_file(out);
    m_pWindow->form().m_btnUpload->click();
    QCOMPARE(m_prompt.texts(), QStringList({kExportCaption, "Successful !"}));
    QCOMPARE(m_prompt.records[0].kind, CScriptedPrompt::SRecord::SaveFile);
    // The bar moved while the song was read and shows 100 once it is read whole.
    QVERIFY2(m_lstProgress.size() > 1 && m_lstProgress.last() == 100 &&
                 m_lstProgress.indexOf(100) == m_lstProgress.size() - 1,
             qPrintable(QString::number(m_lstProgress.size())));
    QVERIFY(m_pWindow->form().progressBar->isHidden());

    const SExported e = parse_export(read_all(out));
    QVERIFY(e.ok);
    QCOMPARE(e.tag, quint16(1));
    // The channel count follows the pedal, not the source: a mono file exported from the stereo
    // model has two channels.
    QCOMPARE(int(e.channels), modelChannels);
    QCOMPARE(e.rate, 48000u);
    QCOMPARE(e.cbSize, quint16(18));
    // The import fits the song to whole pedal frames (64 mono samples, 62
    // stereo): within half a frame of its length, nothing cut.
    const double expected = seconds * 48000;
    // Half a pedal frame converted to 48000 Hz: 32 samples become 32.768 in mono, 31 become 31.744
    // in stereo. With half a sample more for rounding, a mono export of 0.25 s may hold 11967 to
    // 12033 samples.
    const double halfFrame = (modelChannels == 2 ? 31 : 32) * 48000.0 / 46875.0;
    QVERIFY2(std::fabs(e.samples[0].size() - expected) <= halfFrame + 0.5,
             qPrintable(QString::number(e.samples[0].size())));

    for (int c = 0; c < modelChannels; ++c)
    {
        // A mono source feeds both sides; a stereo one keeps its sides.
        // The loop keeps its whole cycles: the fitted length moves the pitch.
        const double hz =
            ((c == 1 && src.channels == 2) ? kRightHz : kLeftHz) * expected / e.samples[c].size();
        // Example for the pitch above: if 12000 samples come back as 12024, 440 Hz turns into
        // about 439.12 Hz. Fitting 440 Hz would drift by some 0.18 of a cycle over the fitted
        // stretch and miss the 50 dB by far.
        double amplitude = 0, snr = 0;
        fit_sine(e.samples[c], 48000, hz, amplitude, snr);
        // On a mono pedal this also pins down that a stereo source gives its left side. An average
        // of both sides would halve the amplitude to 0.25 and leave the 1000 Hz tone as noise.
        QVERIFY2(std::fabs(amplitude - kAmplitude) < 0.01, qPrintable(QString::number(amplitude)));
        // 50 dB means that the residual holds less than 1/100000 of the signal's power.
        QVERIFY2(snr > 50, qPrintable(QString("channel %1: %2 dB").arg(c).arg(snr)));
    }
}

void TestSongCommands::export_proposes_name_and_remembers_folder()
{
    start(kPulseTrack);
    import_to(2, source("a.wav", {1, 1, 48000, 16, 16, false}, 0.1));

    m_prompt.answer_file(m_strFiles + "/first.wav");
    m_pWindow->form().m_btnUpload->click();
    // Slot 2 proposes "Song 003", in the current folder as long as no export has set WavSaveDir.
    QCOMPARE(m_prompt.records[0].dir, QString("./Song 003"));
    QCOMPARE(m_prompt.records[0].title, kExportCaption);
    QCOMPARE(m_prompt.records[0].filter, kExportFilter);
    QCOMPARE(CSettings::read("/Config/WavSaveDir"), m_strFiles + "/");
    // A name without an ending gets ".wav"; one with an ending keeps it.
    m_prompt.clear();
    m_prompt.answer_file(m_strFiles + "/second");
    m_pWindow->form().m_btnUpload->click();
    // The folder of the last export is put in front of the same proposal, which is where the "/./"
    // comes from.
    QCOMPARE(m_prompt.records[0].dir, m_strFiles + "/./Song 003");
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
    m_prompt.answer_file(m_strFiles + "/third.WAVE");
    m_pWindow->form().m_btnUpload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    // The name's ending picks FLAC or AIFF.
    for (const QString& name : {QString("fourth.flac"), QString("fifth.aiff")})
    {
        m_prompt.clear();
        m_prompt.answer_file(m_strFiles + "/" + name);
        m_pWindow->form().m_btnUpload->click();
        QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
        // The first four bytes tell the formats apart, so a WAV file under another ending would
        // fail here.
        QCOMPARE(read_all(m_strFiles + "/" + name).left(4),
                 QByteArray(name.endsWith("flac") ? "fLaC" : "FORM"));
    }
    // Hidden files are listed too, so a leftover with a leading dot would show up. "second" has to
    // appear as "second.wav" and "third.WAVE" unchanged.
    QCOMPARE(QDir(m_strFiles).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList(
                 {"a.wav", "fifth.aiff", "first.wav", "fourth.flac", "second.wav", "third.WAVE"}));
}

void TestSongCommands::cancelled_dialogs_change_nothing()
{
    start(kPulseTrack);
    import_to(0, source("a.wav", {1, 1, 48000, 16, 16, false}, 0.1));
    // The import above stored its folder here. Emptying the entry lets the check below show that a
    // cancelled dialog stores none.
    CSettings::write("/Config/WavLoadDir", QString());
    const std::vector<unsigned char> before = info_block(0);
    // Reset after the import, so the counts at the end belong to the cancelled commands alone.
    m_pPedal->reset_counters();

    // No file answer is queued, which the scripted prompt treats as a cancelled dialog.
    m_pWindow->form().m_btnUpload->click(); // save dialog cancelled
    QCOMPARE(m_prompt.texts(), QStringList({kExportCaption}));
    QVERIFY(CSettings::read("/Config/WavSaveDir").isEmpty());

    m_prompt.clear();
    m_prompt.answer_yes(); // overwrite, then the open dialog is cancelled
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.records.size(), 2);
    QCOMPARE(m_prompt.records[1].kind, CScriptedPrompt::SRecord::OpenFile);
    QVERIFY(CSettings::read("/Config/WavLoadDir").isEmpty());

    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_WRITE), 0u);
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    QVERIFY(info_block(0) == before);
    QCOMPARE(QDir(m_strFiles).entryList(QDir::Files), QStringList({"a.wav"}));
    QCOMPARE(m_pWindow->work_state(), KestrovaQT::WS_IDLE);
}

void TestSongCommands::overwrite_question()
{
    start(kPulseTrack);
    const QString a = source("a.wav", {1, 1, 48000, 16, 16, false}, 0.1);
    const QString b = source("b.wav", {1, 1, 48000, 16, 16, false}, 0.3);

    // An empty slot asks nothing.
    select(1);
    m_prompt.answer_file(a);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts(), QStringList({kCaption, "Successful !"}));
    const QString row = m_pWindow->form().m_lstSong->item(1)->text();

    m_prompt.clear();
    m_prompt.answer_no();
    // Queued although it must not be used: the single record below proves that "no" ends the
    // command before the file dialog opens.
    m_prompt.answer_file(b);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, CScriptedPrompt::SRecord::Question);
    QCOMPARE(m_prompt.records[0].title, QString("Overwrite warning"));
    QCOMPARE(m_prompt.records[0].text,
             QString("'%1' already exist, continue to overwrite the song?").arg(row));
    QCOMPARE(m_pWindow->form().m_lstSong->item(1)->text(), row);

    m_prompt.clear();
    m_prompt.answer_yes();
    m_prompt.answer_file(b);
    m_pWindow->form().m_btnDownload->click();
    // mid(1) skips the overwrite question, whose text was checked above.
    QCOMPARE(m_prompt.texts().mid(1), QStringList({kCaption, "Successful !"}));
    QVERIFY(m_pWindow->form().m_lstSong->item(1)->text() != row);
    QCOMPARE(m_pWindow->form().m_lstSong->currentRow(), 1);
}

// A mode of 0 stands for "no file expected". New files start from 0666 less the umask: 022 gives
// 0644 and 077 gives 0600. The existing file is tried with 077 because a newly created one would
// then be 0600, so 0640 shows that the mode was carried over.
void TestSongCommands::export_replaces_file_only_when_whole_data()
{
    QTest::addColumn<bool>("existing"); // made 0640 before the export
    QTest::addColumn<bool>("readFault");
    QTest::addColumn<int>("mask"); // the user's umask during the export
    QTest::addColumn<int>("mode"); // of the file afterwards
    QTest::newRow("read fails, existing file") << true << true << 022 << 0640;
    QTest::newRow("read fails, new file") << false << true << 022 << 0;
    // A replaced file keeps its mode; a new one gets what the umask gives.
    QTest::newRow("read succeeds, existing file") << true << false << 077 << 0640;
    QTest::newRow("read succeeds, new file, umask 077") << false << false << 077 << 0600;
    QTest::newRow("read succeeds, new file, umask 022") << false << false << 022 << 0644;
}

void TestSongCommands::export_replaces_file_only_when_whole()
{
    QFETCH(bool, existing);
    QFETCH(bool, readFault);
    QFETCH(int, mask);
    QFETCH(int, mode);
    start(kOrbitOne);
    import_to(0, source("a.wav", {1, 1, 48000, 16, 16, false}, 0.5));

    const QString out = m_strFiles + QString::fromUtf8("/旧 old.wav");
    const QByteArray old("the user's earlier export");
    if (existing)
    {
        QVERIFY(write_file(out, old));
        // Sets the mode outright, since the one write_file leaves depends on the umask of whoever
        // runs the test.
        QCOMPARE(::chmod(QFile::encodeName(out).constData(), 0640), 0);
    }
    if (readFault)
        m_pPedal->inject_fault(CVirtualPedal::CMD_READ, 5, CVirtualPedal::FAULT_STATUS_1);
    m_lstProgress.clear();
    m_prompt.answer_file(out);
    // The umask belongs to the whole process. It is put back right after the click and before the
    // next check, because a failing check returns at once and would leave it changed for later
    // tests.
    const mode_t before = ::umask(mode_t(mask));
    m_pWindow->form().m_btnUpload->click();
    ::umask(before);
    if (mode != 0)
    {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(out).constData(), &st), 0);
        // The mask drops the file type bits and keeps the permissions.
        QCOMPARE(int(st.st_mode & 07777), mode);
    }
    // 100 % only for a song read whole.
    QCOMPARE(m_lstProgress.contains(100), !readFault);

    QCOMPARE(m_prompt.texts().last(), QString(readFault ? "Read data failed!" : "Successful !"));
    QCOMPARE(m_pWindow->work_state(), KestrovaQT::WS_IDLE);
    QVERIFY(m_pWindow->form().progressBar->isHidden());
    QStringList files = QDir(m_strFiles).entryList(QDir::Files);
    // Sorted by code point rather than by locale, so "a.wav" comes first on any system.
    files.sort();
    QStringList want{"a.wav"};
    if (existing || !readFault)
        want.append(QString::fromUtf8("旧 old.wav"));
    QCOMPARE(files, want); // no temporary file left behind
    // After a failed read, the earlier export must still be there byte for byte.
    if (readFault && existing)
        QCOMPARE(read_all(out), old);
    if (!readFault)
        QVERIFY(parse_export(read_all(out)).ok);
}

// Each row pairs a file with the reason the message must give. The slot limit in the last row
// works out as 160 * 64 * 4032 / 3 = 13762560 samples, which at 46875 Hz last 293.6 s, or 4 min 53
// s. At 1000 Hz and 8 bits the 300 s file stays at about 300 kB.
void TestSongCommands::refused_imports_leave_slot_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not audio") << QByteArray("Just some notes, not a song.\n")
                               << "it is not an audio file Kestrova can read (WAV, AIFF, FLAC, Ogg "
                                  "Vorbis or MP3)";
    QTest::newRow("empty file") << QByteArray() << "it is empty";
    QTest::newRow("no audio") << wav_bytes({1, 1, 44100, 16, 16, false}, 0) << "it holds no audio";
    // The tiny duration keeps the file to some 7200 frames; a full second at this rate would take
    // over 1.4 GB.
    QTest::newRow("rate of 721 MHz")
        << wav_bytes({1, 1, 721000000, 16, 16, false}, 0.00001)
        << "its sample rate of 721000000 Hz lies outside 1000 Hz to 768000 Hz";
    // One below the lowest rate accepted.
    QTest::newRow("rate below 1 kHz") << wav_bytes({1, 1, 999, 16, 16, false}, 1)
                                      << "its sample rate of 999 Hz lies outside 1000 Hz to "
                                         "768000 Hz";
    // PULSE TRACK: 160 blocks of 64 pages of 4032 bytes, 3 bytes a sample.
    QTest::newRow("longer than the slot")
        << wav_bytes({1, 1, 1000, 8, 16, false}, 300)
        << "it lasts 5 min 00 s, and a song slot of this pedal holds at most 4 min 53 s";
}

void TestSongCommands::refused_imports_leave_slot()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    start(kPulseTrack);
    // The slot holds a song beforehand, so a refusal that came too late would have something to
    // destroy.
    import_to(3, source("good.wav", {1, 1, 48000, 16, 16, false}, 0.1));
    const QString row = m_pWindow->form().m_lstSong->item(3)->text();
    const std::vector<unsigned char> before = info_block(3);
    const QString bad = m_strFiles + QString::fromUtf8("/bad 歌.wav");
    QVERIFY(write_file(bad, file));
    // arg() with both values fills the places in one pass, so a percent sign in the path could not
    // be taken for a placeholder.
    const QString message =
        QStringLiteral("The file '%1' cannot be imported: %2.").arg(bad, reason);
    m_pPedal->reset_counters();

    m_prompt.answer_yes();
    m_prompt.answer_file(bad);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), message);
    QCOMPARE(m_prompt.records.size(), 3); // question, dialog, the message
    // Neither a write nor an erase: the file has to be judged before the old song is touched, even
    // though overwriting was already confirmed.
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_WRITE), 0u);
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    QVERIFY(info_block(3) == before);
    QCOMPARE(m_pWindow->form().m_lstSong->item(3)->text(), row);
    QCOMPARE(m_pWindow->work_state(), KestrovaQT::WS_IDLE);
    QVERIFY(m_pWindow->form().progressBar->isHidden());
}

void TestSongCommands::write_failure_reported_as_write()
{
    start(kPulseTrack);
    const QString a = source("a.wav", {1, 1, 48000, 16, 16, false}, 0.1);
    select(0);
    // Set after start() and only for writes, so the loading of the list is not disturbed.
    m_pPedal->inject_fault(CVirtualPedal::CMD_WRITE, 1, CVirtualPedal::FAULT_STATUS_1);
    m_prompt.answer_file(a);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Write data failed!"));
    // The reload after the failed write shows the slot as the flash has it.
    QCOMPARE(m_pWindow->form().m_lstSong->item(0)->text(), empty_row(0));
    QCOMPARE(m_pWindow->form().m_lstSong->currentRow(), 0);

    // The same import again, now without a fault: the failed attempt must not leave the slot
    // unusable.
    m_prompt.clear();
    m_prompt.answer_file(a);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
}

void TestSongCommands::import_refused_after_incomplete_load()
{
    start(kPulseTrack);
    const QString a = source("a.wav", {1, 1, 48000, 16, 16, false}, 0.1);
    import_to(1, a);

    // The reload after the delete fails, so the slots after the failing one
    // are unknown and their blocks might look free.
    m_pPedal->inject_fault(CVirtualPedal::CMD_READ, 1, CVirtualPedal::FAULT_STATUS_1);
    // Confirms the delete. The fault above concerns reads, so it strikes in the reload that
    // follows.
    m_prompt.answer_yes();
    m_pWindow->form().m_btnDelete->click();
    QCOMPARE(m_prompt.texts().last(), QString("Read data failed!"));

    m_prompt.clear();
    m_pPedal->reset_counters();
    select(4);
    // Both answers are spare. The single record below shows that the import was refused before any
    // question or file dialog.
    m_prompt.answer_yes();
    m_prompt.answer_file(a);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.records.size(), 1);
    QVERIFY(m_prompt.records[0].text.startsWith(
        "Nothing was written: the song list could not be read"));
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_WRITE), 0u);
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    QCOMPARE(m_pWindow->work_state(), KestrovaQT::WS_IDLE);
}

void TestSongCommands::delete_song()
{
    start(kPulseTrack);
    import_to(1, source("a.wav", {1, 1, 48000, 16, 16, false}, 0.1));
    const QString row = m_pWindow->form().m_lstSong->item(1)->text();
    m_pPedal->reset_counters();

    m_prompt.answer_no();
    m_pWindow->form().m_btnDelete->click();
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].title, QString("Delete"));
    QCOMPARE(m_prompt.records[0].text, QString("Continue to delete song '%1' ?").arg(row));
    QCOMPARE(m_pPedal->commands(CVirtualPedal::CMD_ERASE), 0u);
    QCOMPARE(m_pWindow->form().m_lstSong->item(1)->text(), row);

    m_prompt.clear();
    m_prompt.answer_yes();
    m_lstProgress.clear();
    m_pWindow->form().m_btnDelete->click();
    QCOMPARE(m_prompt.records.size(), 1); // the question; a successful delete is silent
    QCOMPARE(m_pWindow->form().m_lstSong->item(1)->text(), empty_row(1));
    QCOMPARE(m_pWindow->form().m_lstSong->currentRow(), 1);
    QVERIFY(!m_pWindow->form().m_btnDelete->isEnabled());
    QVERIFY(!m_pWindow->form().m_btnUpload->isEnabled());
    // A delete does not move the progress bar.
    QVERIFY(m_lstProgress.isEmpty());

    // Pressed again with nothing to delete: nothing happens.
    m_prompt.clear();
    // Called directly because both buttons are disabled by now and a click would do nothing.
    m_pWindow->OnDeleteSong();
    m_pWindow->OnUploadSong();
    QVERIFY(m_prompt.records.isEmpty());
}

// The erase of a delete runs but its answer is lost: the window says the
// delete failed, and the list and the store follow the flash, so the next
// import into the slot lands where a reload finds it.
void TestSongCommands::delete_answer_lost()
{
    // Starts from the current defaults and shortens the wait for an erase alone, so the lost
    // answer costs little time. It is set before start() because it changes the defaults rather
    // than a running connection.
    CUSBConnect::STimeouts brief = CUSBConnect::default_timeouts();
    brief.erase = 400;
    CUSBConnect::set_default_timeouts(brief);
    start(kPulseTrack);
    const QString a = source("a.wav", {1, 1, 48000, 16, 16, false}, 0.1);
    import_to(1, a);

    m_prompt.clear();
    // Injected after the first import, whose own erases must not be hit.
    m_pPedal->inject_fault(CVirtualPedal::CMD_ERASE, 1, CVirtualPedal::FAULT_NO_ANSWER);
    m_prompt.answer_yes();
    m_pWindow->form().m_btnDelete->click();
    QCOMPARE(m_prompt.texts().size(), 2); // the question, then the failure
    QCOMPARE(m_prompt.texts().last(), QString("FLASH erase failed!"));
    QCOMPARE(m_pWindow->form().m_lstSong->item(1)->text(), empty_row(1));
    // Erased NAND flash reads 0xFF, so the erase did take place although the window reports a
    // failure.
    QCOMPARE(int(info_block(1)[0]), 0xFF);

    import_to(1, a);
    QVERIFY(m_pWindow->form().m_lstSong->item(1)->text() != empty_row(1));
    QCOMPARE(int(info_block(1)[0]), int('H')); // the directory is on page 0
    QCOMPARE(m_pWindow->work_state(), KestrovaQT::WS_IDLE);
}

// click() blocks this function until the import ends, so the window can be watched only by a timer
// that fires in the event loop the command keeps running. Work done on the window's own thread
// would leave the timer without a tick.
void TestSongCommands::conversion_leaves_the_window_live()
{
    // The file is read and converted on a worker thread: timers fire and
    // the bar moves before the first byte goes to the pedal.
    start(kPulseTrack);
    // 2880000 frames of 6 bytes, about 17 MB, so that the conversion lasts long enough for several
    // ticks.
    const QString in = source("long.wav", {1, 2, 96000, 24, 16, false}, 30);
    QVERIFY(!in.isEmpty());
    select(0);
    m_pPedal->reset_counters();
    int ticks = 0;
    QList<int> barBeforeWrite;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         // Counts only the time between the start of the import and the first
                         // erase, which is why the counters are reset above.
                         if (m_pWindow->work_state() == KestrovaQT::WS_DOWNLOAD_SONG &&
                             m_pPedal->commands(CVirtualPedal::CMD_ERASE) == 0)
                         {
                             ++ticks;
                             barBeforeWrite << m_pWindow->form().progressBar->value();
                         }
                     });
    timer.start(1);
    m_prompt.answer_file(in);
    m_pWindow->form().m_btnDownload->click();
    timer.stop();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    // Looks for two neighbouring values that differ: 0, 0, 7 passes, while a bar that stays at 0
    // reaches the end and fails.
    QVERIFY(std::adjacent_find(barBeforeWrite.begin(), barBeforeWrite.end(),
                               std::not_equal_to<int>()) != barBeforeWrite.end());
}

// Supplies main() with the application object that the widgets need. The .moc file is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestSongCommands)
#include "tst_song_commands.moc"
