/*
 * Sends messages to a virtual device picked by its place in the output port list. openPort looks
 * the device up and keeps a shared pointer to it, which sendMessage uses until closePort drops it.
 */
#include "virtual_pedal/CVirtualMidiOut.h"

#include "virtual_pedal/CVirtualDevice.h"
#include "virtual_pedal/CVirtualMidiSystem.h"

CVirtualMidiOut::CVirtualMidiOut(CVirtualMidiSystem* system) : m_pSystem(system) {}

CVirtualMidiOut::~CVirtualMidiOut()
{
    closePort();
}

// Each call is counted as a look, which lets a test notice that a polling thread has listed the
// ports.
unsigned int CVirtualMidiOut::getPortCount()
{
    m_pSystem->count_output_look();
    return m_pSystem->port_count(false);
}

std::string CVirtualMidiOut::getPortName(unsigned int index)
{
    return m_pSystem->port_name(false, index);
}

void CVirtualMidiOut::openPort(unsigned int index, const std::string& /*portName*/)
{
    if (m_device)
        return; // RtMidi only warns: a connection already exists
    std::string failure;
    if (m_pSystem->fail_open(failure))
        throw CMidiError(failure);
    // A bad index leaves m_device null, so the port still reports closed after the throw.
    m_device = m_pSystem->device_at(false, index);
    if (!m_device)
        throw CMidiError("the 'portNumber' argument (" + std::to_string(index) + ") is invalid.");
}

void CVirtualMidiOut::closePort()
{
    m_device.reset();
}

bool CVirtualMidiOut::isPortOpen() const
{
    return m_device != nullptr;
}

void CVirtualMidiOut::sendMessage(const unsigned char* message, size_t size)
{
    if (m_device && message && size > 0)
        m_device->send(message, size);
}
