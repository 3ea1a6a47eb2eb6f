/*
 * Shows an audio file and a preview of the loop that shaping would make of it, before the import
 * goes ahead. A worker thread reads the file once into m_pSource; each change of an option then
 * shapes a copy of those frames in another worker, whose result returns to the GUI thread as a
 * queued call. One worker runs at a time: m_bBusy marks it, and m_bPending notes a change made
 * meanwhile. m_bStarted holds shaping back until the dialog is shown and while several controls
 * are set together. The widgets are touched only on the GUI thread.
 */
#include "app/CImportDialog.h"

#include "app/CWaveformView.h"
#include "audio/CAudioReader.h"
#include "audio/CWave.h"
#include "audio/ShapingSettings.h"
#include "util/CPrompt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace
{
// Finer than the list's: the dialog's waveforms are wide.
constexpr int kDialogBuckets = 2048;

// Gives seconds with three decimals: 66150 frames at 44100 are "1.500". A rate of 0 gives "0.000"
// instead of a division by zero.
QString seconds_text(quint64 frames, quint32 rate)
{
    return QString::number(rate ? double(frames) / rate : 0.0, 'f', 3);
}
} // namespace

// Only builds the controls and fills in the stored options; the file is not read until start(). A
// maxBytes of 0 means that no slot limit is checked.
CImportDialog::CImportDialog(const QString& path, const SSongFormat& format, quint64 maxBytes,
                             QWidget* parent)
    : QDialog(parent), m_strPath(path), m_format(format), m_uMaxBytes(maxBytes)
{
    setObjectName(QStringLiteral("CImportDialog"));
    setWindowTitle(tr("Import %1").arg(QFileInfo(path).fileName()));
    build();
    // Needs the widgets, so it comes after build(). accept() stores the options that are read
    // here.
    set_options(read_shaping_settings());
}

// Waits for a running worker, which may take as long as the reading or shaping still does. The
// worker uses this object to post its result, and destroying a std::thread that is still joinable
// would end the program.
CImportDialog::~CImportDialog()
{
    join_worker();
}

