/*
 * Frames a payload between F0 and F7 and sends it, and picks the next such frame out of the
 * received bytes. Outgoing data passes from write through send_long_event, which checks length and
 * port, to prepare_sysex_out_buffer, which fills m_sysexOut. Incoming data is appended to
 * m_inBuffer by midi_in_callback and taken apart by read. Both directions obey m_bSysex8Bit, so
 * the mode has to be set before the traffic it applies to.
 */
#include "midi/CMIDITranfer.h"

#include "midi/SysexCodec.h"

#include <chrono>
#include <cstring>
#include <utility>

namespace
{
constexpr unsigned char SYSEX_START = 0xF0;
constexpr unsigned char SYSEX_END = 0xF7;
constexpr unsigned int IN_QUEUE_LIMIT = 100;
} // namespace

void midi_in_callback(double /*timeStamp*/, std::vector<unsigned char>* message, void* userData)
{
    if (message == nullptr || message->empty() || userData == nullptr)
        return;
    auto* transfer = static_cast<CMIDITranfer*>(userData);
    // F0 and F7 are stored along with the payload, because read has no other way to tell where a
    // message begins or ends.
    transfer->m_inBuffer.Write(message->data(), static_cast<unsigned int>(message->size()));
}

CMIDITranfer::CMIDITranfer()
    : m_sysexOut(SYSEX_OUT_SIZE), m_inBuffer(IN_BUFFER_SIZE), m_bSysex8Bit(1),
      m_bCallbackInstalled(false)
{
    set_clock(FClock());
}

void CMIDITranfer::set_clock(FClock clock)
{
    // Calling an empty std::function would throw, so read relies on this fallback; the constructor
    // passes an empty clock to get it.
    m_fnClock = clock ? std::move(clock) : FClock([] { return std::chrono::steady_clock::now(); });
}

CMIDITranfer::~CMIDITranfer()
{
    CloseMidiOut();
    CloseMidiIn();
    // The input object goes first so no callback can reach a half-destroyed
    // transport.
    try
    {
        m_pMidiIn.reset();
    }
    catch (const CMidiError& error)
    {
        m_strLastError = error.getMessage();
    }
    try
    {
        m_pMidiOut.reset();
    }
    catch (const CMidiError& error)
    {
        m_strLastError = error.getMessage();
    }
}

// The input is tried only once the output is open, and a failure of either closes both, so a
// failed open leaves no half-open pair.
bool CMIDITranfer::open(unsigned int outPort, unsigned int inPort)
{
    if (OpenMidiOut(outPort) && OpenMidiIn(inPort))
    {
        // Bytes left from an earlier connection must not be taken for the first answer.
        m_inBuffer.Clear();
        return true;
    }
    close();
    return false;
}

bool CMIDITranfer::OpenMidiOut(unsigned int port)
{
    try
    {
        // The port object is kept between opens; a reopen only closes its port before opening the
        // new one.
        if (!m_pMidiOut)
            m_pMidiOut = CMidiBackend::instance()->create_out("RtMidi Output Client");
        else
            m_pMidiOut->closePort();
        m_pMidiOut->openPort(port, "RtMidi Output");
        return true;
    }
    catch (const CMidiError& error)
    {
        m_strLastError = error.getMessage();
        return false;
    }
}

bool CMIDITranfer::OpenMidiIn(unsigned int port)
{
    try
    {
        if (!m_pMidiIn)
            m_pMidiIn = CMidiBackend::instance()->create_in("RtMidi Input Client", IN_QUEUE_LIMIT);
        else
            m_pMidiIn->closePort();
        m_pMidiIn->openPort(port, "RtMidi Input");
        // System-exclusive messages are the whole conversation; never filter.
        m_pMidiIn->ignoreTypes(false, false, false);
        // The flag is set after setCallback returns, so an installation that throws is tried again
        // at the next open.
        if (!m_bCallbackInstalled)
        {
            m_pMidiIn->setCallback(&midi_in_callback, this);
            m_bCallbackInstalled = true;
        }
        return true;
    }
    catch (const CMidiError& error)
    {
        m_strLastError = error.getMessage();
        return false;
    }
}

void CMIDITranfer::CloseMidiOut()
{
    try
    {
        if (m_pMidiOut && m_pMidiOut->isPortOpen())
            m_pMidiOut->closePort();
    }
    catch (const CMidiError& error)
    {
        m_strLastError = error.getMessage();
    }
}

void CMIDITranfer::CloseMidiIn()
{
    try
    {
        if (m_pMidiIn && m_pMidiIn->isPortOpen())
            m_pMidiIn->closePort();
    }
    catch (const CMidiError& error)
    {
        m_strLastError = error.getMessage();
    }
}

void CMIDITranfer::close()
{
    CloseMidiOut();
    CloseMidiIn();
}

