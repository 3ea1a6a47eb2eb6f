#include "cli/CCliPedal.h"

#include "cli/CliCancel.h"
#include "device/ModelInfo.h"
#include "midi/CMidiPorts.h"
#include "util/CPrompt.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace
{
unsigned long long flash_commands(const CVirtualPedal& pedal)
{
    return static_cast<unsigned long long>(pedal.commands(CVirtualPedal::CMD_WRITE)) +
           pedal.commands(CVirtualPedal::CMD_ERASE);
}
} // namespace

CCliPedal::CCliPedal() : m_store(&m_usb)
{
    m_store.set_cancel_flag(&CliCancel::flag());
}

CCliPedal::~CCliPedal()
{
    m_usb.close();
    if (m_pPedal)
    {
        m_pMidi->unplug(m_pPedal.get());
        CMidiBackend::set_instance(nullptr);
    }
}

bool CCliPedal::use_virtual(const QString& file, unsigned int model_id)
{
    m_strFile = file;
    m_pMidi.reset(new CVirtualMidiSystem);
    m_pPedal.reset(new CVirtualPedal(SVirtualPedalConfig::for_model(model_id, false)));
    if (QFileInfo::exists(file) && !m_pPedal->load_flash(QFile::encodeName(file).toStdString()))
    {
        m_strError = QString("Cannot load the virtual pedal's flash from %1: %2")
                         .arg(QDir::toNativeSeparators(file),
                              QString::fromStdString(m_pPedal->last_error()));
        return false;
    }
    // "usb": the real link's speed; "usb*N": N times faster, so tests can
    // stop a transfer at a chosen point without waiting minutes.
    const QByteArray linkText = qgetenv("KESTROVA_VIRTUAL_LINK");
    if (linkText.startsWith("usb"))
    {
        CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
        const double factor = linkText.startsWith("usb*") ? linkText.mid(4).toDouble() : 1.0;
        if (factor > 0 && factor != 1.0)
        {
            link.bytes_per_ms *= factor;
            for (double& ms : link.process_ms)
                ms /= factor;
        }
        m_pPedal->set_link_model(&link);
    }
    CMidiBackend::set_instance(m_pMidi.get());
    m_pMidi->plug(m_pPedal.get());
    m_nFlashCommands = flash_commands(*m_pPedal);
    m_bRequested = m_pPedal->update_mode_requested();
    // A new file is written at once, so the pedal is there next time.
    if (!QFileInfo::exists(file))
    {
        m_nFlashCommands = ~0ull;
        return save();
    }
    return true;
}

bool CCliPedal::save()
{
    // A request for update mode counts too: it takes effect at the next
    // start, which for this pedal is the next run.
    if (!m_pPedal || (flash_commands(*m_pPedal) == m_nFlashCommands &&
                      m_pPedal->update_mode_requested() == m_bRequested))
        return true;
    // save_flash writes beside the file and moves it over it, so an
    // interrupted save never leaves half a flash behind.
    QDir().mkpath(QFileInfo(m_strFile).absolutePath());
    if (!m_pPedal->save_flash(QFile::encodeName(m_strFile).toStdString()))
    {
        m_strError = QString("Cannot save the virtual pedal's flash to %1")
                         .arg(QDir::toNativeSeparators(m_strFile));
        return false;
    }
    m_nFlashCommands = flash_commands(*m_pPedal);
    m_bRequested = m_pPedal->update_mode_requested();
    return true;
}

const SModelInfo* CCliPedal::model() const
{
    return get_model_info(m_usb.m_sDeviceInfo.model_id);
}

bool CCliPedal::connect(bool needUpdateMode)
{
    try
    {
        // As the window: the first input port whose name an output port
        // shares and that opens.
        std::unique_ptr<CMidiInPort> in =
            CMidiBackend::instance()->create_in("RtMidi Input Client", 100);
        std::unique_ptr<CMidiOutPort> out =
            CMidiBackend::instance()->create_out("RtMidi Output Client");
        const unsigned int nIn = in->getPortCount();
        const unsigned int nOut = out->getPortCount();
        for (unsigned int i = 0; i < nIn; ++i)
        {
            const std::string nameIn = in->getPortName(i);
            for (unsigned int j = 0; j < nOut; ++j)
            {
                if (out->getPortName(j) != nameIn)
                    continue;
                if (!m_usb.open((j << 16) | (i & 0xFFFF)))
                    continue;
                if (m_usb.get_transfer_mode() == TRANSFER_MODE_8BIT || !needUpdateMode)
                    return true;

                const SModelInfo* info = model();
                if (info && info->update_by_command != 0)
                {
                    m_usb.send_update_mode_request();
                    m_usb.close();
                    m_strError = "Please replug the USB cable to enter update mode!";
                }
                else
                {
                    m_usb.close();
                    m_strError = "You should enter update mode first! For how to enter update "
                                 "mode, please refer to the manual";
                }
                return false;
            }
        }
    }
    catch (const CMidiError& error)
    {
        m_strError = QString::fromStdString(error.getMessage());
        return false;
    }
    catch (const std::exception& error)
    {
        m_strError = QString::fromLocal8Bit(error.what());
        return false;
    }
    m_strError = "No device connected !";
    return false;
}

bool CCliPedal::connect_songs()
{
    if (!connect(true))
        return false;
    const SModelInfo* info = model();
    if (info == nullptr || info->id == MODEL_ID_UNKNOWN)
    {
        m_strError = "Unknown device connected !";
        return false;
    }
    if (info->song_count == 0)
    {
        m_strError = QString("The %1 holds no songs.").arg(QString::fromLatin1(info->name));
        return false;
    }
    if (m_store.load_song_info() != ACTION_OK)
    {
        m_strError = "Load song info failed !";
        return false;
    }
    return true;
}
