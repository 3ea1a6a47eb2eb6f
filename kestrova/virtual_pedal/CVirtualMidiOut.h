// Output port object of the virtual MIDI system (what RtMidiOut is to RtMidi).
// sendMessage hands the message to the device's pedal on the caller's thread;
// on a closed port, a silent device or an unplugged one the message is lost.
// Threads: the owner's thread only.
#pragma once

#include "midi/CMidiPorts.h"

#include <memory>

class CVirtualDevice;
class CVirtualMidiSystem;

class CVirtualMidiOut : public CMidiOutPort
{
public:
    explicit CVirtualMidiOut(CVirtualMidiSystem* system);
    ~CVirtualMidiOut() override;

    unsigned int getPortCount() override;
    std::string getPortName(unsigned int index) override;
    void openPort(unsigned int index, const std::string& portName) override;
    void closePort() override;
    bool isPortOpen() const override;
    void sendMessage(const unsigned char* message, size_t size) override;

private:
    CVirtualMidiSystem* m_pSystem;
    std::shared_ptr<CVirtualDevice> m_device;
};
