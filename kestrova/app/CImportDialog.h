// The import dialog: the chosen file's waveform with the loop's start and
// end marked, below it the waveform of the loop the shaping makes of it,
// and the shaping options (trim, peak or loudness, fades, seam, channels,
// fit to tempo by cutting or by stretching, with the tempo a loop of this
// length has). The file's tempo (CTempoDetector: declared or heard) is
// suggested with the bars it holds, and the loop can start on its first
// beat; Help says how the tempo is found and what each fit does. Every option
// starts as it was last set (ShapingSettings) and is remembered when the
// dialog is accepted. Play (or Space, unless a check box or button has the
// focus) asks for a preview of the shaped loop through preview_requested;
// set_play_position moves the cursor.
//
// The file is read and converted to the pedal's rate once, on a worker
// thread, when the dialog is first shown (or start() is called); each
// change of an option shapes a copy of those frames on the worker again,
// changes made meanwhile folded into one more run. What is drawn is the
// shaping the import applies, from the same frames (up to their 24-bit
// rounding).
//
// Ownership: a QDialog; the window creates it on its stack and runs it
// through CPrompt::dialog. Thread: GUI thread; the worker touches only its
// own copies and is joined before the dialog goes. Failure: a file that
// cannot be read shows the reason in place of the waveforms; Import stays
// possible and then reports the same reason.
#pragma once

#include "audio/CSongConvert.h"
#include "audio/CSongShaper.h"
#include "audio/CTempoDetector.h"
#include "audio/PeakSummary.h"

#include <QDialog>

#include <memory>
#include <thread>
#include <vector>

class CWaveformView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

class CImportDialog : public QDialog
{
    Q_OBJECT

public:
    // path: the chosen file; format: the pedal's songs; maxBytes: the most
    // a slot holds (for the warning of a loop too long).
    CImportDialog(const QString& path, const SSongFormat& format, quint64 maxBytes,
                  QWidget* parent = nullptr);
    ~CImportDialog() override;

    // The options as the controls show them.
    SShapingOptions options() const;
    // Shows options in the controls (and shapes again).
    void set_options(const SShapingOptions& options);

    // Reads the file on the worker unless already begun.
    void start();
    // Tests and the scripted prompt: runs the event loop until the
    // waveforms show the current options (true) or timeoutMs passes.
    bool wait_until_drawn(int timeoutMs = 30000);

    const QString& path() const { return m_strPath; }
    CWaveformView* source_view() const { return m_viewSource; }
    CWaveformView* shaped_view() const { return m_viewShaped; }
    QString status_text() const;
    QString tempo_text() const;
    // The file's tempo as found, and its line ("Heard: …"); empty while
    // the file is read.
    const STempoEstimate& suggestion() const { return m_sSuggestion; }
    QString suggestion_text() const;
    // The help text on how the tempo is found and what each fit does.
    static QString help_text();

    void accept() override;

signals:
    // Play: the file as it will be shaped with these options.
    void preview_requested(const QString& path, const SShapingOptions& options);

public slots:
    // The player's position in frames of the shaped loop; negative: stopped.
    void set_play_position(qint64 frames);
    void OnPlay();
    // Fits to the suggested tempo and bars.
    void OnUseSuggestion();
    void OnHelp();

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct SSource
    {
        std::vector<float> frames; // interleaved, at the pedal's rate
        unsigned channels = 0;
        quint64 count = 0;
        SPeakSummary peaks;
        STempoEstimate tempo;
        QString error;
    };
    struct SShaped
    {
        SShapingOptions options;
        SShapingReport report;
        SPeakSummary peaks;
        QString error;
    };

    void build();
    void OnOptionsChanged();
    void update_enabled();
    void shape_again();
    void take_source(std::shared_ptr<SSource> source);
    void take_shaped(const SShaped& shaped);
    void join_worker();
    static std::shared_ptr<SSource> read_source(const QString& path, quint32 rate);
    static SShaped shape(const SSource& source, const SSongFormat& format,
                         const SShapingOptions& options);

    QString m_strPath;
    SSongFormat m_format;
    quint64 m_uMaxBytes;
    std::thread m_worker;
    bool m_bStarted = false;
    bool m_bBusy = false;
    bool m_bPending = false;
    bool m_bDrawn = false;
    std::shared_ptr<const SSource> m_pSource;
    SShaped m_shaped;
    STempoEstimate m_sSuggestion;

    CWaveformView* m_viewSource = nullptr;
    CWaveformView* m_viewShaped = nullptr;
    QLabel* m_labelStatus = nullptr;
    QLabel* m_labelTempo = nullptr;
    QCheckBox* m_chkTrim = nullptr;
    QDoubleSpinBox* m_spinTrim = nullptr;
    QComboBox* m_comGain = nullptr;
    QDoubleSpinBox* m_spinGain = nullptr;
    QSpinBox* m_spinFadeIn = nullptr;
    QSpinBox* m_spinFadeOut = nullptr;
    QSpinBox* m_spinSeam = nullptr;
    QComboBox* m_comChannels = nullptr;
    QCheckBox* m_chkTempo = nullptr;
    QDoubleSpinBox* m_spinBpm = nullptr;
    QSpinBox* m_spinBars = nullptr;
    QSpinBox* m_spinBeats = nullptr;
    QComboBox* m_comFit = nullptr;
    QLabel* m_labelSuggestion = nullptr;
    QPushButton* m_btnUseSuggestion = nullptr;
    QCheckBox* m_chkFirstBeat = nullptr;
    QPushButton* m_btnPlay = nullptr;
    QPushButton* m_btnImport = nullptr;
};
