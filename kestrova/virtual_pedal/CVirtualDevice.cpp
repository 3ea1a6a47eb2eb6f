/*
 * Passes messages between the host's ports and the pedal. send() hands a host message to the
 * pedal's receive(), and deliver() hands a device message to dispatch() on each registered
 * listener in turn. After disconnect() both return without doing anything.
 */
#include "virtual_pedal/CVirtualDevice.h"

#include "virtual_pedal/CVirtualMidiIn.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <algorithm>

CVirtualDevice::CVirtualDevice(EKind kind, const std::string& name, CVirtualPedal* pedal)
    : m_eKind(kind), m_strName(name), m_pPedal(pedal)
{
}

bool CVirtualDevice::holds(const CVirtualPedal* pedal) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without the null check, a disconnected device would claim to hold a null pedal.
    return pedal != nullptr && m_pPedal == pedal;
}

void CVirtualDevice::send(const unsigned char* message, size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pPedal)
        m_pPedal->receive(message, size);
}

void CVirtualDevice::deliver(const unsigned char* message, size_t size)
{
    std::lock_guard<std::mutex> lock(m_deliverMutex);
    if (!m_bConnected)
        return;
    // Runs with the lock held, so dispatch() must not add or remove listeners or disconnect:
    // std::mutex is not recursive.
    for (CVirtualMidiIn* port : m_listeners)
        port->dispatch(message, size);
}

void CVirtualDevice::add_listener(CVirtualMidiIn* port)
{
    std::lock_guard<std::mutex> lock(m_deliverMutex);
    if (std::find(m_listeners.begin(), m_listeners.end(), port) == m_listeners.end())
        m_listeners.push_back(port);
}

void CVirtualDevice::remove_listener(CVirtualMidiIn* port)
{
    std::lock_guard<std::mutex> lock(m_deliverMutex);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), port), m_listeners.end());
}

void CVirtualDevice::disconnect()
{
    m_bPresent = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pPedal = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_deliverMutex);
    m_bConnected = false;
}
