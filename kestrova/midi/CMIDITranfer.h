// The sysex transport: one byte packet per system-exclusive message over the
// pedal's MIDI port pair, either packed 8 bits into 7-bit data bytes (update
// mode) or sent as it is (app mode).
//
// Ownership: creates its two port objects through CMidiBackend::instance() on
// the first open and deletes them in its destructor.
// Threads: everything on the owner's (GUI) thread except midi_in_callback,
// which the backend calls on its own thread and which only appends to
// m_inBuffer.
// Failure: no exception leaves this class; a CMidiError's text is kept in
// m_strLastError and the operation returns false (0 for write). read never
// fails: it returns what arrived in time, possibly nothing.
#pragma once

#include "midi/CMidiPorts.h"
#include "midi/SByteCycleArray.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMIDITranfer
{
public:
    // The clock a read's deadline is kept on; tests drive it.
    using FClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr unsigned int SYSEX_OUT_SIZE = 51200;
    static constexpr unsigned int IN_BUFFER_SIZE = 51200;
    // Largest payloads whose message still fits m_sysexOut.
    static constexpr unsigned int MAX_PAYLOAD_7BIT = SYSEX_OUT_SIZE - 2;
    static constexpr unsigned int MAX_PAYLOAD_8BIT = (MAX_PAYLOAD_7BIT * 7) / 8;

    CMIDITranfer();
    ~CMIDITranfer();
    CMIDITranfer(const CMIDITranfer&) = delete;
    CMIDITranfer& operator=(const CMIDITranfer&) = delete;

    bool open(unsigned int outPort, unsigned int inPort);
    bool OpenMidiOut(unsigned int port);
    bool OpenMidiIn(unsigned int port);
    void CloseMidiOut();
    void CloseMidiIn();
    void close();

    unsigned int write(const unsigned char* data, unsigned int len);
    bool send_long_event(const unsigned char* data, int len);
    // Builds the message for the current mode at out (room for the whole
    // message is the caller's concern) and returns its length with F0 and F7.
    unsigned int prepare_sysex_out_buffer(const unsigned char* data, unsigned int len,
                                          unsigned char* out) const;

    // Payload of the next message, at most size bytes. timeout is a deadline
    // in milliseconds on the clock (set_clock) from the call; the wait ends
    // as soon as bytes arrive.
    unsigned int read(unsigned char* buffer, unsigned int size, unsigned int timeout);

    // Without a clock (or with an empty one), the steady clock.
    void set_clock(FClock clock);

    void clear_midi_in_buffer();
    void set_sysex_8_bit_valid(int on);
    bool is_sysex_8_bit() const { return m_bSysex8Bit != 0; }
    std::string get_last_error() const { return m_strLastError; }

    friend void midi_in_callback(double timeStamp, std::vector<unsigned char>* message,
                                 void* userData);

private:
    std::vector<unsigned char> m_sysexOut;
    SByteCycleArray m_inBuffer;
    int m_bSysex8Bit;
    std::unique_ptr<CMidiOutPort> m_pMidiOut;
    std::unique_ptr<CMidiInPort> m_pMidiIn;
    std::string m_strLastError;
    bool m_bCallbackInstalled;
    FClock m_fnClock;
};

// Input callback handed to the backend; userData is the CMIDITranfer.
void midi_in_callback(double timeStamp, std::vector<unsigned char>* message, void* userData);
