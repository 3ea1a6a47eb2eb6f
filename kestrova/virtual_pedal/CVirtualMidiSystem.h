// The simulated computer's MIDI system: the ports of plugged virtual pedals,
// of silent devices and of lone input or output ports, in listing order.
//
// Each device is one entry of an ordered list; input ports list the entries
// that have an input, output ports those that have an output, both in list
// order. A pedal or a silent device shows an input and an output port of the
// same name. plug/unplug make a pedal's ports appear and vanish; ports already
// opened on an unplugged device stay "open" but carry nothing.
//
// Ownership: installed with CMidiBackend::set_instance, owned by the test or
// demo; it must outlive every port object it created. Pedals are not owned.
// Threads: listing, plugging and opening may happen on any thread at once
// (a polling thread counts ports while the GUI thread opens them).
// Failure: as RtMidi: creating objects throws CMidiError when set_fail_create
// is on; opening an index that does not exist throws CMidiError.
#pragma once

#include "midi/CMidiPorts.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CVirtualDevice;
class CVirtualPedal;

class CVirtualMidiSystem : public CMidiBackend
{
public:
    CVirtualMidiSystem();
    ~CVirtualMidiSystem() override;

    std::unique_ptr<CMidiInPort> create_in(const std::string& clientName,
                                           unsigned int queueSizeLimit) override;
    std::unique_ptr<CMidiOutPort> create_out(const std::string& clientName) override;

    // position: index in the device list to insert before; -1 appends.
    // Plugging boots the pedal (update mode when it was asked for).
    void plug(CVirtualPedal* pedal, int position = -1);
    void unplug(CVirtualPedal* pedal);
    void add_silent_device(const std::string& name, int position = -1);
    void add_output_port(const std::string& name, int position = -1);
    void add_input_port(const std::string& name, int position = -1);
    void remove_device(const std::string& name); // first non-pedal entry of that name

    // Creating port objects throws CMidiError(message), as RtMidi does when
    // the computer has no MIDI system.
    void set_fail_create(bool fail, const std::string& message = "MIDI system unavailable");
    // Opening any port throws CMidiError(message).
    void set_fail_open(bool fail, const std::string& message = "port busy");

    // Listing, for the port objects (thread-safe).
    unsigned int port_count(bool input) const;
    std::string port_name(bool input, unsigned int index) const;
    std::shared_ptr<CVirtualDevice> device_at(bool input, unsigned int index) const;
    bool fail_open(std::string& message) const;

    // Output port objects made and output port listings, counted apart for
    // the thread that made this system and for every other (a polling
    // thread), so a test can wait for a poll instead of a fixed time.
    unsigned long long output_looks(bool otherThreads) const;
    void count_output_look(); // for the port objects

private:
    void insert(const std::shared_ptr<CVirtualDevice>& device, int position);

    const std::thread::id m_maker = std::this_thread::get_id();
    std::atomic<unsigned long long> m_looksHere{0};
    std::atomic<unsigned long long> m_looksElsewhere{0};
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CVirtualDevice>> m_devices;
    bool m_failCreate = false;
    std::string m_failCreateMessage;
    bool m_failOpen = false;
    std::string m_failOpenMessage;
};
