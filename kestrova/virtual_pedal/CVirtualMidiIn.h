// Input port object of the virtual MIDI system (what RtMidiIn is to RtMidi).
//
// Like RtMidi it ignores system-exclusive, timing and active-sensing messages
// until ignoreTypes says otherwise, and it delivers each message through the
// installed callback on the sending pedal's thread. Without a callback the
// messages are dropped (this interface has no polling read).
// Threads: open/close/setCallback on the owner's thread; dispatch on the
// pedal's. No callback runs after closePort() or the destructor returned.
#pragma once

#include "midi/CMidiPorts.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class CVirtualDevice;
class CVirtualMidiSystem;

class CVirtualMidiIn : public CMidiInPort
{
public:
    explicit CVirtualMidiIn(CVirtualMidiSystem* system);
    ~CVirtualMidiIn() override;

    unsigned int getPortCount() override;
    std::string getPortName(unsigned int index) override;
    void openPort(unsigned int index, const std::string& portName) override;
    void closePort() override;
    bool isPortOpen() const override;
    void setCallback(MidiInputCallback callback, void* userData) override;
    void ignoreTypes(bool midiSysex, bool midiTime, bool midiSense) override;

    // Called by the device with one message (or one piece of one).
    void dispatch(const unsigned char* message, size_t size);

private:
    CVirtualMidiSystem* m_pSystem;
    std::shared_ptr<CVirtualDevice> m_device; // owner's thread only

    mutable std::mutex m_mutex; // the fields below
    MidiInputCallback m_callback = nullptr;
    void* m_pUserData = nullptr;
    bool m_bIgnoreSysex = true;
    bool m_bIgnoreTime = true;
    bool m_bIgnoreSense = true;
    bool m_bInSysex = false; // a split sysex message is being passed on
    bool m_bFirst = true;
    std::chrono::steady_clock::time_point m_last;
    std::vector<unsigned char> m_message; // reused for every callback
};
