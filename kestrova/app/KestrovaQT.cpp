#include "app/KestrovaQT.h"

#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"

#include "app/KestrovaResources.h"
#include "audio/CLoopPlayer.h"
#include "device/CPedalFinder.h"
#include "device/ModelInfo.h"
#include "midi/CMidiPorts.h"
#include "util/CEventBase.h"
#include "util/CPrompt.h"
#include "util/CSettings.h"
#include "util/TUVO.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QCheckBox>
#include <QTabWidget>
#include <QTimerEvent>

#include <chrono>

namespace
{

const char* const kStyleSheetRules[] = {
    "QWidget#song{background-image: url(:/KestrovaQT/Resources/Pictures/Bg1.jpg);}",
    "QWidget#m_tabFirmwareUpdate{background-image: "
    "url(:/KestrovaQT/Resources/Pictures/Bg3.jpg);}",
    "QMainWindow{background-image: url(:/KestrovaQT/Resources/Pictures/Bg2.jpg);}",
};

// The form's captions are sized for the fonts of the platform it was drawn
// on; where the font's line is taller, a caption grows about its own centre
// so that no descender or accent is cut off.
void fit_caption_heights(QWidget* root)
{
    for (QLabel* caption : root->findChildren<QLabel*>())
    {
        const int need = caption->fontMetrics().height();
        const QRect r = caption->geometry();
        if (need <= r.height())
            continue;
        const int grow = need - r.height();
        caption->setGeometry(r.x(), r.y() - grow / 2, r.width(), need);
    }
}

} // namespace

void MIDI_DEVICE_DETECT_THREAD(std::atomic<bool>* changed, const std::atomic<bool>* stop)
{
    // One count per thread: a window made after another starts from zero
    // again, so its first poll checks the connection as the first window's did.
    unsigned int nLastPortCount = 0;
    std::unique_ptr<CMidiOutPort> out;
    while (!stop->load())
    {
        // Sleep in short steps so that a closing window is not kept waiting.
        for (int i = 0; i < 10 && !stop->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stop->load())
            break;

        // Without a MIDI system the library throws; an exception leaving
        // this thread would end the process, so count no ports and try again.
        unsigned int n = 0;
        try
        {
            if (!out)
                out = CMidiBackend::instance()->create_out("RtMidi Output Client");
            n = out->getPortCount();
        }
        catch (const std::exception&)
        {
            out.reset();
            n = 0;
        }
        if (n == nLastPortCount)
            continue;
        qDebug("Thread detect MIDI out dev changed ....");
        nLastPortCount = n;
        changed->store(true);
    }
}

KestrovaQT::KestrovaQT(QWidget* parent)
    : QMainWindow(parent), m_pUsbConnect(new CUSBConnect), m_songData(m_pUsbConnect.get())
{
    kestrova_init_resources();
    ui.setupUi(this);

    ui.progressBar->hide();
    ui.progressBar->setRange(0, 100);
    ui.m_labelTimeLeft->hide();

    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    m_wave.BuildFormat(1, 12000, 16);

    m_eWorkState = WS_IDLE;
    m_nSelectedSong = -1;

    QEvent::registerEventType(EVENT_TYPE_PROGRESS);

    init_ctrls();
    init_style_sheet();
    fit_panel();
    init_thread();
    init_online_update();
}

KestrovaQT::~KestrovaQT()
{
    stop_detect_thread();
    if (m_nTimerId != 0)
        killTimer(m_nTimerId);
    m_pUsbConnect->close();
}

void KestrovaQT::stop_detect_thread()
{
    if (!m_pDetectThread)
        return;
    m_bStopDetect.store(true);
    if (m_pDetectThread->joinable())
        m_pDetectThread->join();
    m_pDetectThread.reset();
}

void KestrovaQT::init_ctrls()
{
    fit_caption_heights(ui.centralWidget);
    fit_controls();
    m_iconTone.addFile(":/KestrovaQT/Resources/Pictures/tone.ico", QSize(), QIcon::Normal,
                       QIcon::Off);
    m_iconToneNone.addFile(":/KestrovaQT/Resources/Pictures/toneNone.ico", QSize(), QIcon::Normal,
                           QIcon::Off);
    OnSelectLocalFile(ui.m_btnSelLocal->isChecked());
    init_transfer_ctrls();
    init_download_ctrls();
    init_preview_ctrls();
    init_language_ctrls();
    setup_accessibility();
}

void KestrovaQT::init_style_sheet()
{
    const QString joint = QString(8, QLatin1Char('\t')) + QLatin1Char(' ');
    // A dark desktop gets the dark pictures, so its light texts stay readable.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QStringList rules;
    for (const char* rule : kStyleSheetRules)
        rules << (dark ? QString::fromLatin1(rule).replace(QLatin1String(".jpg"),
                                                           QLatin1String("-dark.jpg"))
                       : QString::fromLatin1(rule));
    setStyleSheet(rules.join(joint));
}

