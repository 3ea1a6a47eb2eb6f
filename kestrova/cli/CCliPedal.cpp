/*
 * Finds, picks and opens the one pedal a command works on, and lets virtual pedals kept in files
 * stand in for the MIDI ports. use_virtual() has to run before connect(), because the first
 * virtual pedal replaces the MIDI backend. connect_songs() builds on connect(), which lists the
 * pedals, has pick() choose one and opens its ports; a step that fails leaves its message in
 * m_strError and returns false, which stops the rest. Changed virtual flash reaches its file only
 * through save(): the destructor does not write it.
 */
#include "cli/CCliPedal.h"

#include "cli/CliCancel.h"
#include "device/ModelInfo.h"
#include "midi/CMidiPorts.h"
#include "util/CPrompt.h"
#include "util/TUVO.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace
{
// Writes plus erases counted by the pedal. Two equal readings mean no flash command came in
// between, which is how save(SVirtual&) detects a change.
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
    // The order matters: the link is closed while the virtual pedal behind it still exists. The
    // pedals are then unplugged by hand, since m_vecVirtual is destroyed before m_pMidi, which
    // would otherwise be left holding pointers to dead pedals.
    m_usb.close();
    if (!m_vecVirtual.empty())
    {
        for (SVirtual& v : m_vecVirtual)
            m_pMidi->unplug(v.pedal.get());
        CMidiBackend::set_instance(nullptr);
    }
}

bool CCliPedal::use_virtual(const QString& file, unsigned int model_id)
{
    SVirtual v;
    v.file = file;
    v.pedal.reset(new CVirtualPedal(SVirtualPedalConfig::for_model(model_id, false)));
    // A missing file is no error and leaves the new pedal as it was built. A failed load returns
    // before anything is plugged in or the backend is replaced.
    if (QFileInfo::exists(file) && !v.pedal->load_flash(QFile::encodeName(file).toStdString()))
    {
        m_strError =
            QString("Cannot load the virtual pedal's flash from %1: %2")
                .arg(QDir::toNativeSeparators(file), QString::fromStdString(v.pedal->last_error()));
        return false;
    }
    // "usb": the real link's speed; "usb*N": N times faster, so tests can
    // stop a transfer at a chosen point without waiting minutes.
    const QByteArray linkText = qgetenv("KESTROVA_VIRTUAL_LINK");
    if (linkText.startsWith("usb"))
    {
        CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
        // "usb*20" gives a factor of 20: twenty times the bytes per millisecond and a twentieth of
        // each processing time. Text that is not a number gives 0, which the check below turns
        // into plain USB speed.
        const double factor = linkText.startsWith("usb*") ? linkText.mid(4).toDouble() : 1.0;
        if (factor > 0 && factor != 1.0)
        {
            link.bytes_per_ms *= factor;
            for (double& ms : link.process_ms)
                ms /= factor;
        }
        v.pedal->set_link_model(&link);
    }
    // Created once, with the first virtual pedal; later ones are plugged into the same system.
    if (!m_pMidi)
    {
        m_pMidi.reset(new CVirtualMidiSystem);
        CMidiBackend::set_instance(m_pMidi.get());
    }
    m_pMidi->plug(v.pedal.get());
    v.flash_commands = flash_commands(*v.pedal);
    v.requested = v.pedal->update_mode_requested();
    // A new file is written at once, so the pedal is there next time.
    const bool isNew = !QFileInfo::exists(file);
    // A count that no real reading reaches, so the save() below sees a difference and writes the
    // file although no command has run yet.
    if (isNew)
        v.flash_commands = ~0ull;
    m_vecVirtual.push_back(std::move(v));
    return !isNew || save(m_vecVirtual.back());
}

bool CCliPedal::save()
{
    bool ok = true;
    // save(v) stands before ok so that one failure does not keep the remaining pedals from being
    // saved. With several failures, error() tells the last.
    for (SVirtual& v : m_vecVirtual)
        ok = save(v) && ok;
    return ok;
}

bool CCliPedal::save(SVirtual& v)
{
    // A request for update mode counts too: it takes effect at the next
    // start, which for this pedal is the next run. It has no answer, so the
    // pedal's thread may still hold it: let it finish first.
    v.pedal->wait_idle();
    if (flash_commands(*v.pedal) == v.flash_commands &&
        v.pedal->update_mode_requested() == v.requested)
        return true;
    // save_flash writes beside the file and moves it over it, so an
    // interrupted save never leaves half a flash behind.
    QDir().mkpath(QFileInfo(v.file).absolutePath());
    if (!v.pedal->save_flash(QFile::encodeName(v.file).toStdString()))
    {
        m_strError = QString("Cannot save the virtual pedal's flash to %1")
                         .arg(QDir::toNativeSeparators(v.file));
        return false;
    }
    // The readings move forward only after a successful write, so a failed save is tried again by
    // the next call.
    v.flash_commands = flash_commands(*v.pedal);
    v.requested = v.pedal->update_mode_requested();
    return true;
}

const SModelInfo* CCliPedal::model() const
{
    return get_model_info(m_usb.m_sDeviceInfo.model_id);
}

