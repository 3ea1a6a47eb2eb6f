// One entry of the virtual MIDI system: a device with an input and/or an
// output port under one name, and the link between the host's port objects
// and the pedal behind it (if any).
//
// Shared (shared_ptr) by the system's list, the port objects opened on it and
// the pedal plugged into it, so none of them dangles when another goes.
// Threads: send() runs on the host's thread, deliver() on the pedal's thread;
// disconnect() may come from any thread. Two locks, never held together:
// m_mutex guards the pedal pointer (host to pedal), m_deliverMutex guards the
// listeners (pedal to host). Callbacks run under m_deliverMutex, so once a
// listener is removed, or the device disconnected, no callback follows.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CVirtualMidiIn;
class CVirtualPedal;

class CVirtualDevice
{
public:
    enum EKind
    {
        KIND_PEDAL,
        KIND_SILENT,     // input and output, never answers
        KIND_INPUT_ONLY, // a lone input port
        KIND_OUTPUT_ONLY // a lone output port
    };

    CVirtualDevice(EKind kind, const std::string& name, CVirtualPedal* pedal = nullptr);

    EKind kind() const { return m_eKind; }
    const std::string& name() const { return m_strName; }
    bool has_input() const { return m_eKind != KIND_OUTPUT_ONLY; }
    bool has_output() const { return m_eKind != KIND_INPUT_ONLY; }
    bool is_present() const { return m_bPresent.load(); }
    bool holds(const CVirtualPedal* pedal) const;

    // Host output port to the device: hands the message to the pedal.
    void send(const unsigned char* message, size_t size);
    // Device to the host's open input ports, one callback per call.
    void deliver(const unsigned char* message, size_t size);

    void add_listener(CVirtualMidiIn* port);
    void remove_listener(CVirtualMidiIn* port);

    // Unplugged or pedal destroyed: nothing travels either way any more.
    void disconnect();

private:
    const EKind m_eKind;
    const std::string m_strName;
    std::atomic<bool> m_bPresent{true};

    mutable std::mutex m_mutex;
    CVirtualPedal* m_pPedal;

    std::mutex m_deliverMutex;
    bool m_bConnected = true;
    std::vector<CVirtualMidiIn*> m_listeners;
};