// Creates the controls first and connects their change signals last, so the starting values set
// here do not call OnOptionsChanged while later widgets are still missing.
void CImportDialog::build()
{
    auto* layout = new QVBoxLayout(this);
    auto* fileLabel = new QLabel(tr("The file, with the loop's start and end:"), this);
    layout->addWidget(fileLabel);
    m_viewSource = new CWaveformView(this);
    m_viewSource->setObjectName(QStringLiteral("m_viewSource"));
    m_viewSource->setAccessibleName(tr("Waveform of the file"));
    m_viewSource->set_peaks(SPeakSummary(), tr("Reading the file\u2026"));
    layout->addWidget(m_viewSource);
    auto* shapedLabel = new QLabel(tr("The loop after shaping:"), this);
    layout->addWidget(shapedLabel);
    m_viewShaped = new CWaveformView(this);
    m_viewShaped->setObjectName(QStringLiteral("m_viewShaped"));
    m_viewShaped->setAccessibleName(tr("Waveform of the shaped loop"));
    m_viewShaped->set_peaks(SPeakSummary(), tr("Reading the file\u2026"));
    layout->addWidget(m_viewShaped);
    m_labelStatus = new QLabel(this);
    m_labelStatus->setObjectName(QStringLiteral("m_labelStatus"));
    m_labelStatus->setWordWrap(true);
    layout->addWidget(m_labelStatus);

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    int row = 0;
    // Makes a box for whole milliseconds. Its lowest value, 0, is shown as "Off", so no separate
    // check box is needed to switch a fade or the seam off.
    const auto ms_box = [this](const char* name, int most, const QString& accessible)
    {
        auto* box = new QSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, most);
        box->setSuffix(tr(" ms"));
        box->setSpecialValueText(tr("Off"));
        box->setAccessibleName(accessible);
        return box;
    };
    // The buddy makes the letter marked with & in the label move the focus to the control beside
    // it.
    const auto label_for = [this](const QString& text, QWidget* buddy)
    {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        return label;
    };

    m_chkTrim = new QCheckBox(tr("&Trim silence below"), this);
    m_chkTrim->setObjectName(QStringLiteral("m_chkTrim"));
    m_chkTrim->setAccessibleName(tr("Trim silence at the start and end"));
    m_spinTrim = new QDoubleSpinBox(this);
    m_spinTrim->setObjectName(QStringLiteral("m_spinTrim"));
    m_spinTrim->setRange(SShapingOptions::kMinTrimDb, SShapingOptions::kMaxTrimDb);
    m_spinTrim->setDecimals(1);
    m_spinTrim->setSuffix(tr(" dBFS"));
    m_spinTrim->setAccessibleName(tr("Silence threshold in dBFS"));
    grid->addWidget(m_chkTrim, row, 0);
    // row goes up with the second widget of a pair, so that both land on the same grid row.
    grid->addWidget(m_spinTrim, row++, 1);

    m_comGain = new QComboBox(this);
    m_comGain->setObjectName(QStringLiteral("m_comGain"));
    // Each entry carries its enum value as data. options() and set_options() go by that value, so
    // entries can be reordered or translated freely; only the first one has a special part, as the
    // fallback for an unknown value.
    m_comGain->addItem(tr("Level as it is"), int(SHAPING_GAIN_NONE));
    m_comGain->addItem(tr("Normalise the peak to"), int(SHAPING_GAIN_PEAK));
    m_comGain->addItem(tr("Match the loudness to"), int(SHAPING_GAIN_LOUDNESS));
    m_comGain->setAccessibleName(tr("Level"));
    m_spinGain = new QDoubleSpinBox(this);
    m_spinGain->setObjectName(QStringLiteral("m_spinGain"));
    // One box serves both the peak and the loudness target, so both share this range;
    // update_enabled() switches the unit.
    m_spinGain->setRange(SShapingOptions::kMinPeakDb, SShapingOptions::kMaxPeakDb);
    m_spinGain->setDecimals(1);
    m_spinGain->setAccessibleName(tr("Target level"));
    grid->addWidget(m_comGain, row, 0);
    grid->addWidget(m_spinGain, row++, 1);

    m_spinFadeIn = ms_box("m_spinFadeIn", int(SShapingOptions::kMaxFadeMs), tr("Fade in, ms"));
    grid->addWidget(label_for(tr("Fade &in"), m_spinFadeIn), row, 0);
    grid->addWidget(m_spinFadeIn, row++, 1);
    m_spinFadeOut = ms_box("m_spinFadeOut", int(SShapingOptions::kMaxFadeMs), tr("Fade out, ms"));
    grid->addWidget(label_for(tr("Fade &out"), m_spinFadeOut), row, 0);
    grid->addWidget(m_spinFadeOut, row++, 1);
    m_spinSeam = ms_box("m_spinSeam", int(SShapingOptions::kMaxSeamMs),
                        tr("Crossfade at the loop's seam, ms"));
    grid->addWidget(label_for(tr("Crossfade the &seam"), m_spinSeam), row, 0);
    grid->addWidget(m_spinSeam, row++, 1);

    m_comChannels = new QComboBox(this);
    m_comChannels->setObjectName(QStringLiteral("m_comChannels"));
    m_comChannels->addItem(tr("Both"), int(SHAPING_CHANNELS_BOTH));
    m_comChannels->addItem(tr("Left"), int(SHAPING_CHANNELS_LEFT));
    m_comChannels->addItem(tr("Right"), int(SHAPING_CHANNELS_RIGHT));
    m_comChannels->addItem(tr("Sum of left and right"), int(SHAPING_CHANNELS_SUM));
    m_comChannels->setAccessibleName(tr("Channels"));
    grid->addWidget(label_for(tr("&Channels"), m_comChannels), row, 0);
    grid->addWidget(m_comChannels, row++, 1);

    m_chkTempo = new QCheckBox(tr("Fit to t&empo"), this);
    m_chkTempo->setObjectName(QStringLiteral("m_chkTempo"));
    m_chkTempo->setAccessibleName(tr("Fit the loop to a tempo"));
    m_spinBpm = new QDoubleSpinBox(this);
    m_spinBpm->setObjectName(QStringLiteral("m_spinBpm"));
    m_spinBpm->setRange(SShapingOptions::kMinBpm, SShapingOptions::kMaxBpm);
    m_spinBpm->setDecimals(2);
    // These starting values matter when the stored options have no tempo, because set_options()
    // then leaves the tempo boxes alone.
    m_spinBpm->setValue(120);
    m_spinBpm->setSuffix(tr(" BPM"));
    m_spinBpm->setAccessibleName(tr("Tempo in beats per minute"));
    m_spinBars = new QSpinBox(this);
    m_spinBars->setObjectName(QStringLiteral("m_spinBars"));
    m_spinBars->setRange(1, SShapingOptions::kMaxBars);
    m_spinBars->setValue(4);
    m_spinBars->setSuffix(tr(" bar(s)"));
    m_spinBars->setAccessibleName(tr("Bars in the loop"));
    m_spinBeats = new QSpinBox(this);
    m_spinBeats->setObjectName(QStringLiteral("m_spinBeats"));
    m_spinBeats->setRange(1, SShapingOptions::kMaxBeats);
    m_spinBeats->setValue(4);
    m_spinBeats->setSuffix(tr(" beats a bar"));
    m_spinBeats->setAccessibleName(tr("Beats in a bar"));
    m_comFit = new QComboBox(this);
    m_comFit->setObjectName(QStringLiteral("m_comFit"));
    m_comFit->addItem(tr("Cut or pad"), int(SHAPING_FIT_CUT));
    m_comFit->addItem(tr("Stretch, keeping the pitch"), int(SHAPING_FIT_STRETCH));
    m_comFit->setAccessibleName(tr("How the loop is fitted to the tempo"));
    auto* tempoRow = new QHBoxLayout;
    tempoRow->addWidget(m_spinBpm);
    tempoRow->addWidget(m_spinBars);
    tempoRow->addWidget(m_spinBeats);
    tempoRow->addWidget(m_comFit);
    grid->addWidget(m_chkTempo, row, 0);
    grid->addLayout(tempoRow, row++, 1);
    m_labelTempo = new QLabel(this);
    m_labelTempo->setObjectName(QStringLiteral("m_labelTempo"));
    grid->addWidget(m_labelTempo, row++, 0, 1, 2);
    m_labelSuggestion = new QLabel(tr("Finding the file's tempo\u2026"), this);
    m_labelSuggestion->setObjectName(QStringLiteral("m_labelSuggestion"));
    m_btnUseSuggestion = new QPushButton(tr("&Use this tempo"), this);
    m_btnUseSuggestion->setObjectName(QStringLiteral("m_btnUseSuggestion"));
    m_btnUseSuggestion->setAccessibleName(tr("Fit the loop to the file's tempo"));
    // Stays off, like the first beat box below, until take_source() knows whether a tempo was
    // found.
    m_btnUseSuggestion->setEnabled(false);
    m_chkFirstBeat = new QCheckBox(tr("Start on the first &beat"), this);
    m_chkFirstBeat->setObjectName(QStringLiteral("m_chkFirstBeat"));
    m_chkFirstBeat->setAccessibleName(tr("Start the loop on the file's first beat"));
    m_chkFirstBeat->setEnabled(false);
    auto* suggestionRow = new QHBoxLayout;
    suggestionRow->addWidget(m_labelSuggestion, 1);
    suggestionRow->addWidget(m_btnUseSuggestion);
    suggestionRow->addWidget(m_chkFirstBeat);
    grid->addLayout(suggestionRow, row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(this);
    // The action role keeps the dialog open on a click, whereas the accept and cancel buttons end
    // in accept() and reject().
    m_btnPlay = buttons->addButton(tr("&Play"), QDialogButtonBox::ActionRole);
    m_btnPlay->setObjectName(QStringLiteral("m_btnPlay"));
    m_btnPlay->setToolTip(tr("Play the shaped loop (Space)"));
    m_btnPlay->setAccessibleName(tr("Play the shaped loop"));
    m_btnImport = buttons->addButton(tr("&Import"), QDialogButtonBox::AcceptRole);
    m_btnImport->setObjectName(QStringLiteral("m_btnImport"));
    m_btnImport->setAccessibleName(tr("Import into the slot"));
    m_btnImport->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(tr("Cancel the import"));
    QPushButton* help = buttons->addButton(tr("&Help"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("m_btnHelp"));
    help->setAccessibleName(tr("How the tempo is found and what each fit does"));
    connect(help, &QPushButton::clicked, this, &CImportDialog::OnHelp);
    connect(m_btnUseSuggestion, &QPushButton::clicked, this, &CImportDialog::OnUseSuggestion);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CImportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CImportDialog::reject);
    connect(m_btnPlay, &QPushButton::clicked, this, &CImportDialog::OnPlay);
    // The shortcut takes Space before the focused widget sees it, so the handler has to pass it on
    // to a button itself.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this,
            [this]
            {
                // A focused check box or button keeps Space for itself, as
                // the keyboard expects; everywhere else Space plays.
                auto* button = qobject_cast<QAbstractButton*>(focusWidget());
                // The play button is left out because OnPlay() below does its work directly.
                if (button != nullptr && button != m_btnPlay)
                    button->animateClick();
                else
                    OnPlay();
            });

    // One handler serves the different signals; the lambda drops their arguments, since options()
    // reads the controls anew anyway.
    const auto changed = [this] { OnOptionsChanged(); };
    connect(m_chkTrim, &QCheckBox::toggled, this, changed);
    connect(m_chkTempo, &QCheckBox::toggled, this, changed);
    connect(m_chkFirstBeat, &QCheckBox::toggled, this, changed);
    for (QDoubleSpinBox* box : {m_spinTrim, m_spinGain, m_spinBpm})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, changed);
    for (QSpinBox* box : {m_spinFadeIn, m_spinFadeOut, m_spinSeam, m_spinBars, m_spinBeats})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, changed);
    for (QComboBox* box : {m_comGain, m_comChannels, m_comFit})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
}

