// The firmware side of the main window: choosing a pack file, the update
// itself, the web firmware list and the application update check. The work
// is done by the firmware classes; the window supplies the pedal, the pack
// reader, its progress bar and its work state.
#include "app/KestrovaQT.h"

#include "app/CAppUpdateOffer.h"

#include "device/ModelInfo.h"
#include "firmware/CFirmwareUpdater.h"
#include "firmware/CMyHttp.h"
#include "firmware/CServerAddress.h"
#include "firmware/CWebFirmwareList.h"
#include "util/CLogFile.h"
#include "util/CPrompt.h"
#include "util/CSettings.h"
#include "util/TUVO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace
{

// The server's base address without a trailing "/", so that the paths,
// which all start with "/", do not make a double slash.
QString server_base()
{
    QString base = CSettings::update_server().trimmed();
    while (base.endsWith('/'))
        base.chop(1);
    return base;
}

} // namespace

QString KestrovaQT::app_folder() const
{
    if (!m_strAppFolder.isEmpty())
        return m_strAppFolder;
    return QCoreApplication::applicationDirPath() + "/";
}

bool KestrovaQT::shift_held() const
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

void KestrovaQT::open_url(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void KestrovaQT::init_download_ctrls()
{
    // Under Update, where the tab is empty, so nothing moves when it shows.
    const QRect update = ui.m_btnUpdate->geometry();
    m_btnCancelDownload = new QPushButton(tr("Cancel"), ui.m_tabFirmwareUpdate);
    m_btnCancelDownload->setObjectName(QStringLiteral("m_btnCancelDownload"));
    m_btnCancelDownload->setGeometry(update.x(), update.bottom() + 16, update.width(), 41);
    m_btnCancelDownload->setToolTip(tr("Stop the download; the pedal is not changed (Esc)"));
    m_btnCancelDownload->hide();
    connect(m_btnCancelDownload, &QPushButton::clicked, this, &KestrovaQT::OnCancelDownload);
    connect(CMyHttp::get_instance(), &CMyHttp::busy_changed, this, &KestrovaQT::OnDownloadBusy);
    init_backup_first_box();
}

void KestrovaQT::OnDownloadBusy(bool busy)
{
    // Only the update's own downloads can be cancelled; once they are done
    // the flash writes begin and must run to their end.
    const bool offer = busy && m_eWorkState == WS_UPDATE_FIRMWARE && !m_bDownloadCancelled;
    m_btnCancelDownload->setEnabled(offer);
    m_btnCancelDownload->setVisible(offer);
}

void KestrovaQT::OnCancelDownload()
{
    if (m_eWorkState == WS_UPDATE_FIRMWARE && m_bBackingUpFirst)
    {
        // The back-up before the update stops at its next page; the update
        // then does not begin.
        m_bCancelTransfer.store(true);
        m_btnCancelDownload->setEnabled(false);
        return;
    }
    if (m_eWorkState != WS_UPDATE_FIRMWARE || !CMyHttp::get_instance()->running())
        return;
    m_bDownloadCancelled = true;
    m_btnCancelDownload->setEnabled(false);
    CMyHttp::get_instance()->cancel();
}

bool KestrovaQT::server_address_allowed(const QString& url)
{
    const QString refusal = CServerAddress::refusal(QUrl(url));
    if (refusal.isEmpty())
        return true;
    CLogFile::get_instance()->log("%s", qPrintable(refusal));
    if (!m_bServerRefusalShown)
    {
        m_bServerRefusalShown = true;
        TUVO::AfxMessageBox(refusal);
    }
    return false;
}

CFirmwareUpdater KestrovaQT::make_updater()
{
    CFirmwareUpdater updater(m_pUsbConnect.get(), &m_packFile, this);
    updater.set_progress_setter([this](int value) { ui.progressBar->setValue(value); });
    updater.set_work_progress([this](quint64 done, quint64 total) { show_time_left(done, total); });
    return updater;
}

void KestrovaQT::OnOpenFirmwareFile()
{
    const QString folder = read_config("/Config/FirmwareDir");
    const QString path = CPrompt::instance()->open_file_name(this, tr("Open firmware file"), folder,
                                                             tr("DAT Files(*.dat)"));
    if (path.isEmpty())
        return;
    write_config("/Config/FirmwareDir", TUVO::get_folder_from_path(path));
    ui.m_editPath->setText(path);
}

void KestrovaQT::OnSelectLocalFile(bool)
{
    // The box's own state decides, so a call from code shows the same as a click.
    const bool local = ui.m_btnSelLocal->checkState() == Qt::Checked;
    ui.m_labelPath->setVisible(local);
    ui.m_btnOpen->setVisible(local);
    ui.m_editPath->setVisible(local);
    ui.m_comNewSoftware->setVisible(!local);
    ui.m_labelNewSoftware->setVisible(!local);
}

void KestrovaQT::OnUpdateFirmware()
{
    if (m_eWorkState != WS_IDLE)
        return;

    bool ok = false;
    CFirmwareUpdater updater = make_updater();
    // With the box checked the songs are backed up after the update's
    // checks and questions, right before the first erase; no folder chosen,
    // or a back-up that fails or is cancelled, stops the update there.
    updater.set_before_erase(
        [this]()
        {
            QString folder;
            return ask_backup_before_update(folder) &&
                   (folder.isEmpty() || backup_before_update(folder));
        });
    if (ui.m_btnSelLocal->checkState() == Qt::Checked)
    {
        const QString path = ui.m_editPath->text();
        if (path.isEmpty())
        {
            TUVO::AfxMessageBox(tr("No update file selected !"));
            return;
        }
        begin_work_state(WS_UPDATE_FIRMWARE);
        ok = updater.update_from_pack(path, [this] { return shift_held(); });
    }
    else
    {
        // The combo box and the paths can disagree after a failed list fetch.
        const int index = ui.m_comNewSoftware->currentIndex();
        if (m_vecWebFirmwarePath.isEmpty() || index < 0 || index >= m_vecWebFirmwarePath.size())
            return;
        const QString url = server_base() + m_vecWebFirmwarePath[index];
        // The setting may have changed since the list came.
        m_bServerRefusalShown = false;
        if (!server_address_allowed(url))
        {
            CFirmwareUpdater::show_result(false);
            return;
        }
        // Busy before the download: its event loop must not let a second
        // press of Update, a song command or a reconnection in. The version
        // question comes after it, from the signed version, not the name.
        begin_work_state(WS_UPDATE_FIRMWARE);
        m_bDownloadCancelled = false;
        ok = updater.update_from_web(url, [this] { return shift_held(); });
        if (!ok && m_bDownloadCancelled)
        {
            // Nothing was erased: Cancel is offered only while downloading.
            TUVO::AfxMessageBox(tr("Cancelled: the pedal was not changed."));
            end_work_state();
            return;
        }
    }
    // A No to one of the update's questions is no failure; a stopped
    // back-up has said why itself.
    if (!updater.declined() && !updater.stopped_before_erase())
        CFirmwareUpdater::show_result(ok);
    end_work_state();
}

bool KestrovaQT::update_from_pack(const QString& path)
{
    begin_work_state(WS_UPDATE_FIRMWARE);
    return make_updater().update_from_pack(path, [this] { return shift_held(); });
}

bool KestrovaQT::order_blocks_by_address(BlockOrderList& out)
{
    return make_updater().order_blocks_by_address(out);
}

bool KestrovaQT::erase_block_sectors(const QString& layoutPath, unsigned int size)
{
    return make_updater().erase_block_sectors(layoutPath, size);
}

bool KestrovaQT::write_block(const QString& layoutPath, const unsigned char* image,
                             unsigned int size)
{
    return make_updater().write_block(layoutPath, image, size);
}

unsigned int KestrovaQT::write_first_sector_last(EFlashType type, unsigned int start,
                                                 unsigned int firstSectorSize,
                                                 const unsigned char* image, unsigned int size)
{
    return make_updater().write_first_sector_last(type, start, firstSectorSize, image, size);
}

unsigned int KestrovaQT::get_version_from_file_name(const QString& name)
{
    return CFirmwareUpdater::get_version_from_file_name(name);
}

void KestrovaQT::load_web_firmware_list()
{
    const QString url = server_base() + CWebFirmwareList::kListPath;
    if (!server_address_allowed(url))
        return;
    QByteArray body;
    if (!CMyHttp::get_instance()->get(url, body))
        return;
    // The fetch ran an event loop: the pedal may have gone meanwhile.
    if (m_pUsbConnect->get_transfer_mode() != TRANSFER_MODE_8BIT)
        return;

    const SModelInfo* info = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (!info)
    {
        ui.m_btnSelLocal->setCheckState(Qt::Checked);
        OnSelectLocalFile(true);
        return;
    }

    CWebFirmwareList list;
    if (!list.parse(body.constData(), size_t(body.size())))
    {
        TUVO::AfxMessageBox(tr("Open web firmware info failed !"));
        return;
    }

    // A fresh list replaces the old one in both, so an index into the combo
    // box is always an index into the paths.
    m_vecWebFirmwarePath.clear();
    ui.m_comNewSoftware->clear();
    for (const CWebFirmwareList::SEntry& entry : list.entries_for_model(info->id))
    {
        ui.m_comNewSoftware->addItem(entry.label);
        m_vecWebFirmwarePath.push_back(entry.path);
    }
    if (ui.m_comNewSoftware->count() > 0)
        ui.m_comNewSoftware->setCurrentIndex(0);
}

void KestrovaQT::init_online_update()
{
    m_pNetworkManager = new QNetworkAccessManager(this);
    connect(m_pNetworkManager, &QNetworkAccessManager::finished, this,
            &KestrovaQT::OnDownloadFinished);
#ifndef KESTROVA_PACKAGE_MANAGED
    m_pAppOffer = new CAppUpdateOffer(this, m_pNetworkManager, server_base(),
                                      QString::fromLatin1(base_title()),
                                      [this](const QUrl& url) { open_url(url); });
    m_pAppOffer->start();
#endif
}

void KestrovaQT::OnDownloadFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    if (m_pAppOffer)
        m_pAppOffer->finished(reply);
}
