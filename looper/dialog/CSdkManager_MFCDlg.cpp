/*
 * Runs the main window: it finds a pedal, checks its firmware, switches the export and import
 * buttons and hands transfers to a worker. The worker reports through queued signals, and the
 * slots for position, message and buttons must answer with handled(), because it waits for that.
 * While m_bBusy is set, clicks are ignored and a volume change is only noted, to be dealt with
 * when the transfer finishes. Device path and model are shared by the search, the firmware check
 * and the jobs, and an empty path means that no pedal is known.
 */
#include "dialog/CSdkManager_MFCDlg.h"

#include "device/CMassStorageDeviceFind.h"
#include "device/LooperModels.h"
#include "device/ScsiCommand.h"
#include "dialog/CAboutDlg.h"
#include "dialog/CPictureButton.h"
#include "dialog/CZuviviPrompt.h"
#include "dialog/DialogUnits.h"
#include "firmware/CZuviviFirmware.h"
#include "transfer/ZuviviTexts.h"

#include <QCoreApplication>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function has to stay outside the one
// below.
static void init_zuvivi_resources()
{
    Q_INIT_RESOURCE(zuvivi_assets);
}

namespace
{
// Windows uses the low four bits of a system command itself, so the id must be a multiple of 16 to
// survive the 0xFFF0 mask in nativeEvent.
constexpr int ABOUT_COMMAND = 16;
constexpr int DEVICE_POLL_MS = 1000;

// Looks the text up in the ZuviviTexts context; without a translation the source text comes back.
QString text(const char* t)
{
    return QCoreApplication::translate("ZuviviTexts", t);
}

// On a scaled screen the picture drawn at twice the pixels, shown at the same size.
QPixmap picture(const QString& name)
{
    if (qApp->devicePixelRatio() > 1.0)
    {
        QPixmap sharp(":/zuvivi/" + name + "@2x.png");
        if (!sharp.isNull())
        {
            // With a ratio of 2 a picture 98 pixels wide covers 49 logical pixels. If the sharp
            // file is missing, the plain one below is used.
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(":/zuvivi/" + name + ".png");
}
} // namespace

CSdkManager_MFCDlg::CSdkManager_MFCDlg(CStorageAccess& access, CZuviviPrompt& prompt,
                                       QWidget* parent)
    : QDialog(parent), m_access(access), m_prompt(prompt)
{
    // Has to run before the first picture() call, which reads from these resources.
    init_zuvivi_resources();
    // An application window with a minimise button, as the tool's only window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(text(ZuviviTexts::TITLE));
    m_icon = QIcon(picture("icon"));
    setWindowIcon(m_icon);
    m_pixBackground = picture("background");
    build_controls();

    QAction* about = new QAction(text(ZuviviTexts::ABOUT_MENU), this);
    QAction* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(about, &QAction::triggered, this, &CSdkManager_MFCDlg::OnAbout);

    // firmware_check uses the device, so it is created first. Without an identified pedal the
    // check is skipped and the buttons go off.
    m_pDevice = std::make_unique<CMassStorageDevice>(m_access);
    set_buttons(identify() && firmware_check());

    m_prgTransfer->setRange(0, 100);
    // The connections are made before start() so that no early signal is lost, and they are queued
    // so that the slots run in the GUI thread, where widgets may be touched.
    m_pWorker = std::make_unique<CTransferWorker>(*m_pDevice);
    connect(m_pWorker.get(), &CTransferWorker::SetPos, this, &CSdkManager_MFCDlg::OnSetPos,
            Qt::QueuedConnection);
    connect(m_pWorker.get(), &CTransferWorker::ShowMessage, this,
            &CSdkManager_MFCDlg::OnTransferMessage, Qt::QueuedConnection);
    connect(m_pWorker.get(), &CTransferWorker::EnableButtons, this,
            &CSdkManager_MFCDlg::OnEnableButtons, Qt::QueuedConnection);
    connect(m_pWorker.get(), &CTransferWorker::TransferFinished, this,
            &CSdkManager_MFCDlg::OnTransferFinished, Qt::QueuedConnection);
    m_pWorker->start();

    connect(&m_tmrDevices, &QTimer::timeout, this, &CSdkManager_MFCDlg::OnPollDevices);
    m_tmrDevices.start(DEVICE_POLL_MS);
}

// Often a second call after closeEvent; by then the pointers are null and nothing more happens.
CSdkManager_MFCDlg::~CSdkManager_MFCDlg()
{
    shut_down();
}

void CSdkManager_MFCDlg::build_controls()
{
    setFixedSize(DialogUnits::size(263, 163));

    m_btnExport = new CPictureButton(this);
    m_btnExport->setObjectName("export");
    m_btnExport->setGeometry(DialogUnits::rect(78, 80, 49, 52));
    m_btnExport->set_pictures(picture("export_normal"), picture("export_pressed"),
                              picture("export_focused"), picture("export_disabled"));
    // Keeps the position set above but replaces the rectangle's size with that of the picture, if
    // it loaded.
    m_btnExport->size_to_content();
    m_btnExport->setToolTip(text(ZuviviTexts::EXPORT_TIP));
    // A picture says nothing to a screen reader; the name and the tip do.
    m_btnExport->setAccessibleName(tr("Export"));
    m_btnExport->setAccessibleDescription(text(ZuviviTexts::EXPORT_TIP));
    connect(m_btnExport, &CPictureButton::clicked, this, &CSdkManager_MFCDlg::OnExportClicked);

    m_btnImport = new CPictureButton(this);
    m_btnImport->setObjectName("import");
    m_btnImport->setGeometry(DialogUnits::rect(17, 49, 49, 52));
    m_btnImport->set_pictures(picture("import_normal"), picture("import_pressed"),
                              picture("import_focused"), picture("import_disabled"));
    m_btnImport->size_to_content();
    m_btnImport->setToolTip(text(ZuviviTexts::IMPORT_TIP));
    m_btnImport->setAccessibleName(tr("Import"));
    m_btnImport->setAccessibleDescription(text(ZuviviTexts::IMPORT_TIP));
    connect(m_btnImport, &CPictureButton::clicked, this, &CSdkManager_MFCDlg::OnImportClicked);

    m_prgTransfer = new QProgressBar(this);
    m_prgTransfer->setGeometry(DialogUnits::rect(7, 145, 180, 10));
    m_prgTransfer->setTextVisible(false);
    m_prgTransfer->setValue(0);
    m_prgTransfer->setAccessibleName(tr("Progress"));

    // Beside the progress bar, where the background leaves room.
    m_lblNoPedal = new QLabel(text(ZuviviTexts::NO_PEDAL), this);
    m_lblNoPedal->setObjectName("no_pedal");
    m_lblNoPedal->setGeometry(DialogUnits::rect(7, 133, 180, 10));
    // It stands on the dark picture, not on the desktop's colours: light in
    // every theme.
    QPalette onPicture = m_lblNoPedal->palette();
    onPicture.setColor(QPalette::WindowText, QColor(236, 236, 242));
    m_lblNoPedal->setPalette(onPicture);
    // Stays hidden until set_buttons has a search result to go by.
    m_lblNoPedal->hide();
}

// The members change only when a pedal is found. After a failed search they keep the previous path
// and model, so a caller that gives the pedal up must clear the path itself.
bool CSdkManager_MFCDlg::identify()
{
    std::string path;
    uint8_t model = 0;
    if (!identify_pedal(m_access, path, model))
        return false;
    m_strDevicePath = path;
    m_nModel = model;
    return true;
}

// Returns true when the pedal may be used: its version is the expected one, equals that of the
// carried image, or an update was written. It needs a successful identify() and no running
// transfer, since the device object is shared with the worker. The device is closed again on every
// way out.
bool CSdkManager_MFCDlg::firmware_check()
{
    CMassStorageDevice& device = *m_pDevice;
    if (!device.Open(m_strDevicePath, STORAGE_ACCESS_READ | STORAGE_ACCESS_WRITE,
                     STORAGE_SHARE_READ | STORAGE_SHARE_WRITE))
    {
        m_prompt.message(this, text(ZuviviTexts::TITLE), text(ZuviviTexts::DEVICE_OPEN_ERROR));
        device.Close();
        return false;
    }
    uint8_t version[2] = {};
    if (!ScsiCommandIn(device, make_command(CMD_READ_FIRMWARE_VERSION), sizeof(version), version))
    {
        // Closed before the message, so the pedal is not held open while the box waits for the
        // user.
        device.Close();
        m_prompt.message(this, text(ZuviviTexts::TITLE), text(ZuviviTexts::FIRMWARE_VERSION_ERROR));
        return false;
    }
    // The low byte comes first: 09 00 gives 9, which is what a KORVAN should report, while the
    // KORVAN_NANO entry expects 8.
    m_nFirmwareVersion = static_cast<uint16_t>(version[0] | (version[1] << 8));
    if (m_nFirmwareVersion == looper_model(m_nModel).firmwareVersion)
    {
        device.Close();
        return true;
    }
    // Images come only from the signed folder given at build time; a build without
    // one for this model has nothing to offer and writes nothing.
    SCarriedFirmware firmware = CZuviviFirmware::carried(m_nModel);
    if (firmware.image.isEmpty())
    {
        device.Close();
        m_prompt.message(this, text(ZuviviTexts::TITLE),
                         text(ZuviviTexts::FIRMWARE_NONE_CARRIED).arg(m_nFirmwareVersion));
        return false;
    }
    // Checked before the question, so the user is not asked about an image that would then be
    // refused. Only FIRMWARE_GOOD leaves the refusal text empty.
    const SFirmwareCheck check = CZuviviFirmware::check(firmware, m_nModel);
    QString refusal;
    switch (check.verdict)
    {
    case FIRMWARE_GOOD:
        break;
    case FIRMWARE_BAD_SIGNATURE:
        refusal = text(ZuviviTexts::FIRMWARE_BAD_SIGNATURE);
        break;
    case FIRMWARE_OTHER_MODEL:
        refusal = text(ZuviviTexts::FIRMWARE_OTHER_MODEL)
                      .arg(check.model, CZuviviFirmware::model_name(m_nModel));
        break;
    case FIRMWARE_WRONG_SIZE:
        refusal = text(ZuviviTexts::FIRMWARE_WRONG_SIZE)
                      .arg(firmware.image.size())
                      .arg(LOOPER_FIRMWARE_IMAGE_SIZE);
        break;
    }
    if (!refusal.isEmpty())
    {
        device.Close();
        m_prompt.message(this, text(ZuviviTexts::TITLE), refusal);
        return false;
    }
    // The pedal already runs what this copy carries: nothing to offer.
    if (check.version == m_nFirmwareVersion)
    {
        device.Close();
        return true;
    }
    // The device stays open during this question because a Yes writes through the same handle. A
    // No counts as a failed check.
    if (!m_prompt.question(nullptr, text(ZuviviTexts::QUESTION_TITLE),
                           text(ZuviviTexts::FIRMWARE_QUESTION)))
    {
        device.Close();
        return false;
    }
    // The length sent is the constant 24576 and not the image's own size, so an image of another
    // size must have been refused above.
    const bool written =
        ScsiCommandOut(device, make_command(CMD_WRITE_FIRMWARE_IMAGE), LOOPER_FIRMWARE_IMAGE_SIZE,
                       reinterpret_cast<uint8_t*>(firmware.image.data()));
    device.Close();
    if (!written)
    {
        m_prompt.message(this, text(ZuviviTexts::TITLE), text(ZuviviTexts::FIRMWARE_UPDATE_FAILED));
        return false;
    }
    return true;
}

// The label follows the stored path, not the argument: a pedal refused for its firmware turns the
// buttons off without the "no pedal" text. The path must therefore be up to date before this call.
void CSdkManager_MFCDlg::set_buttons(bool enabled)
{
    m_btnExport->setEnabled(enabled);
    m_btnImport->setEnabled(enabled);
    // Off buttons alone do not say why; a missing pedal is worth the words.
    m_lblNoPedal->setVisible(m_strDevicePath.empty());
}

void CSdkManager_MFCDlg::OnExportClicked()
{
    // The worker is null once the window has shut down.
    if (m_bBusy || !m_pWorker)
        return;
    const QString path =
        m_prompt.save_file(this, text(ZuviviTexts::EXPORT_NAME), text(ZuviviTexts::EXPORT_SUFFIX),
                           text(ZuviviTexts::WAVE_FILTER));
    if (path.isEmpty())
        return;
    // The save dialog does not ask; a file that is there is replaced only after a Yes.
    if (QFileInfo::exists(path) &&
        !m_prompt.question(this, text(ZuviviTexts::QUESTION_TITLE),
                           text(ZuviviTexts::EXPORT_REPLACE_QUESTION)
                               .arg(QDir::toNativeSeparators(QFileInfo(path).fileName()))))
        return;
    m_strExportPath = path;
    start_transfer(WORK_EXPORT);
}

void CSdkManager_MFCDlg::OnImportClicked()
{
    if (m_bBusy || !m_pWorker)
        return;
    // Asked before the file dialog; a No here or a cancel there leaves the pedal and the stored
    // import path as they were.
    if (!m_prompt.question(nullptr, text(ZuviviTexts::QUESTION_TITLE),
                           text(ZuviviTexts::IMPORT_WARNING)))
        return;
    const QString path = m_prompt.open_file(this, text(ZuviviTexts::WAVE_FILTER));
    if (path.isEmpty())
        return;
    m_strImportPath = path;
    start_transfer(WORK_IMPORT);
}

void CSdkManager_MFCDlg::start_transfer(int request)
{
    // Both file paths are filled in whatever the request; the one not concerned is empty or left
    // from an earlier transfer.
    STransferJob job;
    job.request = request;
    job.devicePath = m_strDevicePath;
    job.model = m_nModel;
    job.exportPath = m_strExportPath;
    job.importPath = m_strImportPath;
    // Takes the worker's answer, so a refused request leaves the window ready for the next click.
    // OnTransferFinished clears the flag.
    m_bBusy = m_pWorker->request(job);
}

// The worker waits in each of these until its message is handled, as for a sent message.
void CSdkManager_MFCDlg::OnSetPos(int position)
{
    // The worker may be gone by now, as a queued call can still arrive after shut_down; hence the
    // test before handled().
    m_prgTransfer->setValue(position);
    if (m_pWorker)
        m_pWorker->handled();
}

void CSdkManager_MFCDlg::OnTransferMessage(const QString& message)
{
    // The worker is released only after the user has closed the box, so the transfer does not run
    // on behind it.
    m_prompt.message(this, text(ZuviviTexts::TITLE), message);
    if (m_pWorker)
        m_pWorker->handled();
}

void CSdkManager_MFCDlg::OnEnableButtons(bool enabled)
{
    set_buttons(enabled);
    if (m_pWorker)
        m_pWorker->handled();
}

void CSdkManager_MFCDlg::OnTransferFinished(bool complete)
{
    (void)complete;
    // Cleared before anything else, so the window takes clicks and volume changes again; no
    // handled() is sent from here.
    m_bBusy = false;
    if (!m_bChangePending)
        return;
    // A volume came or went during the transfer: look again now that the device is free.
    m_bChangePending = false;
    // However many changes came during the transfer, they share one flag, and this one search
    // covers them.
    if (identify())
    {
        set_buttons(firmware_check());
    }
    else
    {
        // Cleared first, because set_buttons shows the "no pedal" label only for an empty path.
        m_strDevicePath.clear();
        set_buttons(false);
    }
}

void CSdkManager_MFCDlg::OnPollDevices()
{
    // Takes every pending change in one tick and ends at the first DEVICE_CHANGE_NONE. The Windows
    // access keeps the default poll_change, so there the loop ends at once and changes come
    // through nativeEvent.
    for (EDeviceChange change = m_access.poll_change(); change != DEVICE_CHANGE_NONE;
         change = m_access.poll_change())
        OnDeviceChange(change);
}

void CSdkManager_MFCDlg::OnDeviceChange(int change)
{
    // The device is null after shut_down, when late messages may still come in.
    if (!m_pDevice)
        return;
    if (m_bBusy)
    {
        // The worker holds the device; a failing pedal stops the transfer with a message.
        m_bChangePending = true;
        return;
    }
    if (change == DEVICE_CHANGE_ARRIVAL)
    {
        // The buttons are switched on only after both steps succeed; otherwise they keep their
        // state and just the label is brought up to date.
        if (identify() && firmware_check())
            set_buttons(true);
        else
            m_lblNoPedal->setVisible(m_strDevicePath.empty());
    }
    else if (change == DEVICE_CHANGE_REMOVAL)
    {
        // Searched in model order, as identification does: the pedal is still there only
        // when that search ends at the model last identified.
        std::string path;
        // Local variables instead of identify(), so the stored path and model stay untouched while
        // the pedal is still there. If model 1 was in use and the search now ends at model 0, the
        // pedal counts as gone.
        uint8_t model = 0;
        if (!identify_pedal(m_access, path, model) || model != m_nModel)
        {
            m_strDevicePath.clear();
            set_buttons(false);
        }
    }
}

void CSdkManager_MFCDlg::OnAbout()
{
    CAboutDlg about(m_icon, this);
    about.exec();
}

void CSdkManager_MFCDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isMinimized())
    {
        // A minimised window gets its icon in the middle: with a width of 100 and a 32-pixel icon,
        // x is 34.
        const QPixmap icon = m_icon.pixmap(32, 32);
        painter.drawPixmap((width() - icon.width()) / 2, (height() - icon.height()) / 2, icon);
        return;
    }
    // The background is stretched to the window's size, which would look jagged without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), m_pixBackground);
}