// Collects the controls into one set of options. The tempo fields keep their defaults while the
// tempo box is off, and set_options() reads a bpm above 0 as that box being on. Must run on the
// GUI thread, so shape_again() calls it before starting the worker.
SShapingOptions CImportDialog::options() const
{
    SShapingOptions o;
    o.trim = m_chkTrim->isChecked();
    o.trim_db = m_spinTrim->value();
    o.gain = EShapingGain(m_comGain->currentData().toInt());
    // Without a gain the level is fixed at 0, so a leftover number in the disabled box does not
    // get into the options.
    o.gain_level = o.gain == SHAPING_GAIN_NONE ? 0.0 : m_spinGain->value();
    o.fade_in_ms = m_spinFadeIn->value();
    o.fade_out_ms = m_spinFadeOut->value();
    o.seam_ms = m_spinSeam->value();
    o.channels = EShapingChannels(m_comChannels->currentData().toInt());
    if (m_chkTempo->isChecked())
    {
        o.bpm = m_spinBpm->value();
        o.bars = m_spinBars->value();
        o.beats = m_spinBeats->value();
        o.fit = EShapingFit(m_comFit->currentData().toInt());
    }
    // The start is in milliseconds, the estimate in seconds: a first beat at 0.25 s gives 250. A
    // first beat at 0 needs no offset.
    if (m_chkFirstBeat->isChecked() && m_sSuggestion.first_beat_s > 0)
        o.start_ms = m_sSuggestion.first_beat_s * 1000.0;
    return o;
}

