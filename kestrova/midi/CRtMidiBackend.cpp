#include "midi/CRtMidiBackend.h"

#include <RtMidi.h>

namespace
{
// Runs f and turns a library error into the port interface's error type.
template <typename F> auto guarded(F&& f) -> decltype(f())
{
    try
    {
        return f();
    }
    catch (const RtMidiError& error)
    {
        throw CMidiError(error.getMessage());
    }
}

class CRtMidiInPort : public CMidiInPort
{
public:
    CRtMidiInPort(const std::string& clientName, unsigned int queueSizeLimit)
        : m_in(guarded(
              [&] {
                  return std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, clientName,
                                                    queueSizeLimit);
              }))
    {
#ifdef _WIN32
        // The default sysex buffers are smaller than one read reply (about
        // 1172 bytes on the wire); let a reply arrive whole. The transport
        // still copes with a message delivered in pieces.
        guarded([&] { m_in->setBufferSize(4096, 4); });
#endif
    }

    unsigned int getPortCount() override
    {
        return guarded([&] { return m_in->getPortCount(); });
    }
    std::string getPortName(unsigned int index) override
    {
        return guarded([&] { return m_in->getPortName(index); });
    }
    void openPort(unsigned int index, const std::string& portName) override
    {
        guarded([&] { m_in->openPort(index, portName); });
    }
    void closePort() override
    {
        guarded([&] { m_in->closePort(); });
    }
    bool isPortOpen() const override
    {
        return m_in->isPortOpen();
    }
    void setCallback(MidiInputCallback callback, void* userData) override
    {
        guarded([&] { m_in->setCallback(callback, userData); });
    }
    void ignoreTypes(bool midiSysex, bool midiTime, bool midiSense) override
    {
        guarded([&] { m_in->ignoreTypes(midiSysex, midiTime, midiSense); });
    }

private:
    std::unique_ptr<RtMidiIn> m_in;
};

class CRtMidiOutPort : public CMidiOutPort
{
public:
    explicit CRtMidiOutPort(const std::string& clientName)
        : m_out(
              guarded([&] { return std::make_unique<RtMidiOut>(RtMidi::UNSPECIFIED, clientName); }))
    {
    }

    unsigned int getPortCount() override
    {
        return guarded([&] { return m_out->getPortCount(); });
    }
    std::string getPortName(unsigned int index) override
    {
        return guarded([&] { return m_out->getPortName(index); });
    }
    void openPort(unsigned int index, const std::string& portName) override
    {
        guarded([&] { m_out->openPort(index, portName); });
    }
    void closePort() override
    {
        guarded([&] { m_out->closePort(); });
    }
    bool isPortOpen() const override { return m_out->isPortOpen(); }
    void sendMessage(const unsigned char* message, size_t size) override
    {
        guarded([&] { m_out->sendMessage(message, size); });
    }

private:
    std::unique_ptr<RtMidiOut> m_out;
};
} // namespace

std::unique_ptr<CMidiInPort> CRtMidiBackend::create_in(const std::string& clientName,
                                                       unsigned int queueSizeLimit)
{
    return std::make_unique<CRtMidiInPort>(clientName, queueSizeLimit);
}

std::unique_ptr<CMidiOutPort> CRtMidiBackend::create_out(const std::string& clientName)
{
    return std::make_unique<CRtMidiOutPort>(clientName);
}