unsigned int CMIDITranfer::write(const unsigned char* data, unsigned int len)
{
    // A larger length would turn negative in the cast to int below.
    if (len > static_cast<unsigned int>(0x7FFFFFFF))
        return 0;
    return send_long_event(data, static_cast<int>(len)) ? len : 0;
}

bool CMIDITranfer::send_long_event(const unsigned char* data, int len)
{
    // A null pointer is accepted with length 0, which sends the bare frame F0 F7.
    if (len < 0 || (len > 0 && data == nullptr))
        return false;
    const unsigned int n = static_cast<unsigned int>(len);
    // The one bounds check before m_sysexOut is filled: at most 51198 bytes unpacked, or 51198 * 7
    // / 8 = 44798 packed, since packing turns 7 bytes into 8.
    if (n > (m_bSysex8Bit ? MAX_PAYLOAD_8BIT : MAX_PAYLOAD_7BIT))
        return false;
    try
    {
        if (!m_pMidiOut || !m_pMidiOut->isPortOpen())
            return false;
        const unsigned int size = prepare_sysex_out_buffer(data, n, m_sysexOut.data());
        m_pMidiOut->sendMessage(m_sysexOut.data(), size);
        return true;
    }
    catch (const CMidiError& error)
    {
        m_strLastError = error.getMessage();
        return false;
    }
}

unsigned int CMIDITranfer::prepare_sysex_out_buffer(const unsigned char* data, unsigned int len,
                                                    unsigned char* out) const
{
    unsigned int pos = 0;
    out[pos++] = SYSEX_START;
    // Unpacked, the payload 01 02 becomes F0 01 02 F7 and the result is 4. That mode copies bytes
    // unchanged, so they must already be 7-bit values: an F7 among them would end the message
    // early for a reader like read.
    if (m_bSysex8Bit)
        pos += static_cast<unsigned int>(sysex::pack(data, len, out + pos));
    else
    {
        if (len > 0)
            std::memcpy(out + pos, data, len);
        pos += len;
    }
    out[pos++] = SYSEX_END;
    return pos;
}

// From 05 F0 01 02 F7 F0 03, an unpacked read drops 05, returns 2 with 01 02, and leaves F0 03 for
// the next call. A result of 0 can mean a time-out or an empty message.
unsigned int CMIDITranfer::read(unsigned char* buffer, unsigned int size, unsigned int timeout)
{
    if (timeout == 0 || size == 0 || buffer == nullptr)
        return 0;

    const bool packed = m_bSysex8Bit != 0;
    bool started = false;
    // The unpacker, started and count outlive each pass of the loop, so a message may arrive in
    // several pieces.
    sysex::SUnpacker unpacker;
    unsigned int count = 0;
    // A deadline on the steady clock, not a count of short sleeps: where
    // the system timer is coarse a 1 ms sleep lasts a whole tick, which
    // would stretch every time-out many times over. The wait itself ends
    // as soon as the input callback delivers bytes.
    const auto deadline = m_fnClock() + std::chrono::milliseconds(timeout);

    for (;;)
    {
        const unsigned char* p = nullptr;
        const unsigned int available = m_inBuffer.Peek(p);
        if (available == 0)
        {
            // The clock is consulted only when the buffer is empty, so bytes already received are
            // still used after the deadline. A message cut off by the time-out is returned as far
            // as it came.
            const auto now = m_fnClock();
            if (now >= deadline)
                return count;
            // The cast rounds down, so 300 ns left would become a wait of 0; the extra microsecond
            // keeps the loop from spinning.
            m_inBuffer.WaitForData(
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - now) +
                std::chrono::microseconds(1));
            continue;
        }

        unsigned int used = 0;
        while (used < available)
        {
            const unsigned char b = p[used++];
            if (!started)
            {
                // Whatever precedes a message start (a tail of an earlier
                // answer) is dropped.
                started = b == SYSEX_START;
                continue;
            }
            if (b == SYSEX_END)
            {
                m_inBuffer.Advance(used);
                return count;
            }
            if (packed)
            {
                unsigned char out;
                if (unpacker.feed(b, out))
                    buffer[count++] = out;
            }
            else
                buffer[count++] = b;
            // Checked right after each store, so buffer is never overrun. With size 2 and F0 01 02
            // F7, read returns before it sees F7, and the next read drops that byte.
            if (count == size)
            {
                // The rest of this message is skipped by the next read.
                m_inBuffer.Advance(used);
                return count;
            }
        }
        m_inBuffer.Advance(used);
    }
}

void CMIDITranfer::clear_midi_in_buffer()
{
    m_inBuffer.Clear();
}

void CMIDITranfer::set_sysex_8_bit_valid(int on)
{
    m_bSysex8Bit = on;
    // Buffered bytes were encoded for the previous mode and would be decoded wrongly in the new
    // one.
    m_inBuffer.Clear();
}
