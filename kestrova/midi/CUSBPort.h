// The byte pipe to the pedal: opens its port pair from one combined port
// number, keeps the transfer mode (which payload encoding is in force),
// refuses traffic while closed and starts every request from an empty input.
//
// Ownership: owns its transport by value.
// Threads: the owner's (GUI) thread only.
// Failure: every operation returns false; last_error() then holds the
// transport's last error text (which a time-out does not change). Only a
// failed open writes to the log.
#pragma once

#include "midi/CMIDITranfer.h"

#include <string>

enum EUsbTransferMode
{
    TRANSFER_MODE_8BIT = 1,
    TRANSFER_MODE_7BIT = 2,
    TRANSFER_MODE_CLOSED = 3
};

class CUSBPort
{
public:
    CUSBPort();
    virtual ~CUSBPort();

    // port: output index in bits 16..31, input index in bits 0..15. flag has
    // no effect.
    bool open(int port, EUsbTransferMode mode, bool flag);
    void close();
    bool Write(const unsigned char* data, unsigned int len, unsigned int& written, bool discard);
    bool Read(unsigned char* buf, unsigned int size, unsigned int& got, unsigned int timeout);
    bool set_transfer_mode(EUsbTransferMode mode);
    EUsbTransferMode get_transfer_mode() const { return m_eMode; }
    const std::string& last_error() const { return m_strLastError; }

    // The transport, for tests that look below the port.
    CMIDITranfer& transfer() { return m_midi; }

protected:
    CMIDITranfer m_midi;
    EUsbTransferMode m_eMode;
    std::string m_strLastError;
};
