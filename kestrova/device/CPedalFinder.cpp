#include "device/CPedalFinder.h"

#include "midi/CMidiPorts.h"

#include <algorithm>
#include <memory>

namespace
{
// The port pair carries each index in 16 bits; ports listed beyond that
// could not be opened by their own number.
const unsigned int kMaxPorts = 0x10000;
const int kMaxDisplayName = 200;
} // namespace

QString SPedalPort::display_name() const
{
    // MIDI systems name their ports in UTF-8.
    QString text = QString::fromUtf8(name.data(), int(std::min<size_t>(name.size(), 1024)));
    if (text.size() > kMaxDisplayName)
        text = text.left(kMaxDisplayName - 3) + "...";
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return text;
}

CPedalFinder::CPedalFinder(CUSBConnect& usb) : m_usb(usb) {}

CPedalFinder::CPedalFinder(CUSBConnect& usb, const SLimits& limits) : m_usb(usb), m_limits(limits)
{
}

bool CPedalFinder::scan()
{
    m_vecInNames.clear();
    m_vecOutNames.clear();
    m_nNextIn = 0;
    m_nOpened = 0;
    m_bStoppedEarly = false;
    m_strError.clear();
    m_start = std::chrono::steady_clock::now();
    try
    {
        // Both objects only list ports; the device object opens its own.
        std::unique_ptr<CMidiInPort> in =
            CMidiBackend::instance()->create_in("RtMidi Input Client", 100);
        std::unique_ptr<CMidiOutPort> out =
            CMidiBackend::instance()->create_out("RtMidi Output Client");
        const unsigned int nIn = std::min(in->getPortCount(), kMaxPorts);
        const unsigned int nOut = std::min(out->getPortCount(), kMaxPorts);
        // Equal names on most MIDI systems; JACK's ports differ by their
        // direction words, which the pair name leaves out.
        for (unsigned int i = 0; i < nIn; ++i)
            m_vecInNames.push_back(in->getPairName(i));
        for (unsigned int j = 0; j < nOut; ++j)
            m_vecOutNames.push_back(out->getPairName(j));
    }
    catch (const CMidiError& error)
    {
        m_strError = QString::fromStdString(error.getMessage());
    }
    catch (const std::exception& error)
    {
        // Anything else a MIDI system may throw ends the scan the same way.
        m_strError = QString::fromLocal8Bit(error.what());
    }
    if (!m_strError.isEmpty())
    {
        m_vecInNames.clear();
        m_vecOutNames.clear();
    }
    m_vecOutTaken.assign(m_vecOutNames.size(), false);
    return m_strError.isEmpty();
}

bool CPedalFinder::open_next()
{
    m_current = SPedalPort();
    for (; m_nNextIn < m_vecInNames.size(); ++m_nNextIn)
    {
        const unsigned int i = m_nNextIn;
        for (unsigned int j = 0; j < m_vecOutNames.size(); ++j)
        {
            if (m_vecOutTaken[j] || m_vecOutNames[j] != m_vecInNames[i])
                continue;
            const auto spent = std::chrono::steady_clock::now() - m_start;
            if (m_nOpened >= m_limits.max_candidates ||
                spent >= std::chrono::milliseconds(m_limits.time_ms))
            {
                m_bStoppedEarly = true;
                m_nNextIn = unsigned(m_vecInNames.size());
                return false;
            }
            ++m_nOpened;
            // A pedal whose record cannot be read is unknown, not the model
            // of whatever was opened before it.
            m_usb.m_sDeviceInfo = SPedalPort().info;
            bool opened = false;
            try
            {
                opened = m_usb.open((j << 16) | (i & 0xFFFF));
            }
            catch (const std::exception&)
            {
                m_usb.close();
            }
            if (!opened)
                continue;
            m_vecOutTaken[j] = true;
            m_current.in_index = i;
            m_current.out_index = j;
            m_current.name = m_vecInNames[i];
            m_current.info = m_usb.m_sDeviceInfo;
            m_current.mode = m_usb.get_transfer_mode();
            ++m_nNextIn; // the other outputs of this input are not tried
            return true;
        }
    }
    return false;
}

bool CPedalFinder::find_all(std::vector<SPedalPort>& pedals)
{
    pedals.clear();
    if (!scan())
        return false;
    while (open_next())
    {
        m_usb.close();
        pedals.push_back(m_current);
    }
    return true;
}