bool CCliPedal::pedals(std::vector<SPedalPort>& found)
{
    CPedalFinder finder(m_usb);
    if (!finder.find_all(found))
    {
        m_strError = finder.error();
        return false;
    }
    // Set only by a search that succeeded; after a failed one, search_cut() still tells about the
    // search before it.
    m_bSearchCut = finder.stopped_early();
    return true;
}

QString CCliPedal::model_name(const SPedalPort& pedal)
{
    const SModelInfo* info = get_model_info(pedal.info.model_id);
    return info ? QString::fromLatin1(info->name) : QString("Unknown Device");
}

QString CCliPedal::pedal_lines(const std::vector<SPedalPort>& pedals)
{
    int nameWidth = 0;
    int modelWidth = 0;
    for (const SPedalPort& p : pedals)
    {
        nameWidth = qMax(nameWidth, p.display_name().size());
        modelWidth = qMax(modelWidth, model_name(p).size());
    }
    QStringList lines;
    for (size_t i = 0; i < pedals.size(); ++i)
    {
        const SPedalPort& p = pedals[i];
        // Both texts are 11 characters wide, which keeps the columns after them aligned.
        const QString mode = p.mode == TRANSFER_MODE_8BIT ? "update mode" : "app mode   ";
        lines << QString("%1  %2  %3  %4  V%5  ports in %6, out %7")
                     .arg(i + 1, 3)
                     .arg(p.display_name().leftJustified(nameWidth))
                     .arg(model_name(p).leftJustified(modelWidth))
                     .arg(mode)
                     .arg(TUVO::convert_version_to_str(p.info.firmware_version))
                     .arg(p.in_index)
                     .arg(p.out_index);
    }
    return lines.join('\n');
}

bool CCliPedal::pick(const std::vector<SPedalPort>& found, SPedalPort& chosen)
{
    if (found.empty())
    {
        m_strError = "No device connected !";
        return false;
    }
    const QString lines = pedal_lines(found);
    if (m_strWanted.isEmpty())
    {
        if (found.size() == 1)
        {
            chosen = found[0];
            return true;
        }
        m_strError = "Several pedals are connected; pick one with --pedal NAME (a name or a "
                     "number from this list):\n" +
                     lines;
        return false;
    }

    // The name as listed, then the number, then the model.
    std::vector<size_t> named;
    std::vector<size_t> ofModel;
    // Model names are compared without spaces or case, so "ab 1" matches a model listed as "AB1".
    // Display names, in contrast, must match exactly.
    const QString wantedModel = m_strWanted.simplified().remove(' ').toUpper();
    for (size_t i = 0; i < found.size(); ++i)
    {
        if (found[i].display_name() == m_strWanted)
            named.push_back(i);
        if (model_name(found[i]).remove(' ').toUpper() == wantedModel)
            ofModel.push_back(i);
    }
    bool numeric = false;
    const unsigned int number = m_strWanted.toUInt(&numeric);
    std::vector<size_t> matches = named;
    // A number counts only when no pedal has it as its name. With three pedals "2" picks index 1,
    // while "0" and "4" are out of range and go on to the model names.
    if (matches.empty() && numeric && number >= 1 && number <= found.size())
        matches.push_back(number - 1);
    if (matches.empty())
        matches = ofModel;
    // One match is needed at whichever step produced matches: two pedals of the same model, asked
    // for by model name, end in the message that lists their numbers.
    if (matches.size() == 1)
    {
        chosen = found[matches[0]];
        return true;
    }
    if (matches.empty())
        m_strError =
            QString("No pedal '%1' is connected. Connected pedals:\n%2").arg(m_strWanted, lines);
    else
        m_strError = QString("'%1' names several pedals; pick one by its number:\n%2")
                         .arg(m_strWanted, lines);
    return false;
}

bool CCliPedal::connect(bool needUpdateMode)
{
    std::vector<SPedalPort> found;
    SPedalPort chosen;
    if (!pedals(found) || !pick(found, chosen))
        return false;
    // Ports are numbered anew when a device comes or goes: the pair must
    // still hold the pedal that was picked.
    m_usb.m_sDeviceInfo = SPedalPort().info;
    if (!m_usb.open(chosen.port_pair()) || m_usb.m_sDeviceInfo.model_id != chosen.info.model_id)
    {
        m_usb.close();
        m_strError = QString("The pedal '%1' went away while it was opened; try again.")
                         .arg(chosen.display_name());
        return false;
    }
    // Recorded before the mode is checked, so connected() names the pedal even when the call then
    // fails because it is in app mode.
    m_connected = chosen;
    if (m_usb.get_transfer_mode() == TRANSFER_MODE_8BIT || !needUpdateMode)
        return true;

    // As the window does with a pedal in app mode.
    const SModelInfo* info = model();
    // Only models with update_by_command set can be switched from here. The request goes out
    // before the port is closed, and the call still fails because the pedal has to be connected
    // again.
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

bool CCliPedal::connect_songs(const std::function<void(CLooperSongData&)>& beforeLoad)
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
    // Runs after the model checks and before the load, so the callback can set up the store
    // knowing that model() is valid and has songs.
    if (beforeLoad)
        beforeLoad(m_store);
    if (m_store.load_song_info() != ACTION_OK)
    {
        m_strError = "Load song info failed !";
        return false;
    }
    return true;
}