// The order matters: the timer stops first so that no poll starts a new search, then the worker
// goes, then the device. The null pointers left behind turn later clicks and device changes away,
// and calling this again does nothing.
void CSdkManager_MFCDlg::shut_down()
{
    m_tmrDevices.stop();
    // The worker must be gone before the device it uses.
    if (m_pWorker)
        m_pWorker->stop();
    m_pWorker.reset();
    m_pDevice.reset();
}

void CSdkManager_MFCDlg::closeEvent(QCloseEvent* event)
{
    // Done on closing and not left to the destructor, since a closed dialog object can live on.
    shut_down();
    QDialog::closeEvent(event);
}

void CSdkManager_MFCDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
#ifdef Q_OS_WIN
    // Show events can come more than once; the flag keeps the About item from being added again.
    if (!m_bSystemMenu)
    {
        // FALSE asks for this window's own copy of the system menu, which may be changed; TRUE
        // would reset it to the default.
        HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
        if (menu != nullptr)
        {
            const QString item = text(ZuviviTexts::ABOUT_MENU);
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, ABOUT_COMMAND, reinterpret_cast<LPCWSTR>(item.utf16()));
        }
        m_bSystemMenu = true;
    }
#endif
}

bool CSdkManager_MFCDlg::nativeEvent(const QByteArray& eventType, void* message,
                                     NativeResult* result)
{
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG")
    {
        const MSG* msg = static_cast<const MSG*>(message);
        // The mask drops the bits Windows uses itself: 0x0012 becomes 0x0010, which is
        // ABOUT_COMMAND. Returning true keeps Qt from handling the command as well.
        if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == ABOUT_COMMAND)
        {
            OnAbout();
            *result = 0;
            return true;
        }
        // A volume change is acted on but not consumed; the message still goes on to the base
        // class.
        const EDeviceChange change = m_access.native_change(message);
        if (change != DEVICE_CHANGE_NONE)
            OnDeviceChange(change);
    }
#endif
    return QDialog::nativeEvent(eventType, message, result);
}
