// The narrow port interface between Kestrova and a MIDI system.
//
// It mirrors the part of RtMidi the program uses, so the transport and the
// connection loop read the same whether the ports come from RtMidi (the
// shipped backend) or from the virtual pedal (tests, benchmarks, demo).
//
// Threads: the input callback runs on the backend's own thread; everything
// else is called from the thread that owns the object.
// Failure: every operation may throw CMidiError; callers catch it and keep
// its message text (no exception leaves the transport or a worker thread).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CMidiError : public std::runtime_error
{
public:
    explicit CMidiError(const std::string& message) : std::runtime_error(message) {}
    const std::string getMessage() const { return what(); }
};

// Called once per received message with the whole message bytes.
using MidiInputCallback = void (*)(double timeStamp, std::vector<unsigned char>* message,
                                   void* userData);

class CMidiPortBase
{
public:
    virtual ~CMidiPortBase() = default;
    virtual unsigned int getPortCount() = 0;
    virtual std::string getPortName(unsigned int index) = 0;
    // The name under which an input and an output port are matched to one
    // device: equal pair names make a pair. Most MIDI systems give both ports
    // of a device the same name; one that cannot says so here.
    virtual std::string getPairName(unsigned int index) { return getPortName(index); }
    virtual void openPort(unsigned int index, const std::string& portName) = 0;
    virtual void closePort() = 0;
    virtual bool isPortOpen() const = 0;
};

class CMidiInPort : public CMidiPortBase
{
public:
    // Installed once; stays installed through closePort/openPort.
    virtual void setCallback(MidiInputCallback callback, void* userData) = 0;
    virtual void ignoreTypes(bool midiSysex, bool midiTime, bool midiSense) = 0;
};

class CMidiOutPort : public CMidiPortBase
{
public:
    virtual void sendMessage(const unsigned char* message, size_t size) = 0;
};

// A MIDI system: makes input and output objects that list and open its ports.
class CMidiBackend
{
public:
    virtual ~CMidiBackend() = default;
    virtual std::unique_ptr<CMidiInPort> create_in(const std::string& clientName,
                                                   unsigned int queueSizeLimit) = 0;
    virtual std::unique_ptr<CMidiOutPort> create_out(const std::string& clientName) = 0;

    // The process-wide backend: RtMidi unless a test or the demo program
    // installed another one. Not owned by the caller.
    static CMidiBackend* instance();
    // Installs a backend (null restores RtMidi). The caller keeps ownership
    // and must outlive every object created from it.
    static void set_instance(CMidiBackend* backend);
};
