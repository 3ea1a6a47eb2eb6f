/*
 * Receives messages from a virtual device and passes those that survive the type filters to one
 * callback. openPort registers the object as a listener on the device, after which dispatch runs
 * for each message until closePort removes it. The filter flags, callback and sysex state are
 * shared between the two threads under m_mutex, while m_device is used without the lock.
 */
#include "virtual_pedal/CVirtualMidiIn.h"

#include "virtual_pedal/CVirtualDevice.h"
#include "virtual_pedal/CVirtualMidiSystem.h"

CVirtualMidiIn::CVirtualMidiIn(CVirtualMidiSystem* system) : m_pSystem(system) {}

CVirtualMidiIn::~CVirtualMidiIn()
{
    closePort();
}

unsigned int CVirtualMidiIn::getPortCount()
{
    return m_pSystem->port_count(true);
}

std::string CVirtualMidiIn::getPortName(unsigned int index)
{
    return m_pSystem->port_name(true, index);
}

void CVirtualMidiIn::openPort(unsigned int index, const std::string& /*portName*/)
{
    if (m_device)
        return; // RtMidi only warns: a connection already exists
    std::string failure;
    if (m_pSystem->fail_open(failure))
        throw CMidiError(failure);
    std::shared_ptr<CVirtualDevice> device = m_pSystem->device_at(true, index);
    if (!device)
        throw CMidiError("the 'portNumber' argument (" + std::to_string(index) + ") is invalid.");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInSysex = false;
        m_bFirst = true;
    }
    // The stream state is reset before add_listener, since dispatch may run on the pedal's thread
    // as soon as the listener is known.
    m_device = device;
    m_device->add_listener(this);
}

void CVirtualMidiIn::closePort()
{
    if (!m_device)
        return;
    m_device->remove_listener(this);
    m_device.reset();
}

bool CVirtualMidiIn::isPortOpen() const
{
    return m_device != nullptr;
}

void CVirtualMidiIn::setCallback(MidiInputCallback callback, void* userData)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_callback)
        return; // RtMidi warns and keeps the first callback
    m_callback = callback;
    m_pUserData = userData;
}

void CVirtualMidiIn::ignoreTypes(bool midiSysex, bool midiTime, bool midiSense)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bIgnoreSysex = midiSysex;
    m_bIgnoreTime = midiTime;
    m_bIgnoreSense = midiSense;
}

// The callback runs with m_mutex held, so it must not call setCallback, ignoreTypes or openPort on
// this object.
void CVirtualMidiIn::dispatch(const unsigned char* message, size_t size)
{
    if (size == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    bool sysex = m_bInSysex || message[0] == 0xF0;
    // Tracked before filtering, so later pieces of an ignored sysex are ignored too: F0 01 sets
    // the flag, and 02 F7 still counts as sysex and clears it.
    m_bInSysex = sysex && message[size - 1] != 0xF7;
    if (sysex && m_bIgnoreSysex)
        return;
    if (!sysex && m_bIgnoreTime && (message[0] == 0xF1 || message[0] == 0xF8))
        return;
    if (!sysex && m_bIgnoreSense && message[0] == 0xFE)
        return;
    if (!m_callback)
        return;
    auto now = std::chrono::steady_clock::now();
    // The time runs from the last delivered message; filtered ones do not move m_last.
    double delta = m_bFirst ? 0.0 : std::chrono::duration<double>(now - m_last).count();
    m_bFirst = false;
    m_last = now;
    m_message.assign(message, message + size);
    m_callback(delta, &m_message, m_pUserData);
}
