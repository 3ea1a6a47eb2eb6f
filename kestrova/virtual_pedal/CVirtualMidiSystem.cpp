/*
 * Keeps the ordered device list from which the port objects get counts, names and devices. Port
 * indexes are not stored: they are worked out on each call by walking the list and skipping
 * entries that are absent or lack the wanted direction. m_mutex guards the list and the failure
 * switches, while the look counters are atomics and need no lock. Devices are taken out of the
 * list under the lock but disconnected after it is released.
 */
#include "virtual_pedal/CVirtualMidiSystem.h"

#include "virtual_pedal/CVirtualDevice.h"
#include "virtual_pedal/CVirtualMidiIn.h"
#include "virtual_pedal/CVirtualMidiOut.h"
#include "virtual_pedal/CVirtualPedal.h"

CVirtualMidiSystem::CVirtualMidiSystem() = default;

CVirtualMidiSystem::~CVirtualMidiSystem()
{
    // Pedals outlive the system in some tests; leave them unplugged.
    std::vector<std::shared_ptr<CVirtualDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices.swap(m_devices);
    }
    for (auto& device : devices)
        device->disconnect();
}

std::unique_ptr<CMidiInPort> CVirtualMidiSystem::create_in(const std::string&, unsigned int)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failCreate)
            throw CMidiError(m_failCreateMessage);
    }
    return std::unique_ptr<CMidiInPort>(new CVirtualMidiIn(this));
}

std::unique_ptr<CMidiOutPort> CVirtualMidiSystem::create_out(const std::string&)
{
    // Counted before the failure check, so an attempt that throws is a look as well.
    count_output_look();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failCreate)
            throw CMidiError(m_failCreateMessage);
    }
    return std::unique_ptr<CMidiOutPort>(new CVirtualMidiOut(this));
}

// Stale entries go first, so position refers to the cleaned list: with A, a vanished entry and B,
// position 1 puts the new device between A and B. A negative position or one past the end appends.
void CVirtualMidiSystem::insert(const std::shared_ptr<CVirtualDevice>& device, int position)
{
    // Caller holds m_mutex. Entries of devices that went away are dropped here.
    for (auto it = m_devices.begin(); it != m_devices.end();)
        it = (*it)->is_present() ? it + 1 : m_devices.erase(it);
    if (position < 0 || static_cast<size_t>(position) >= m_devices.size())
        m_devices.push_back(device);
    else
        m_devices.insert(m_devices.begin() + position, device);
}

// Plugging a pedal that is already present does nothing, so it never gets two entries.
void CVirtualMidiSystem::plug(CVirtualPedal* pedal, int position)
{
    if (!pedal)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& device : m_devices)
        if (device->is_present() && device->holds(pedal))
            return;
    auto device =
        std::make_shared<CVirtualDevice>(CVirtualDevice::KIND_PEDAL, pedal->port_name(), pedal);
    // This runs with m_mutex held, so attach must not call back into the listing functions, which
    // take the same lock.
    pedal->attach(device); // boots before its ports appear
    insert(device, position);
}

void CVirtualMidiSystem::unplug(CVirtualPedal* pedal)
{
    std::shared_ptr<CVirtualDevice> found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
        {
            if ((*it)->holds(pedal))
            {
                // The shared pointer keeps the device alive once the list entry is erased.
                found = *it;
                m_devices.erase(it);
                break;
            }
        }
    }
    if (!found)
        return;
    found->disconnect();
    pedal->detach();
}

void CVirtualMidiSystem::add_silent_device(const std::string& name, int position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    insert(std::make_shared<CVirtualDevice>(CVirtualDevice::KIND_SILENT, name), position);
}

void CVirtualMidiSystem::add_output_port(const std::string& name, int position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    insert(std::make_shared<CVirtualDevice>(CVirtualDevice::KIND_OUTPUT_ONLY, name), position);
}

void CVirtualMidiSystem::add_input_port(const std::string& name, int position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    insert(std::make_shared<CVirtualDevice>(CVirtualDevice::KIND_INPUT_ONLY, name), position);
}

// Pedal entries are skipped even if the name matches, as they also need the detach done by unplug.
// An unknown name is ignored.
void CVirtualMidiSystem::remove_device(const std::string& name)
{
    std::shared_ptr<CVirtualDevice> found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
        {
            if ((*it)->kind() != CVirtualDevice::KIND_PEDAL && (*it)->name() == name)
            {
                found = *it;
                m_devices.erase(it);
                break;
            }
        }
    }
    if (found)
        found->disconnect();
}

void CVirtualMidiSystem::set_fail_create(bool fail, const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCreate = fail;
    m_failCreateMessage = message;
}

void CVirtualMidiSystem::set_fail_open(bool fail, const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failOpen = fail;
    m_failOpenMessage = message;
}

// Copies the message whether or not the switch is on; the return value alone says if opening must
// fail.
bool CVirtualMidiSystem::fail_open(std::string& message) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    message = m_failOpenMessage;
    return m_failOpen;
}

unsigned long long CVirtualMidiSystem::output_looks(bool otherThreads) const
{
    return otherThreads ? m_looksElsewhere.load() : m_looksHere.load();
}

// m_maker is the thread that constructed this system, and looks from any other thread go to the
// second counter.
void CVirtualMidiSystem::count_output_look()
{
    ++(std::this_thread::get_id() == m_maker ? m_looksHere : m_looksElsewhere);
}

unsigned int CVirtualMidiSystem::port_count(bool input) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned int count = 0;
    for (auto& device : m_devices)
        if (device->is_present() && (input ? device->has_input() : device->has_output()))
            ++count;
    return count;
}

// Counts just the entries with the wanted direction: with a lone input port followed by a pedal,
// the pedal is input 1 but output 0. The returned shared pointer stays valid if the device is
// unplugged afterwards.
std::shared_ptr<CVirtualDevice> CVirtualMidiSystem::device_at(bool input, unsigned int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned int count = 0;
    for (auto& device : m_devices)
    {
        if (!device->is_present() || !(input ? device->has_input() : device->has_output()))
            continue;
        if (count++ == index)
            return device;
    }
    return nullptr;
}

// device_at takes m_mutex itself, so it must not be held here. The list may change after
// port_count, in which case an index that was valid then can give an empty name or another
// device's.
std::string CVirtualMidiSystem::port_name(bool input, unsigned int index) const
{
    std::shared_ptr<CVirtualDevice> device = device_at(input, index);
    return device ? device->name() : std::string(); // RtMidi: empty name for a bad index
}