void CImportDialog::set_options(const SShapingOptions& o)
{
    // One shaping run for the lot, not one per control.
    const bool wasStarted = m_bStarted;
    // The setters below emit change signals. With m_bStarted off, OnOptionsChanged() still updates
    // the controls but starts no shaping.
    m_bStarted = false;
    m_chkTrim->setChecked(o.trim);
    m_spinTrim->setValue(o.trim_db);
    // findData gives -1 for a value that is not in the list; the first entry is taken then, so the
    // box is not left without a choice.
    m_comGain->setCurrentIndex(std::max(0, m_comGain->findData(int(o.gain))));
    if (o.gain != SHAPING_GAIN_NONE)
        m_spinGain->setValue(o.gain_level);
    // The boxes hold whole milliseconds, so the value is rounded and not cut: 12.6 becomes 13,
    // 12.4 becomes 12.
    m_spinFadeIn->setValue(int(o.fade_in_ms + 0.5));
    m_spinFadeOut->setValue(int(o.fade_out_ms + 0.5));
    m_spinSeam->setValue(int(o.seam_ms + 0.5));
    m_comChannels->setCurrentIndex(std::max(0, m_comChannels->findData(int(o.channels))));
    m_chkTempo->setChecked(o.bpm > 0);
    if (o.bpm > 0)
    {
        m_spinBpm->setValue(o.bpm);
        m_spinBars->setValue(o.bars);
        m_spinBeats->setValue(o.beats);
        m_comFit->setCurrentIndex(std::max(0, m_comFit->findData(int(o.fit))));
    }
    // Must be restored before the call below, or the new options would not be shaped.
    m_bStarted = wasStarted;
    OnOptionsChanged();
}

