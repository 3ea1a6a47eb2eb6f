// The firmware side of the main window: choosing a pack file, the update
// itself, the web firmware list and the application update check.
#include "app/KestrovaQT.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>

void KestrovaQT::OnOpenFirmwareFile() {}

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
}

bool KestrovaQT::update_from_pack(const QString&)
{
    return false;
}

bool KestrovaQT::order_blocks_by_address(BlockOrderList&)
{
    return false;
}

bool KestrovaQT::erase_block_sectors(const QString&, unsigned int)
{
    return false;
}

bool KestrovaQT::write_block(const QString&, const unsigned char*, unsigned int)
{
    return false;
}

unsigned int KestrovaQT::write_first_sector_last(EFlashType, unsigned int, unsigned int,
                                                 const unsigned char*, unsigned int)
{
    return 0;
}

unsigned int KestrovaQT::get_version_from_file_name(const QString&)
{
    return 0;
}

void KestrovaQT::load_web_firmware_list() {}

void KestrovaQT::init_online_update() {}

void KestrovaQT::OnDownloadFinished(QNetworkReply* reply)
{
    if (reply)
        reply->deleteLater();
}
