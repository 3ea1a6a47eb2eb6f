// The import dialog and the slot list's waveforms against a virtual pedal,
// with the song library in this test's own data folder: the dialog draws
// the file and the shaped loop as the import shapes it, remembers what was
// set, imports exactly the bytes kestrova-cli writes with the same options
// (read back with the song tests' own NAND reader), and the list draws each
// known song's outline from the library. Leaves a screenshot of the list
// and of the dialog in the build folder.
#include "app/CImportDialog.h"
#include "app/CWaveformDelegate.h"
#include "app/CWaveformView.h"
#include "WindowBed.h"
#include "app/KestrovaQT.h"
#include "app/WaveformPaint.h"
#include "SongRig.h"
#include "audio/ShapingSettings.h"
#include "audio/tests/LoopFixture.h"
#include "device/ModelInfo.h"
#include "device/tests/LoadTolerance.h"
#include "library/CSongLibrary.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
const unsigned int kPulseTrack = 10002;
const quint32 kRate = 46875;

// A stereo 16-bit 48 kHz file: silence, a tone (left louder than right),
// silence; seconds of each. With beat > 0 the tone is struck every beat
// seconds and dies away, as a plucked string does.
QByteArray tone_wav(double lead, double tone, double tail, double hz, double beat = 0)
{
    const int a = int(lead * 48000), b = int(tone * 48000), c = int(tail * 48000);
    QByteArray data;
    for (int i = 0; i < a + b + c; ++i)
    {
        const double t = double(i - a) / 48000;
        const double envelope = beat > 0 ? 0.15 + 0.85 * std::exp(-std::fmod(t, beat) / 0.08) : 1.0;
        const double s =
            i >= a && i < a + b ? envelope * std::sin(2 * M_PI * hz * (i - a) / 48000) : 0.0;
        for (double level : {29000.0, 6000.0})
        {
            const qint16 v = qint16(level * s);
            data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
    }
    auto le32 = [](quint32 v)
    { return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24); };
    auto le16 = [](quint16 v) { return QByteArray(1, char(v)) + char(v >> 8); };
    const QByteArray fmt = le16(1) + le16(2) + le32(48000) + le32(192000) + le16(4) + le16(16);
    const QByteArray body =
        "WAVEfmt " + le32(16) + fmt + "data" + le32(quint32(data.size())) + data;
    return "RIFF" + le32(quint32(body.size())) + body;
}

// The options set in the dialog below, as kestrova-cli takes them.
SShapingOptions shaped_options()
{
    SShapingOptions o;
    o.trim = true;
    o.trim_db = -40;
    o.gain = SHAPING_GAIN_PEAK;
    o.gain_level = -1;
    o.fade_in_ms = 5;
    o.fade_out_ms = 5;
    o.seam_ms = 10;
    o.channels = SHAPING_CHANNELS_RIGHT;
    o.bpm = 120;
    o.bars = 1;
    o.beats = 4;
    return o;
}
const QStringList kCliOptions = {"--trim", "-40",    "--normalize", "-1",         "--fade",
                                 "5",      "--seam", "10",          "--channels", "right",
                                 "--bpm",  "120",    "--bars",      "1"};

SSongFormat pedal_format()
{
    const SNandFlashConfig& nand = *get_model_info(kPulseTrack)->nand_config;
    return {quint16(nand.channels), kRate, nand.frame_size};
}
} // namespace

class TestImportDialog : public CWindowBed
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules("kestrova.song.debug=false"); }
    void init();
    void cleanup();

    void dialog_draws_the_file_and_the_shaped_loop();
    void options_are_remembered_and_import_as_the_cli_does();
    void suggested_tempo_first_beat_and_stretch();
    void list_draws_known_songs_from_the_library();
    void songs_read_whole_get_their_outline();

private:
    QString write_wav(const QString& name, const QByteArray& bytes);
    void import_to(int row, const QString& path);
    bool has_outline(int row) const
    {
        return m_pWindow->form()
            .m_lstSong->item(row)
            ->data(CWaveformDelegate::kPeaksRole)
            .canConvert<SPeakSummary>();
    }
};

void TestImportDialog::init()
{
    set_up();
}

void TestImportDialog::cleanup()
{
    tear_down();
}