// Brings the enabled states and the unit of the level box in line with the choices. It starts no
// shaping, so it can run before the file is read.
void CImportDialog::update_enabled()
{
    m_spinTrim->setEnabled(m_chkTrim->isChecked());
    const EShapingGain gain = EShapingGain(m_comGain->currentData().toInt());
    m_spinGain->setEnabled(gain != SHAPING_GAIN_NONE);
    m_spinGain->setSuffix(gain == SHAPING_GAIN_LOUDNESS ? tr(" LUFS") : tr(" dBFS"));
    m_spinBpm->setEnabled(m_chkTempo->isChecked());
    m_comFit->setEnabled(m_chkTempo->isChecked());
    // The bars also name the loop's own tempo, fitted or not.
    m_spinBeats->setEnabled(true);
    // A mono pedal keeps one channel whatever is chosen, but which one is a choice.
    m_comChannels->setEnabled(true);
}

// Reached from each connected control and from the functions that set several at once. The
// suggestion is written again too, because its number of bars depends on the beats box and the
// first beat box.
void CImportDialog::OnOptionsChanged()
{
    update_enabled();
    if (m_pSource)
        m_labelSuggestion->setText(suggestion_text());
    // What is on screen no longer matches the options, so wait_until_drawn() must not take it for
    // finished.
    m_bDrawn = false;
    if (m_bStarted)
        shape_again();
}

void CImportDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Space plays from the start; Enter still imports (the default button).
    m_btnPlay->setFocus(Qt::OtherFocusReason);
    // Does nothing when the dialog is shown again, so the file is read once.
    start();
}

// Starts the reading. It is called both when the dialog is shown and by wait_until_drawn(),
// whichever comes first.
void CImportDialog::start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_bBusy = true;
    // Path and rate are copied here so that the worker does not read members while the GUI thread
    // may use them.
    const QString path = m_strPath;
    const quint32 rate = m_format.sample_rate;
    m_worker = std::thread(
        [this, path, rate]
        {
            std::shared_ptr<SSource> source = read_source(path, rate);
            // Queued: runs on the GUI thread, and is dropped if the
            // dialog is gone (its destructor joins this thread first).
            QMetaObject::invokeMethod(
                this, [this, source] { take_source(source); }, Qt::QueuedConnection);
        });
}

// Blocks the caller until the worker has ended. In take_source() and take_shaped() that is short,
// as posting the result is the last thing a worker does.
void CImportDialog::join_worker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// Runs in the worker and uses only its arguments, no widgets or members. It returns a source in
// each case; when the file cannot be used, the error text is set and take_source() shows it.
std::shared_ptr<CImportDialog::SSource> CImportDialog::read_source(const QString& path,
                                                                   quint32 rate)
{
    auto source = std::make_shared<SSource>();
    unsigned channels = 1;
    {
        // Opened first only to learn the channel count: two or more are read as two. If this fails
        // the count stays 1, and the import below gives the reason.
        QFile file(path);
        CAudioReader reader;
        if (file.open(QIODevice::ReadOnly) && reader.open(file, path))
            channels = reader.channels() >= 2 ? 2 : 1;
    }
    // The import's own conversion, unfitted, so the frames are those the
    // shaping starts from.
    CWave wave;
    QString error;
    // The channel count asked for is the file's and not the pedal's, so that the choice between
    // left, right and sum is still open when shaping starts.
    if (!CSongConvert::import_file(path, SSongFormat{quint16(channels), rate, 0}, 0, wave, error))
    {
        source->error = error;
        return source;
    }
    // A frame is 3 bytes for each channel: 6 bytes in stereo, so 600000 bytes make 100000 frames.
    const quint64 count = wave.GetBufferLength() / (3ull * channels);
    try
    {
        // The memory needed grows with the file. An exception that left a thread function would
        // end the program, so running out of memory becomes an error text here and in shape().
        source->frames.resize(size_t(count * channels));
    }
    catch (const std::bad_alloc&)
    {
        source->error =
            QCoreApplication::translate("CImportDialog", "Not enough memory to show the waveform.");
        return source;
    }
    const unsigned char* p = wave.GetBuffer();
    for (size_t i = 0; i < source->frames.size(); ++i, p += 3)
    {
        // The three bytes, lowest first, go into the top of a 32-bit word, and the shift back down
        // spreads the sign. 00 00 80 becomes -8388608 and so -1.0; FF FF 7F becomes 8388607, just
        // under 1.0.
        const qint32 v =
            qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 8;
        source->frames[i] = float(v) / 8388608.0f;
    }
    source->channels = channels;
    source->count = count;
    source->peaks =
        PeakSummary::from_floats(source->frames.data(), count, channels, kDialogBuckets);
    // No suggestion when the tempo cannot be found; the import goes on.
    QString ignored;
    // A fresh estimate replaces whatever a failed detection may have left behind.
    if (!CTempoDetector::detect_file(path, source->tempo, ignored))
        source->tempo = STempoEstimate();
    return source;
}

