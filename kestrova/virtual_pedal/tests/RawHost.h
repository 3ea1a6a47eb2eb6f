// A bare host for the virtual pedal's tests: one output and one input port of
// the virtual MIDI system, raw sysex in and out, no Kestrova transport.
// Replies are collected by the input callback (pedal thread) and taken on the
// test thread after the pedal went idle, so no test needs to sleep.
#pragma once

#include "device/PedalProtocol.h"
#include "midi/SysexCodec.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline void put_le(Bytes& v, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline unsigned get_le(const Bytes& v, size_t at, int bytes)
{
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<unsigned>(v.at(at + i)) << (8 * i);
    return value;
}

inline unsigned char checksum_of(const unsigned char* p, size_t n)
{
    unsigned char sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<unsigned char>(sum + p[i]);
    return static_cast<unsigned char>(~sum);
}

// head, code, 24-bit N, data, checksum
inline Bytes packet(unsigned char code, const Bytes& data)
{
    Bytes p{pedal::HEAD0, pedal::HEAD1, code};
    put_le(p, static_cast<unsigned>(data.size()), 3);
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(checksum_of(data.data(), data.size()));
    return p;
}

inline Bytes addressed(unsigned type, unsigned addr)
{
    Bytes d{static_cast<unsigned char>(type)};
    put_le(d, addr, 4);
    return d;
}

inline Bytes read_packet(unsigned type, unsigned addr, unsigned len)
{
    Bytes d = addressed(type, addr);
    put_le(d, len, 3);
    return packet(pedal::CMD_FLASH_READ, d);
}

inline Bytes write_packet(unsigned type, unsigned addr, const Bytes& data)
{
    Bytes d = addressed(type, addr);
    put_le(d, static_cast<unsigned>(data.size()), 3);
    d.insert(d.end(), data.begin(), data.end());
    return packet(pedal::CMD_FLASH_WRITE, d);
}

inline Bytes erase_packet(unsigned type, unsigned addr)
{
    return packet(pedal::CMD_FLASH_ERASE, addressed(type, addr));
}

inline Bytes checksum_packet(unsigned type, unsigned addr, unsigned len)
{
    Bytes d = addressed(type, addr);
    put_le(d, len, 4);
    return packet(pedal::CMD_FLASH_CHECKSUM, d);
}

class CRawHost
{
public:
    CRawHost(CVirtualMidiSystem& system) : m_system(system)
    {
        m_out = system.create_out("test out");
        m_in = system.create_in("test in", 100);
        m_in->ignoreTypes(false, false, false);
        m_in->setCallback(&CRawHost::on_message, this);
    }

    // Opens the output and input ports of that name; false when absent.
    bool open(const std::string& name)
    {
        m_out->closePort();
        m_in->closePort();
        int outIndex = find(*m_out, name), inIndex = find(*m_in, name);
        if (outIndex < 0 || inIndex < 0)
            return false;
        m_out->openPort(outIndex, "out");
        m_in->openPort(inIndex, "in");
        return true;
    }

    void send_raw(const Bytes& message) { m_out->sendMessage(message.data(), message.size()); }

    // Frames a payload: packed for update mode, as it is for app mode.
    void send(const Bytes& payload, bool packed = true)
    {
        Bytes msg{0xF0};
        if (packed)
        {
            msg.resize(1 + sysex::packed_size(payload.size()));
            sysex::pack(payload.data(), payload.size(), msg.data() + 1);
        }
        else
            msg.insert(msg.end(), payload.begin(), payload.end());
        msg.push_back(0xF7);
        send_raw(msg);
    }

    // The next whole message received, once the pedal has nothing left to do;
    // empty when none came.
    Bytes take_message(CVirtualPedal& pedal)
    {
        pedal.wait_idle();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_messages.empty())
            return Bytes();
        Bytes m = m_messages.front();
        m_messages.pop_front();
        return m;
    }

    // The payload of the next reply (unpacked in update mode); empty when none.
    Bytes reply(CVirtualPedal& pedal, bool packed = true)
    {
        Bytes m = take_message(pedal);
        if (m.size() < 2)
            return Bytes();
        Bytes payload(m.size());
        if (packed)
            payload.resize(sysex::unpack(m.data() + 1, m.size() - 2, payload.data()));
        else
            payload.assign(m.begin() + 1, m.end() - 1);
        return payload;
    }

    Bytes exchange(CVirtualPedal& pedal, const Bytes& payload, bool packed = true)
    {
        send(payload, packed);
        return reply(pedal, packed);
    }

    int callbacks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_callbacks;
    }

    CMidiInPort& in() { return *m_in; }
    CMidiOutPort& out() { return *m_out; }

private:
    static int find(CMidiPortBase& port, const std::string& name)
    {
        for (unsigned i = 0; i < port.getPortCount(); ++i)
            if (port.getPortName(i) == name)
                return static_cast<int>(i);
        return -1;
    }

    // Pieces are joined up to 0xF7, as the transport's ring buffer does.
    static void on_message(double, std::vector<unsigned char>* message, void* user)
    {
        CRawHost* self = static_cast<CRawHost*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        ++self->m_callbacks;
        self->m_partial.insert(self->m_partial.end(), message->begin(), message->end());
        if (!self->m_partial.empty() && self->m_partial.back() == 0xF7)
        {
            self->m_messages.push_back(self->m_partial);
            self->m_partial.clear();
        }
    }

    CVirtualMidiSystem& m_system;
    std::unique_ptr<CMidiOutPort> m_out;
    std::unique_ptr<CMidiInPort> m_in;
    mutable std::mutex m_mutex;
    std::deque<Bytes> m_messages;
    Bytes m_partial;
    int m_callbacks = 0;
};
