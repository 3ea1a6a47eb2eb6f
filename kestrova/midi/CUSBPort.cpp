/*
 * Puts a MIDI transport behind a transfer mode that doubles as the open/closed state. A successful
 * open stores the mode, close resets it, and reading, writing or switching mode is refused while
 * it is closed. Opening and switching also set the transport's 8-bit flag, so it follows the
 * stored mode.
 */
#include "midi/CUSBPort.h"

#include "util/CLogFile.h"

namespace
{
bool is_open_mode(EUsbTransferMode mode)
{
    return mode == TRANSFER_MODE_8BIT || mode == TRANSFER_MODE_7BIT;
}
} // namespace

CUSBPort::CUSBPort() : m_eMode(TRANSFER_MODE_CLOSED) {}

CUSBPort::~CUSBPort() = default;

bool CUSBPort::open(int port, EUsbTransferMode mode, bool /*flag*/)
{
    if (!is_open_mode(mode))
        return false;
    // Unsigned, so the shift brings in no sign bits: 0x00020003 gives output 2 and input 3.
    const unsigned int pair = static_cast<unsigned int>(port);
    if (!m_midi.open(pair >> 16, pair & 0xFFFF))
    {
        m_strLastError = m_midi.get_last_error();
        CLogFile::get_instance()->log("CUSBPort::open failed=%s", m_strLastError.c_str());
        return false;
    }
    m_eMode = mode;
    m_midi.set_sysex_8_bit_valid(mode == TRANSFER_MODE_8BIT ? 1 : 0);
    return true;
}

void CUSBPort::close()
{
    m_midi.close();
    m_eMode = TRANSFER_MODE_CLOSED;
}

bool CUSBPort::Write(const unsigned char* data, unsigned int len, unsigned int& written,
                     bool discard)
{
    // This return leaves written unassigned, so the caller must not use it after a refusal.
    if (m_eMode == TRANSFER_MODE_CLOSED)
        return false;
    // Nothing received before this request may be taken for its answer.
    if (discard)
        m_midi.clear_midi_in_buffer();
    written = m_midi.write(data, len);
    if (written == len)
        return true;
    m_strLastError = m_midi.get_last_error();
    return false;
}

bool CUSBPort::Read(unsigned char* buf, unsigned int size, unsigned int& got, unsigned int timeout)
{
    if (m_eMode == TRANSFER_MODE_CLOSED)
        return false;
    // Zero bytes counts as failure, whether the wait ran out or the transport failed.
    got = m_midi.read(buf, size, timeout);
    if (got > 0)
        return true;
    m_strLastError = m_midi.get_last_error();
    return false;
}

bool CUSBPort::set_transfer_mode(EUsbTransferMode mode)
{
    if (!is_open_mode(mode) || m_eMode == TRANSFER_MODE_CLOSED)
        return false;
    m_eMode = mode;
    m_midi.set_sysex_8_bit_valid(mode == TRANSFER_MODE_8BIT ? 1 : 0);
    return true;
}