// Takes the finished reading over on the GUI thread, then starts the first shaping with the
// options as they are now. Changes made during the reading are covered by that and need no note.
void CImportDialog::take_source(std::shared_ptr<SSource> source)
{
    // The worker must be joined before m_bBusy is cleared, because a cleared flag allows the next
    // worker.
    join_worker();
    m_bBusy = false;
    m_pSource = source;
    m_sSuggestion = source->tempo;
    m_labelSuggestion->setText(suggestion_text());
    m_btnUseSuggestion->setEnabled(m_sSuggestion.bpm > 0);
    // With the first beat at 0 the loop already starts there, so the box would change nothing.
    m_chkFirstBeat->setEnabled(m_sSuggestion.bpm > 0 && m_sSuggestion.first_beat_s > 0);
    if (!source->error.isEmpty())
    {
        m_viewSource->set_peaks(SPeakSummary(), source->error);
        m_viewShaped->set_peaks(SPeakSummary(), QString());
        m_labelStatus->setText(source->error);
        // The error is the final picture, which lets wait_until_drawn() return; without frames
        // there is nothing to shape.
        m_bDrawn = true;
        return;
    }
    m_viewSource->set_peaks(source->peaks);
    shape_again();
}

// Runs in the worker on its arguments alone. The result carries the options it was made from, so
// take_shaped() describes that run even if the controls have moved on.
CImportDialog::SShaped CImportDialog::shape(const SSource& source, const SSongFormat& format,
                                            const SShapingOptions& options)
{
    SShaped out;
    out.options = options;
    // With nothing to shape, the frames need not be copied and the peaks of the source serve
    // again.
    if (options.is_off())
    {
        out.report.frames = source.count;
        out.peaks = source.peaks;
        return out;
    }
    // As the import does it: a mono pedal keeps the left channel unless
    // the choice says otherwise.
    SShapingOptions o = options;
    // Only the copy is changed; out.options keeps the user's choice for the status text.
    if (format.channels == 1 && o.channels == SHAPING_CHANNELS_BOTH)
        o.channels = SHAPING_CHANNELS_LEFT;
    unsigned channels = source.channels;
    // Converts the pedal's frame_size from bytes to sample frames, at 3 bytes for each channel.
    // The format must have at least one channel.
    const quint32 unit = format.frame_size / (3u * format.channels);
    try
    {
        // Shaping works on a copy, because the next change of an option starts again from the same
        // source.
        std::vector<float> x(source.frames);
        if (!CSongShaper::shape(x, channels, format.sample_rate, unit, o, out.report, out.error))
            return out;
        out.peaks =
            PeakSummary::from_floats(x.data(), x.size() / channels, channels, kDialogBuckets);
    }
    catch (const std::bad_alloc&)
    {
        out.error =
            QCoreApplication::translate("CImportDialog", "Not enough memory to show the waveform.");
    }
    return out;
}