QString TestImportDialog::write_wav(const QString& name, const QByteArray& bytes)
{
    const QString path = m_pDir->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestImportDialog::import_to(int row, const QString& path)
{
    m_pWindow->form().m_lstSong->setCurrentRow(row);
    m_prompt.answer_yes(); // overwrite, if asked
    m_prompt.answer_file(path);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    m_prompt.clear();
}

void TestImportDialog::dialog_draws_the_file_and_the_shaped_loop()
{
    const QString path = write_wav("tone.wav", tone_wav(0.5, 1.0, 0.5, 441, 0.25));
    CImportDialog dialog(path, pedal_format(), 0);
    QCOMPARE(dialog.options(), SShapingOptions());
    QVERIFY(dialog.wait_until_drawn());

    // The file as it is: two seconds at the pedal's rate, the whole of it the loop.
    const quint64 total = 2 * kRate;
    QCOMPARE(dialog.source_view()->peaks().frames, total);
    QCOMPARE(dialog.source_view()->peaks().channels, 2u);
    QCOMPARE(dialog.source_view()->loop_start(), quint64(0));
    QCOMPARE(dialog.source_view()->loop_end(), total);
    QCOMPARE(dialog.status_text(), QString("No shaping: the file goes in as it is, 2.000 s."));
    QCOMPARE(dialog.tempo_text(),
             QString("A loop of this length is 480.00 BPM in 4 bar(s) of 4 beats."));

    // Shaped: the marks and the loop are those of the import's own shaping.
    dialog.set_options(shaped_options());
    QVERIFY(dialog.wait_until_drawn());
    CWave wave;
    QString error;
    SShapingReport report;
    const SShapingOptions options = shaped_options();
    QVERIFY2(CSongConvert::import_file(path, pedal_format(), 0, wave, error, {}, &options, &report),
             qPrintable(error));
    QVERIFY(report.trimmed_start > kRate * 49 / 100 && report.trimmed_start <= kRate / 2 + 2);
    QCOMPARE(dialog.source_view()->loop_start(), report.trimmed_start);
    // The bar is longer than what the trim left: the loop takes all of it.
    QVERIFY(report.frames > total - report.trimmed_start - report.trimmed_end);
    QCOMPARE(dialog.source_view()->loop_end(), total - report.trimmed_end);
    QCOMPARE(dialog.shaped_view()->peaks().frames, report.frames);
    QCOMPARE(dialog.shaped_view()->peaks().channels, 1u); // the right channel alone
    QCOMPARE(dialog.status_text(),
             "Shaped: " + CSongShaper::describe(options, report, kRate) + ".");

    // Every control can be named by a screen reader.
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<CWaveformView*>(w))
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));

    // Play and Space ask for the shaped preview; the cursor follows the loop.
    QStringList asked;
    connect(&dialog, &CImportDialog::preview_requested, this,
            [&](const QString& file, const SShapingOptions& o)
            {
                QCOMPARE(o, options);
                asked << file;
            });
    dialog.findChild<QPushButton*>("m_btnPlay")->click();
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Space);
    QCOMPARE(asked, QStringList({path, path}));
    // A focused check box keeps Space: it is ticked, nothing plays.
    auto* tempo = dialog.findChild<QCheckBox*>("m_chkTempo");
    tempo->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Space);
    QTRY_VERIFY(!tempo->isChecked());
    QCOMPARE(asked.size(), 2);
    tempo->setChecked(true);
    QVERIFY(dialog.wait_until_drawn());
    dialog.set_play_position(qint64(report.frames) + 5);
    QCOMPARE(dialog.shaped_view()->cursor(), qint64(5));

    // The picture for the README, the cursor a quarter into the loop.
    dialog.set_play_position(qint64(report.frames / 4));
    dialog.resize(640, dialog.sizeHint().height());
    const QString folder = QStringLiteral(KESTROVA_BUILD_DIR "/screenshots");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(dialog.grab().save(folder + "/import_dialog.png"));

    dialog.set_play_position(-1);
    QCOMPARE(dialog.shaped_view()->cursor(), qint64(-1));
    dialog.reject();
}