void KestrovaQT::fit_panel()
{
    // The form is drawn for this size and its artwork has no room to grow:
    // the panel keeps it on every platform.
    setFixedSize(size());
    // A longer word, or a desktop with a larger font, would push a button's
    // icon past its edge: the icon gives way first, down to a size that still reads.
    for (QPushButton* button : findChildren<QPushButton*>())
    {
        if (button->icon().isNull() || button->text().isEmpty())
            continue;
        QSize icon = button->iconSize();
        while (button->sizeHint().width() > button->width() && icon.width() > 24)
        {
            icon -= QSize(4, 4);
            button->setIconSize(icon);
        }
    }
}

void KestrovaQT::init_thread()
{
    m_bPortCountChanged.store(false);
    auto_connect();
    OnDeviceConnectStatusChanged(m_pUsbConnect->get_transfer_mode() != TRANSFER_MODE_CLOSED ? 1
                                                                                            : 0);
    m_bStopDetect.store(false);
    m_pDetectThread.reset(
        new std::thread(MIDI_DEVICE_DETECT_THREAD, &m_bPortCountChanged, &m_bStopDetect));
    m_nTimerId = startTimer(1000, Qt::CoarseTimer);
}

void KestrovaQT::auto_connect()
{
    m_connectedPedal = SPedalPort();
    // Another pedal of the same model may come on the same port: its songs
    // tell which it is at its first load.
    m_sPedalIdentity = SPedalIdentity();
    CPedalFinder finder(*m_pUsbConnect);
    if (!finder.scan())
    {
        if (!m_bMidiErrorShown)
        {
            m_bMidiErrorShown = true;
            TUVO::AfxMessageBox(finder.error());
        }
        return;
    }
    // The first pedal in update mode is kept; one in app mode is told (or
    // asked) to enter update mode and the search goes on.
    while (finder.open_next())
    {
        if (m_pUsbConnect->get_transfer_mode() == TRANSFER_MODE_8BIT)
        {
            m_connectedPedal = finder.current();
            return;
        }
        const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
        if (info && info->update_by_command != 0)
        {
            m_pUsbConnect->send_update_mode_request();
            m_pUsbConnect->close();
            CPrompt::instance()->message(tr("Message"),
                                         tr("Please replug the USB cable to enter update mode!"));
        }
        else
        {
            m_pUsbConnect->close();
            CPrompt::instance()->message(tr("Message"),
                                         tr("You should enter update mode first! For how to enter "
                                            "update mode, please refer to the manual"));
        }
    }
}

void KestrovaQT::OnDeviceConnectStatusChanged(int connected)
{
    update_window_title();
    update_pedal_label();
    update_button_status();
    if (connected)
    {
        load_data_from_device();
        load_web_firmware_list();
    }
    else
    {
        ui.m_lstSong->clear();
        ui.m_comNewSoftware->clear();
    }
}

void KestrovaQT::update_window_title()
{
    const QString base = QString::fromLatin1(base_title());
    const EUsbTransferMode mode = m_pUsbConnect->get_transfer_mode();
    if (mode == TRANSFER_MODE_CLOSED)
    {
        setWindowTitle(tr("%1 - (No device connected !)").arg(base));
        return;
    }
    if (mode != TRANSFER_MODE_8BIT)
    {
        setWindowTitle(tr("%1 - (Please enter update mode !)").arg(base));
        return;
    }
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (!info)
    {
        setWindowTitle(tr("%1 - (Unknown device connected !)").arg(base));
        return;
    }
    setWindowTitle(
        tr("%1 - (Connected - %2, Ver=V%3)")
            .arg(base)
            .arg(QString::fromLatin1(info->name))
            .arg(TUVO::convert_version_to_str(m_pUsbConnect->m_sDeviceInfo.firmware_version)));
}

void KestrovaQT::update_pedal_label()
{
    const bool connected = m_pUsbConnect->get_transfer_mode() == TRANSFER_MODE_8BIT &&
                           m_connectedPedal.mode == TRANSFER_MODE_8BIT;
    if (!connected)
    {
        ui.m_labelPedal->clear();
        ui.m_labelPedal->setToolTip(QString());
        return;
    }
    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    const QString model = info ? QString::fromLatin1(info->name) : tr("Unknown Device");
    ui.m_labelPedal->setText(tr("Pedal: %1 (%2)").arg(m_connectedPedal.display_name(), model));
    ui.m_labelPedal->setToolTip(tr("MIDI ports: input %1, output %2")
                                    .arg(m_connectedPedal.in_index)
                                    .arg(m_connectedPedal.out_index));
}

void KestrovaQT::update_button_status()
{
    const bool connected = m_pUsbConnect->get_transfer_mode() == TRANSFER_MODE_8BIT;
    const SModelInfo* info =
        connected ? get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id) : nullptr;
    const bool songs = connected && info && info->id != 0xFFFFFFFFu && info->song_count != 0;
    ui.m_btnDownload->setEnabled(songs);
    ui.m_btnUpload->setEnabled(songs);
    ui.m_btnDelete->setEnabled(songs);
    ui.m_btnOpen->setEnabled(connected);
    ui.m_btnUpdate->setEnabled(connected);
}