// Starts a shaping run with the current options, or notes that one is due. Without a readable
// source it does nothing.
void CImportDialog::shape_again()
{
    if (!m_pSource || !m_pSource->error.isEmpty())
        return;
    // Changes during a run only set a flag, and take_shaped() then starts one run with the newest
    // options. Dragging a value through ten steps therefore does not queue ten runs.
    if (m_bBusy)
    {
        m_bPending = true;
        return;
    }
    m_bBusy = true;
    m_bPending = false;
    m_bDrawn = false;
    // The worker gets its own share of the source and copies of format and options, so nothing it
    // reads can change under it.
    const std::shared_ptr<const SSource> source = m_pSource;
    const SSongFormat format = m_format;
    const SShapingOptions o = options();
    const QString invalid = o.check();
    // Refused options go through take_shaped() like a finished run, so the message appears in the
    // same places. No worker was started, hence m_bBusy is cleared first.
    if (!invalid.isEmpty())
    {
        SShaped refused;
        refused.options = o;
        refused.error = invalid;
        m_bBusy = false;
        take_shaped(refused);
        return;
    }
    // Assigning to a std::thread that is still joinable would end the program, so the old one must
    // be joined before the new one starts.
    join_worker();
    m_worker = std::thread(
        [this, source, format, o]
        {
            const SShaped shaped = shape(*source, format, o);
            QMetaObject::invokeMethod(
                this, [this, shaped] { take_shaped(shaped); }, Qt::QueuedConnection);
        });
}

// Shows the result of a run on the GUI thread: the shaped waveform, the part of the file it came
// from, the status and the tempo of the loop.
void CImportDialog::take_shaped(const SShaped& shaped)
{
    join_worker();
    m_bBusy = false;
    m_shaped = shaped;
    // The options changed during the run, so this result is out of date. It is not drawn, and the
    // next run starts at once.
    if (m_bPending)
    {
        shape_again();
        return;
    }
    const quint32 rate = m_format.sample_rate;
    const quint64 frameBytes = 3ull * m_format.channels;
    if (!shaped.error.isEmpty())
    {
        m_viewShaped->set_peaks(SPeakSummary(), shaped.error);
        m_viewSource->set_loop(0, 0);
        m_labelStatus->setText(shaped.error);
    }
    else
    {
        m_viewShaped->set_peaks(shaped.peaks);
        // The file's frames the loop is made of: from the trimmed start for
        // the loop and its seam, up to the trimmed end (a tempo longer
        // than that pads with silence).
        const quint64 total = m_pSource ? m_pSource->count : 0;
        // A stretch uses all of it.
        const quint64 start = shaped.report.skipped + shaped.report.trimmed_start;
        // Milliseconds become frames, rounded: a seam of 10 ms at 44100 is 441.
        const quint64 seam = quint64(shaped.options.seam_ms * rate / 1000.0 + 0.5);
        const quint64 used =
            shaped.report.stretch > 0 ? total : start + shaped.report.frames + seam;
        // The inner min keeps the unsigned subtraction from wrapping. With 100000 frames, 1000
        // trimmed at the start, 2000 at the end, a loop of 90000 and a seam of 441, used is 91441,
        // below the limit of 98000, so the mark runs from 1000 to 91441.
        const quint64 end = std::min(used, total - std::min(total, shaped.report.trimmed_end));
        m_viewSource->set_loop(start, std::max(start, end));
        QString text =
            shaped.options.is_off()
                ? tr("No shaping: the file goes in as it is, %1 s.")
                      .arg(seconds_text(shaped.report.frames, rate))
                : tr("Shaped: %1.").arg(CSongShaper::describe(shaped.options, shaped.report, rate));
        // The length is compared in bytes as the pedal stores it, 3 for each channel of a frame.
        // This only adds a warning to the text.
        if (m_uMaxBytes && shaped.report.frames * frameBytes > m_uMaxBytes)
            text += QLatin1Char(' ') + tr("This is longer than a slot of this pedal holds (%1 s).")
                                           .arg(seconds_text(m_uMaxBytes / frameBytes, rate));
        m_labelStatus->setText(text);
    }
    // A length of 0 has no tempo, so the line is emptied. Otherwise it tells the tempo of the loop
    // as it stands, even with the fit switched off: 8 seconds as 4 bars of 4 beats are 120 BPM.
    m_labelTempo->setText(
        shaped.report.frames == 0
            ? QString()
            : tr("A loop of this length is %1 BPM in %2 bar(s) of %3 beats.")
                  .arg(CSongShaper::loop_tempo(shaped.report.frames, m_spinBars->value(),
                                               m_spinBeats->value(), rate),
                       0, 'f', 2)
                  .arg(m_spinBars->value())
                  .arg(m_spinBeats->value()));
    m_bDrawn = true;
}