void TestImportDialog::options_are_remembered_and_import_as_the_cli_does()
{
    const QString path = write_wav("tone.wav", tone_wav(0.5, 1.0, 0.5, 441));
    start_window();

    // First import: all off, then set as the user would.
    m_prompt.answer_file(path);
    m_prompt.answer_dialog(
        [](QObject* object)
        {
            auto* d = qobject_cast<CImportDialog*>(object);
            if (d == nullptr || d->options() != SShapingOptions())
                return false;
            d->findChild<QCheckBox*>("m_chkTrim")->setChecked(true);
            d->findChild<QDoubleSpinBox*>("m_spinTrim")->setValue(-40);
            auto* gain = d->findChild<QComboBox*>("m_comGain");
            gain->setCurrentIndex(gain->findData(int(SHAPING_GAIN_PEAK)));
            d->findChild<QDoubleSpinBox*>("m_spinGain")->setValue(-1);
            d->findChild<QSpinBox*>("m_spinFadeIn")->setValue(5);
            d->findChild<QSpinBox*>("m_spinFadeOut")->setValue(5);
            d->findChild<QSpinBox*>("m_spinSeam")->setValue(10);
            auto* channels = d->findChild<QComboBox*>("m_comChannels");
            channels->setCurrentIndex(channels->findData(int(SHAPING_CHANNELS_RIGHT)));
            d->findChild<QCheckBox*>("m_chkTempo")->setChecked(true);
            d->findChild<QDoubleSpinBox*>("m_spinBpm")->setValue(120);
            d->findChild<QSpinBox*>("m_spinBars")->setValue(1);
            d->findChild<QSpinBox*>("m_spinBeats")->setValue(4);
            return d->wait_until_drawn() && d->options() == shaped_options();
        });
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(m_prompt.dialogs, QStringList({"Import tone.wav"}));
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    QCOMPARE(read_shaping_settings(), shaped_options());

    // The next import starts from them; a cancelled dialog imports nothing.
    m_prompt.clear();
    m_prompt.answer_file(path);
    SShapingOptions offered;
    m_prompt.answer_dialog(
        [&](QObject* object)
        {
            offered = qobject_cast<CImportDialog*>(object)->options();
            return false;
        });
    m_pWindow->form().m_lstSong->setCurrentRow(1);
    m_pWindow->form().m_btnDownload->click();
    QCOMPARE(offered, shaped_options());
    QCOMPARE(m_prompt.records.size(), 1); // the file dialog, no message
    QCOMPARE(m_pWindow->form().m_lstSong->item(1)->text(), QString("Song 002 -- (Empty)"));

    // kestrova-cli, given the same options, writes the same bytes.
    const QString flash = m_pDir->filePath("cli.flash");
    QProcess cli;
    cli.setWorkingDirectory(m_pDir->path());
    cli.start(CLI_PATH, QStringList{"--virtual-pedal", flash, "--yes", "import"} + kCliOptions +
                            QStringList{path, "1"});
    QVERIFY(cli.waitForFinished(120000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    CVirtualPedal other(SVirtualPedalConfig::for_model(kPulseTrack));
    QVERIFY(other.load_flash(QFile::encodeName(flash).toStdString()));
    const SModelInfo& model = *get_model_info(kPulseTrack);
    const SNandSlot ours = decode_slot(*m_pPedal, model, 0);
    const SNandSlot theirs = decode_slot(other, model, 0);
    QVERIFY(ours.error.isEmpty() && theirs.error.isEmpty());
    // One bar at 120 BPM: 93750 frames, stored as 1465 store frames of 64.
    QCOMPARE(ours.length, 93760u * 3);
    QCOMPARE(theirs.length, ours.length);
    QVERIFY(read_nand_song(*m_pPedal, *model.nand_config, ours) ==
            read_nand_song(other, *model.nand_config, theirs));
}

void TestImportDialog::suggested_tempo_first_beat_and_stretch()
{
    // Four bars of drums at 117 BPM after half a second of silence.
    const QString path = write_wav(
        "drums.wav",
        fixture::loop_wav(fixture::loop_samples(fixture::LOOP_DRUMS, 117, 4, 0.5, 48000), 48000));
    start_window();
    m_prompt.answer_file(path);
    STempoEstimate heard;
    QString suggestion;
    SShapingOptions chosen;
    m_prompt.answer_dialog(
        [&](QObject* object)
        {
            auto* d = qobject_cast<CImportDialog*>(object);
            if (d == nullptr || !d->wait_until_drawn())
                return false;
            heard = d->suggestion();
            suggestion = d->suggestion_text();
            d->findChild<QCheckBox*>("m_chkFirstBeat")->setChecked(true);
            d->findChild<QPushButton*>("m_btnUseSuggestion")->click();
            auto* fit = d->findChild<QComboBox*>("m_comFit");
            fit->setCurrentIndex(fit->findData(int(SHAPING_FIT_STRETCH)));
            d->findChild<QDoubleSpinBox*>("m_spinBpm")->setValue(120);
            d->findChild<QPushButton*>("m_btnHelp")->click();
            chosen = d->options();
            return d->wait_until_drawn() && d->status_text().contains("stretched to");
        });
    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_pWindow->form().m_btnDownload->click();
    QVERIFY2(std::fabs(heard.bpm - 117) <= 0.5, qPrintable(QString::number(heard.bpm)));
    QVERIFY(!heard.declared);
    QCOMPARE(suggestion, QString("Heard: %1 BPM, 4 bar(s) of 4 beats; first beat at %2 s.")
                             .arg(heard.bpm, 0, 'f', 2)
                             .arg(heard.first_beat_s, 0, 'f', 3));
    QVERIFY(std::fabs(heard.first_beat_s - 0.5) < 0.005);
    SShapingOptions want;
    want.bpm = 120;
    want.bars = 4;
    want.fit = SHAPING_FIT_STRETCH;
    want.start_ms = heard.first_beat_s * 1000;
    QCOMPARE(chosen, want);
    // Help, then the import: four bars at 120 BPM, 5859 store frames of 64,
    // listed with the tempo the library now keeps.
    QVERIFY(m_prompt.texts().contains(CImportDialog::help_text()));
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    QCOMPARE(m_pWindow->form().m_lstSong->item(0)->text(),
             QString("Song 001 -- drums -- 0:08 -- %1 BPM").arg(120.0 * 375000 / 374976));
    // The fit mode is remembered; the start is the file's own.
    want.start_ms = 0;
    QCOMPARE(read_shaping_settings(), want);
}

void TestImportDialog::list_draws_known_songs_from_the_library()
{
    start_window();
    QListWidget* list = m_pWindow->form().m_lstSong;
    QVERIFY(qobject_cast<CWaveformDelegate*>(list->itemDelegate()));
    const double seconds[] = {1.0, 2.0, 1.5, 0.8, 2.5, 1.2};
    const int rows[] = {0, 1, 2, 4, 5, 8};
    for (int k = 0; k < 6; ++k)
        import_to(rows[k], write_wav(QString("Riff %1.wav").arg(k + 1),
                                     tone_wav(0.1 * k, seconds[k], 0.2, 110.0 * (k + 1),
                                              0.125 * (1 + k % 3))));

    // A new start: the outlines come from the library, not from the songs.
    start_window();
    list = m_pWindow->form().m_lstSong;
    for (int r = 0; r < 30; ++r)
    {
        const QVariant peaks = list->item(r)->data(CWaveformDelegate::kPeaksRole);
        const int k = int(std::find(std::begin(rows), std::end(rows), r) - std::begin(rows));
        QCOMPARE(peaks.isValid(), k < 6);
        if (k < 6)
        {
            const SPeakSummary s = peaks.value<SPeakSummary>();
            QCOMPARE(s.channels, 1u);
            QCOMPARE(s.buckets, PeakSummary::kBuckets);
            QVERIFY(std::abs(double(s.frames) - (0.1 * k + seconds[k] + 0.2) * kRate) < 64);
        }
    }
    QVERIFY(list->item(0)->text().startsWith("Song 001 -- Riff 1 -- 0:01"));

    // The picture for the README, with a song selected.
    list->setCurrentRow(2);
    m_pWindow->resize(m_pWindow->sizeHint().expandedTo(m_pWindow->size()));
    const QString folder = QStringLiteral(KESTROVA_BUILD_DIR "/screenshots");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(m_pWindow->grab().save(folder + "/waveforms.png"));
}

// An export, a back-up and an import of several files each leave the
// library an outline of the songs they handle.
void TestImportDialog::songs_read_whole_get_their_outline()
{
    start_window();
    import_to(0, write_wav("a.wav", tone_wav(0, 1.0, 0, 220, 0.25)));
    import_to(1, write_wav("b.wav", tone_wav(0, 1.5, 0, 330, 0.5)));
    // A library that never saw them: no outlines, nothing read to draw one.
    m_pWindow.reset();
    QDir(QFileInfo(CSongLibrary::default_path()).absolutePath()).removeRecursively();
    start_window();
    QVERIFY(!has_outline(0) && !has_outline(1));

    m_pWindow->form().m_lstSong->setCurrentRow(0);
    m_prompt.answer_file(m_pDir->filePath("out.wav"));
    m_pWindow->form().m_btnUpload->click();
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));
    QVERIFY(m_pWindow->export_all_songs(m_pDir->filePath("backup")));
    m_pWindow->import_files({write_wav("c.wav", tone_wav(0, 0.5, 0, 440))}, 3);
    QCOMPARE(m_prompt.texts().last(), QString("Successful !"));

    start_window();
    for (int row : {0, 1, 3})
        QVERIFY2(has_outline(row), qPrintable(QString::number(row)));
    QVERIFY(!has_outline(2));
}

QTEST_MAIN(TestImportDialog)
#include "tst_import_dialog.moc"
