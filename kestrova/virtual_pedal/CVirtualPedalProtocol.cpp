// The pedal firmware's side of the protocol: command packets in update mode,
// short commands in app mode, and the injected faults that bend the replies.
#include "virtual_pedal/CVirtualPedal.h"

#include "device/PedalProtocol.h"

#include <cstring>

namespace
{
// Callers must have checked that four bytes are there. The top byte is cast before its shift,
// because a byte of 0x80 or more shifted by 24 as an int would overflow. The bytes 00 00 04 00
// give 0x40000.
unsigned le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
}
unsigned le24(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

// Emits the low byte first and silently drops whatever does not fit: 27 in three bytes becomes 1B
// 00 00.
void push_le(std::vector<unsigned char>& v, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Complement of the 8-bit sum, so no data gives 0xFF and a lone 0x01 gives 0xFE. It covers the
// data bytes, not the head, code or length.
unsigned char packet_checksum(const unsigned char* data, size_t n)
{
    unsigned char sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<unsigned char>(sum + data[i]);
    return static_cast<unsigned char>(~sum);
}
} // namespace

// Wraps data as two head bytes, the code, a 24-bit N, the data and its checksum, seven bytes more
// than the data. N counts the data alone.
std::vector<unsigned char> CVirtualPedal::make_packet(unsigned char code,
                                                      const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> p;
    p.reserve(data.size() + pedal::PACKET_OVERHEAD);
    p.push_back(pedal::HEAD0);
    p.push_back(pedal::HEAD1);
    p.push_back(code);
    push_le(p, static_cast<unsigned>(data.size()), 3);
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(packet_checksum(data.data(), data.size()));
    return p;
}

// One data byte tells the outcome: 0 for done, 1 for refused.
std::vector<unsigned char> CVirtualPedal::make_status(unsigned char status)
{
    return make_packet(pedal::CMD_RESPONDS, std::vector<unsigned char>{status});
}

std::vector<unsigned char> CVirtualPedal::query_data() const
{
    // 27 bytes the host checks but does not read: identity and NAND geometry,
    // then "VP" and a format number.
    // The identity is the one the firmware image holds now (its
    // device-information record), so an update shows in the answer.
    std::lock_guard<std::mutex> lock(m_flashMutex);
    unsigned char record[12];
    m_flash.read(CVirtualFlash::TYPE_SYSTEM, pedal::DEVICE_INFO_ADDRESS, record, sizeof(record));
    // The record holds the firmware version first, but the answer leads with the model id, so the
    // first two words are swapped here. Three words, three geometry numbers and three closing
    // bytes make the 27.
    std::vector<unsigned char> d(record + 4, record + 8); // model id
    d.insert(d.end(), record, record + 4);                // firmware version
    d.insert(d.end(), record + 8, record + 12);           // third word
    push_le(d, m_config.nand_blocks, 4);
    push_le(d, m_config.nand_block_size, 4);
    push_le(d, m_config.nand_page_size, 4);
    d.push_back('V');
    d.push_back('P');
    d.push_back(1);
    return d;
}

// Sorts by head and code, or by short pattern, and leaves length and checksum to process_packet. A
// write with a damaged checksum is thus still CMD_WRITE here and gets its refusal there.
CVirtualPedal::ECommandKind CVirtualPedal::classify(const std::vector<unsigned char>& payload,
                                                    bool updateMode)
{
    if (updateMode)
    {
        // The size test comes first so that the three bytes looked at here and below exist.
        if (payload.size() < pedal::PACKET_OVERHEAD || payload[0] != pedal::HEAD0 ||
            payload[1] != pedal::HEAD1)
            return CMD_OTHER;
        switch (payload[2])
        {
        case pedal::CMD_QUERY:
            return CMD_QUERY;
        case pedal::CMD_FLASH_READ:
            return CMD_READ;
        case pedal::CMD_FLASH_WRITE:
            return CMD_WRITE;
        case pedal::CMD_FLASH_ERASE:
            return CMD_ERASE;
        case pedal::CMD_FLASH_CHECKSUM:
            return CMD_CHECKSUM;
        default:
            return CMD_OTHER;
        }
    }
    if (payload.size() != 4 || payload[0] != pedal::SHORT_HEAD)
        return CMD_OTHER;
    if (std::memcmp(payload.data(), pedal::PING, 4) == 0)
        return CMD_PING;
    // Twelve registers, one for each byte of the three record words. The last two bytes must be
    // zero, or the command counts as not understood.
    if (payload[1] >= pedal::REG_FIRMWARE_VERSION && payload[1] <= pedal::REG_LAST &&
        payload[2] == 0 && payload[3] == 0)
        return CMD_REGISTER;
    // Both guard bytes must match; a half-right request falls through to CMD_OTHER and changes
    // nothing.
    if (payload[1] == pedal::SHORT_UPDATE_MODE && payload[2] == pedal::UPDATE_GUARD0 &&
        payload[3] == pedal::UPDATE_GUARD1)
        return CMD_UPDATE_REQUEST;
    return CMD_OTHER;
}

// Checks the frame, runs the command, then bends the finished reply. A fault applied at the end
// leaves the flash work done, so a write with a lost answer is still in flash, whereas
// FAULT_STATUS_1 is taken before the command and leaves the flash untouched.
CVirtualPedal::SReply CVirtualPedal::process_packet(const std::vector<unsigned char>& payload,
                                                    ECommandKind kind, const EFault* fault)
{
    SReply reply;
    reply.kind = kind;
    reply.answer = true;
    if (kind == CMD_OTHER)
    {
        // Not a packet at all (e.g. a short command sent in the wrong mode), or
        // the host's own acknowledgement: stay silent. An unknown code: status 1.
        bool packet = payload.size() >= pedal::PACKET_OVERHEAD && payload[0] == pedal::HEAD0 &&
                      payload[1] == pedal::HEAD1 && payload[2] != pedal::CMD_RESPONDS;
        reply.answer = packet;
        if (packet)
            reply.payload = make_status(1);
        // Returns ahead of the fault switch, so an injected fault does not alter these replies.
        return reply;
    }

    // Any kind but CMD_OTHER has at least seven bytes, so N can be read before the total size is
    // checked.
    const unsigned n = le24(payload.data() + 3);
    const unsigned char* d = payload.data() + 6;
    // The size comparison must stay first: only when it holds do the n data bytes and the checksum
    // at d[n] exist. A write of three bytes has N = 11 and needs 18 bytes in all; with 17 it is
    // refused here.
    if (payload.size() != n + pedal::PACKET_OVERHEAD || packet_checksum(d, n) != d[n] ||
        (fault && *fault == FAULT_STATUS_1))
    {
        reply.payload = make_status(1);
    }
    else
    {
        switch (kind)
        {
        case CMD_QUERY:
            // query_data takes m_flashMutex itself, and std::mutex is not recursive, so the lock
            // must not be held here.
            reply.payload = make_packet(pedal::CMD_QUERY, query_data());
            break;
        case CMD_READ:
        {
            unsigned length = n == 8 ? le24(d + 5) : 0;
            std::vector<unsigned char> data(d, d + 8);
            bool ok = n == 8;
            if (ok)
            {
                std::lock_guard<std::mutex> lock(m_flashMutex);
                // The limit is tested before the buffer grows, since a 24-bit length could ask for
                // almost 16 MiB.
                ok = length <= m_config.max_read;
                if (ok)
                {
                    data.resize(8 + length);
                    ok = m_flash.read(d[0], le32(d + 1), data.data() + 8, length);
                }
            }
            reply.payload = ok ? make_packet(pedal::CMD_FLASH_READ, data) : make_status(1);
            break;
        }
        case CMD_WRITE:
        {
            unsigned length = n >= 8 ? le24(d + 5) : 0;
            // Type, address and length take eight bytes, and the rest must be exactly the
            // announced data. A length of 10 with 4 bytes carried gives N = 12 instead of 18 and
            // is refused.
            bool ok = n >= 8 && n == length + 8;
            if (ok)
            {
                std::lock_guard<std::mutex> lock(m_flashMutex);
                // An oversized write stops at the first test and never reaches the flash.
                ok = length <= m_config.max_write &&
                     m_flash.program(d[0], le32(d + 1), d + 8, length);
            }
            reply.payload = make_status(ok ? 0 : 1);
            break;
        }
        case CMD_ERASE:
        {
            bool ok = n == 5;
            if (ok)
            {
                std::lock_guard<std::mutex> lock(m_flashMutex);
                // With m_ignoreNandErases set, ok stays true: the host is told status 0 while the
                // old NAND contents remain.
                if (!(m_ignoreNandErases && d[0] == CVirtualFlash::TYPE_NAND))
                    ok = m_flash.erase(d[0], le32(d + 1));
            }
            reply.payload = make_status(ok ? 0 : 1);
            break;
        }
        case CMD_CHECKSUM:
        {
            uint16_t sum = 0;
            bool ok = n == 9;
            if (ok)
            {
                std::lock_guard<std::mutex> lock(m_flashMutex);
                ok = m_flash.sum(d[0], le32(d + 1), le32(d + 5), sum);
            }
            // The 16-bit sum is altered before make_packet runs, so the packet checksum still fits
            // and only the value itself is wrong. 0xFFFF wraps to 0.
            if (ok && fault && *fault == FAULT_WRONG_SUM)
                ++sum;
            std::vector<unsigned char> data(d, d + 9);
            push_le(data, sum, 2);
            reply.payload = ok ? make_packet(pedal::CMD_FLASH_CHECKSUM, data) : make_status(1);
            break;
        }
        default:
            reply.payload = make_status(1);
            break;
        }
    }

    std::vector<unsigned char>& p = reply.payload;
    if (fault)
    {
        switch (*fault)
        {
        case FAULT_NO_ANSWER:
            reply.answer = false;
            break;
        case FAULT_WRONG_CODE:
            // Flips one bit, so the code is sure to differ: 0x59 in the head is untouched, and a
            // query's 0x11 becomes 0x51. The checksum stays valid because it does not cover the
            // code.
            p[2] ^= 0x40;
            break;
        case FAULT_SHORT_REPLY:
            // Takes off the checksum and the last data byte, while N still announces the full
            // length.
            p.resize(p.size() - 2);
            break;
        case FAULT_BAD_CHECKSUM:
            p.back() ^= 0x5A;
            break;
        case FAULT_STATUS_1:
        case FAULT_WRONG_SUM:
            break; // applied above
        case FAULT_LATE_ANSWER:
            break; // held back by handle
        }
    }
    return reply;
}

// Unlike process_packet, this sets answer only for a ping or a register read; the other kinds
// leave it as SReply starts out.
CVirtualPedal::SReply CVirtualPedal::process_short(const std::vector<unsigned char>& payload,
                                                   ECommandKind kind, const EFault* fault)
{
    SReply reply;
    reply.kind = kind;
    if (fault && *fault == FAULT_STATUS_1)
        return reply; // refused: a short command has no way to say so but silence
    switch (kind)
    {
    case CMD_PING:
        reply.payload = payload;
        reply.answer = true;
        break;
    case CMD_REGISTER:
    {
        // The registers show the device-information record, byte by byte.
        unsigned char value = 0xFF;
        {
            std::lock_guard<std::mutex> lock(m_flashMutex);
            m_flash.read(CVirtualFlash::TYPE_SYSTEM,
                         pedal::DEVICE_INFO_ADDRESS + (payload[1] - pedal::REG_FIRMWARE_VERSION),
                         &value, 1);
        }
        // Short replies travel unpacked, and sysex data bytes must stay below 0x80, so the value
        // goes out as two nibbles, low one first: 0x80 becomes 00 08.
        reply.payload = {pedal::SHORT_HEAD, payload[1], static_cast<unsigned char>(value & 0x0F),
                         static_cast<unsigned char>(value >> 4)};
        reply.answer = true;
        break;
    }
    case CMD_UPDATE_REQUEST:
        m_updateRequested = true; // takes effect at the next plug or power-up
        break;
    default:
        break; // not understood: no answer
    }
    if (reply.answer && fault)
    {
        std::vector<unsigned char>& p = reply.payload;
        switch (*fault)
        {
        case FAULT_NO_ANSWER:
            reply.answer = false;
            break;
        case FAULT_WRONG_CODE:
            // Flipping bit 0 makes the echoed register number wrong yet keeps the byte below 0x80.
            p[1] ^= 0x01;
            break;
        case FAULT_SHORT_REPLY:
            p.pop_back();
            break;
        case FAULT_BAD_CHECKSUM:
            // A short reply has no checksum, so the fault damages its last byte instead.
            p.back() ^= 0x01;
            break;
        default:
            break;
        }
    }
    return reply;
}