void KestrovaQT::update_edit_status()
{
    const bool connected = m_pUsbConnect->get_transfer_mode() == TRANSFER_MODE_8BIT;
    const bool selected = connected && m_nSelectedSong != -1;
    ui.m_btnDownload->setEnabled(selected);
    const bool stored = selected && m_nSelectedSong >= 0 &&
                        static_cast<unsigned int>(m_nSelectedSong) < m_songData.get_song_count() &&
                        m_songData.is_file_exist(static_cast<unsigned int>(m_nSelectedSong));
    ui.m_btnDelete->setEnabled(stored);
    ui.m_btnUpload->setEnabled(stored);
}

void KestrovaQT::select_tree_item(int row)
{
    m_nSelectedSong = row;
    update_edit_status();
}

void KestrovaQT::currentRowChanged(int currentRow)
{
    m_nSelectedSong = currentRow;
    update_edit_status();
}

void KestrovaQT::begin_work_state(EWorkState state)
{
    // The link is busy now, and the song playing may be the one replaced.
    stop_preview();
    ui.progressBar->setValue(0);
    ui.progressBar->show();
    m_eWorkState = state;
    m_bCancelTransfer.store(false);
    if (state == WS_UPLOAD_SONG || state == WS_DOWNLOAD_SONG)
    {
        ui.propSheet->setTabEnabled(1, false);
        begin_time_left();
        // Song transfers can stop between pages; a firmware update only
        // while it downloads (OnDownloadBusy).
        m_btnCancel->setEnabled(true);
        m_btnCancel->show();
    }
    else if (state == WS_UPDATE_FIRMWARE)
    {
        ui.propSheet->setTabEnabled(0, false);
        // Fed by the update's flash work (and the back-up before it).
        begin_time_left();
    }
}

void KestrovaQT::end_work_state()
{
    ui.progressBar->hide();
    end_time_left();
    m_btnCancel->hide();
    m_btnCancelDownload->hide();
    if (m_eWorkState == WS_UPLOAD_SONG || m_eWorkState == WS_DOWNLOAD_SONG)
        ui.propSheet->setTabEnabled(1, true);
    else if (m_eWorkState == WS_UPDATE_FIRMWARE)
        ui.propSheet->setTabEnabled(0, true);
    m_eWorkState = WS_IDLE;
    update_window_title();
}

void KestrovaQT::customEvent(QEvent* e)
{
    if (e->type() != static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
        return;
    const CEventBase* progress = static_cast<const CEventBase*>(e);
    if (progress->param2 == 0)
        return;

    quint64 value = 0;
    switch (m_eWorkState)
    {
    case WS_UPLOAD_SONG:
    case WS_DOWNLOAD_SONG:
        value = progress->param1 * 100 / progress->param2;
        break;
    case WS_UPDATE_FIRMWARE:
        value = 80 + progress->param1 * 20 / progress->param2;
        break;
    case WS_IDLE:
        return;
    }
    // A sender that overshoots its total must not push the bar past its end.
    const int newPos = static_cast<int>(qMin<quint64>(value, 100));
    if (m_eWorkState != WS_UPDATE_FIRMWARE)
        show_time_left(progress->param1, progress->param2);
    if (newPos == ui.progressBar->value())
        return;
    ui.progressBar->setValue(newPos);
    // Also seen from the task bar while the window is behind others.
    update_window_title();
    setWindowTitle(windowTitle() + QString(" - %1%").arg(newPos));
    if (m_eWorkState == WS_DOWNLOAD_SONG)
        qDebug("nNewPos=%d Param1=%d, param2=%d", newPos, static_cast<int>(progress->param1),
               static_cast<int>(progress->param2));
}

void KestrovaQT::closeEvent(QCloseEvent* e)
{
    if (m_eWorkState == WS_IDLE)
        e->accept();
    else
        e->ignore();
}

void KestrovaQT::paintEvent(QPaintEvent*)
{
    // The style sheet gives the window its whole look.
}

void KestrovaQT::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_nTimerId || m_eWorkState != WS_IDLE || !m_bPortCountChanged.load())
        return;
    m_bPortCountChanged.store(false);
    qDebug("timerEvent");

    if (m_pUsbConnect->get_transfer_mode() == TRANSFER_MODE_CLOSED)
    {
        auto_connect();
        if (m_pUsbConnect->get_transfer_mode() == TRANSFER_MODE_CLOSED)
            return;
        OnDeviceConnectStatusChanged(1);
        qDebug("CDevBaseDlg::connected=TRUE %d\n", m_pUsbConnect->m_sDeviceInfo.model_id);
        return;
    }
    if (m_pUsbConnect->check_connect())
        return;
    m_pUsbConnect->close();
    OnDeviceConnectStatusChanged(0);
    qDebug("CDevBaseDlg::connected=FALSE\n");
}

QString KestrovaQT::read_config(const QString& key)
{
    return CSettings::read(key);
}

void KestrovaQT::write_config(const QString& key, const QString& value)
{
    CSettings::write(key, value);
}