// Starts the reading if needed and handles events until the current options are drawn or the time
// is up; false means it ran out. An error shown in place of a waveform counts as drawn.
bool CImportDialog::wait_until_drawn(int timeoutMs)
{
    start();
    QElapsedTimer timer;
    timer.start();
    // Events must be handled here, because the workers hand over their results as queued calls
    // that would otherwise wait for ever.
    while (!(m_bDrawn && !m_bBusy && !m_bPending) && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_bDrawn && !m_bBusy && !m_bPending;
}

QString CImportDialog::status_text() const
{
    return m_labelStatus->text();
}

QString CImportDialog::tempo_text() const
{
    return m_labelTempo->text();
}

// Takes the frames played since the start, which may go past the loop's end: 250000 in a loop of
// 100000 puts the cursor at 50000. A negative position or an empty loop hides it, which also
// avoids a remainder by zero.
void CImportDialog::set_play_position(qint64 frames)
{
    const quint64 loop = m_shaped.report.frames;
    m_viewShaped->set_cursor(frames < 0 || loop == 0 ? -1 : qint64(quint64(frames) % loop));
}

// Empty until the file is read. The text separates a tempo declared by the file from one that was
// heard.
QString CImportDialog::suggestion_text() const
{
    if (!m_pSource)
        return QString();
    const STempoEstimate& e = m_sSuggestion;
    // Written as a negation so that a bpm that is not a number is refused as well.
    if (!(e.bpm > 0))
        return tr("No steady beat was found in the file.");
    const int beats = m_spinBeats->value();
    const QString first = tr("first beat at %1 s").arg(e.first_beat_s, 0, 'f', 3);
    const QString bars = tr("%1 BPM, %2 bar(s) of %3 beats")
                             .arg(e.bpm, 0, 'f', 2)
                             .arg(e.bars(beats, m_chkFirstBeat->isChecked()))
                             .arg(beats);
    return e.declared ? tr("Declared by the file: %1; %2.").arg(bars, first)
                      : tr("Heard: %1; %2.").arg(bars, first);
}

// Puts the rules of the tempo detector and the limits of the stretch into words, so it has to
// change together with them.
QString CImportDialog::help_text()
{
    return tr("How the tempo is found: a tempo the file declares (a WAV file's acid chunk, as "
              "loop tools write it, or a loop tempo in its tags) is taken as it is. Otherwise "
              "the tempo is heard: the beats' onsets are found and the beat grid that fits them "
              "best is chosen, half, double, 2/3 and 3/2 of a tempo being told apart by how well "
              "their grids fit and resolved toward 70 to 180 BPM. The suggestion gives the bars "
              "the loop holds (from its first beat when the loop starts there).\n\n"
              "Fit to tempo makes the loop exactly the bars at the tempo. Cut or pad cuts the "
              "end off, or adds silence at the end: the sound keeps its speed. Stretch, keeping "
              "the pitch, plays the whole loop faster or slower to fill the bars exactly, its "
              "notes at the same pitch; a loop can be stretched to between half and twice its "
              "length. Either way the seam crossfade then joins the end to the start.");
}

// Copies the suggestion into the tempo controls. As in set_options(), m_bStarted is off meanwhile,
// so the three changes lead to one shaping run.
void CImportDialog::OnUseSuggestion()
{
    if (!(m_sSuggestion.bpm > 0))
        return;
    const bool wasStarted = m_bStarted;
    m_bStarted = false;
    m_chkTempo->setChecked(true);
    // The box rounds to two decimals and keeps to its range, so the tempo used can differ slightly
    // from the one found.
    m_spinBpm->setValue(m_sSuggestion.bpm);
    // The beats in a bar stay as the user set them; the number of bars follows from them and from
    // where the loop starts.
    m_spinBars->setValue(m_sSuggestion.bars(m_spinBeats->value(), m_chkFirstBeat->isChecked()));
    m_bStarted = wasStarted;
    OnOptionsChanged();
}

void CImportDialog::OnHelp()
{
    CPrompt::instance()->message(tr("Import"), help_text(), this);
}

// Hands out the path and the current options rather than the shaped frames; playing is up to
// whoever is connected to the signal.
void CImportDialog::OnPlay()
{
    emit preview_requested(m_strPath, options());
}

// Stores the options before the dialog closes. Cancelling does not come through here, so it leaves
// the stored ones as they were.
void CImportDialog::accept()
{
    write_shaping_settings(options());
    QDialog::accept();
}
