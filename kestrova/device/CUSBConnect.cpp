// Packets, checksums, senders and reply parsers of CUSBConnect. The
// operations built from them are in CUSBConnectFlash.cpp.
#include "device/CUSBConnect.h"

#include "device/PedalProtocol.h"
#include "device/PedalReplies.h"
#include "util/TUVO.h"

#include <QDebug>

#include <cstring>

namespace
{
unsigned char* put_head(unsigned char* p, unsigned char code, unsigned int n)
{
    *p++ = pedal::HEAD0;
    *p++ = pedal::HEAD1;
    *p++ = code;
    *p++ = static_cast<unsigned char>(n);
    *p++ = static_cast<unsigned char>(n >> 8);
    *p++ = static_cast<unsigned char>(n >> 16);
    return p;
}

unsigned char* put24(unsigned char* p, unsigned int v)
{
    *p++ = static_cast<unsigned char>(v);
    *p++ = static_cast<unsigned char>(v >> 8);
    *p++ = static_cast<unsigned char>(v >> 16);
    return p;
}

unsigned char* put32(unsigned char* p, unsigned int v)
{
    p = put24(p, v);
    *p++ = static_cast<unsigned char>(v >> 24);
    return p;
}

using namespace pedal_reply;
constexpr unsigned int READ_REPLY_OVERHEAD = pedal::PACKET_OVERHEAD + READ_REPLY_FIELDS;
} // namespace

namespace
{
CUSBConnect::STimeouts& default_timeouts_storage()
{
    static CUSBConnect::STimeouts timeouts;
    return timeouts;
}
} // namespace

void CUSBConnect::set_default_timeouts(const STimeouts& timeouts)
{
    default_timeouts_storage() = timeouts;
}

CUSBConnect::STimeouts CUSBConnect::default_timeouts()
{
    return default_timeouts_storage();
}

CUSBConnect::CUSBConnect()
    : m_sDeviceInfo{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, m_txBuffer(BUFFER_SIZE),
      m_rxBuffer(BUFFER_SIZE), m_sLastRead{false, FLASH_TYPE_SYSTEM, 0, 0},
      m_sTimeouts(default_timeouts_storage())
{
}

CUSBConnect::~CUSBConnect() = default;

// ---- checksums -------------------------------------------------------------

unsigned char CUSBConnect::packet_checksum(const unsigned char* data, unsigned int length)
{
    unsigned char sum = 0;
    for (unsigned int i = 0; i < length; ++i)
        sum = static_cast<unsigned char>(sum + data[i]);
    return static_cast<unsigned char>(~sum);
}

void CUSBConnect::add_checksum(unsigned char*& out, const unsigned char* data, unsigned int length)
{
    if (length == 0)
        return;
    *out++ = packet_checksum(data, length);
}

bool CUSBConnect::verify_checksum(const unsigned char* data, unsigned int length,
                                  unsigned char expected)
{
    if (length == 0)
        return true;
    const unsigned char computed = packet_checksum(data, length);
    if (computed == expected)
        return true;
    TUVO::AfxMessageBox("Checksum错误,算出来是%.2X, 包内校验是%.2X", computed, expected);
    return false;
}

unsigned int CUSBConnect::flash_sum(const unsigned char* data, unsigned int length)
{
    unsigned int sum = 0;
    for (unsigned int i = 0; i < length; ++i)
        sum += data[i];
    return sum & 0xFFFF;
}

// ---- builders --------------------------------------------------------------
// A packet with no data still ends in a checksum byte, the complement of an
// empty sum (0xFF); add_checksum itself writes nothing for no data.

unsigned int CUSBConnect::make_responds_packet(unsigned char* buffer, bool success)
{
    unsigned char* p = put_head(buffer, pedal::CMD_RESPONDS, 1);
    *p++ = success ? 0x00 : 0x01;
    add_checksum(p, buffer + OFS_DATA, 1);
    return static_cast<unsigned int>(p - buffer);
}

unsigned int CUSBConnect::make_query_packet(unsigned char* buffer, EQueryCmd cmd)
{
    unsigned char* p = put_head(buffer, static_cast<unsigned char>(cmd), 0);
    *p++ = packet_checksum(nullptr, 0);
    return static_cast<unsigned int>(p - buffer);
}

unsigned int CUSBConnect::make_flash_erase_packet(unsigned char* buffer, EFlashType type,
                                                  unsigned int address)
{
    unsigned char* p = put_head(buffer, pedal::CMD_FLASH_ERASE, 5);
    *p++ = static_cast<unsigned char>(type);
    p = put32(p, address);
    add_checksum(p, buffer + OFS_DATA, 5);
    return static_cast<unsigned int>(p - buffer);
}

unsigned int CUSBConnect::make_flash_write_packet(unsigned char* buffer, EFlashType type,
                                                  unsigned int address, const unsigned char* data,
                                                  unsigned int length)
{
    unsigned char* p = put_head(buffer, pedal::CMD_FLASH_WRITE, length + READ_REPLY_FIELDS);
    *p++ = static_cast<unsigned char>(type);
    p = put32(p, address);
    p = put24(p, length);
    if (length > 0)
        std::memcpy(p, data, length);
    p += length;
    add_checksum(p, buffer + OFS_DATA, length + READ_REPLY_FIELDS);
    return static_cast<unsigned int>(p - buffer);
}

unsigned int CUSBConnect::make_flash_read_packet(unsigned char* buffer, EFlashType type,
                                                 unsigned int address, unsigned int length)
{
    unsigned char* p = put_head(buffer, pedal::CMD_FLASH_READ, 8);
    *p++ = static_cast<unsigned char>(type);
    p = put32(p, address);
    p = put24(p, length);
    add_checksum(p, buffer + OFS_DATA, 8);
    return static_cast<unsigned int>(p - buffer);
}

unsigned int CUSBConnect::make_flash_checksum_packet(unsigned char* buffer, EFlashType type,
                                                     unsigned int address, unsigned int length)
{
    unsigned char* p = put_head(buffer, pedal::CMD_FLASH_CHECKSUM, 9);
    *p++ = static_cast<unsigned char>(type);
    p = put32(p, address);
    p = put32(p, length);
    add_checksum(p, buffer + OFS_DATA, 9);
    return static_cast<unsigned int>(p - buffer);
}

// ---- senders ---------------------------------------------------------------

bool CUSBConnect::send_packet(unsigned int size)
{
    unsigned int written = 0;
    return Write(m_txBuffer.data(), size, written, true) && written == size;
}

bool CUSBConnect::send_short_command(const unsigned char* command)
{
    unsigned int written = 0;
    return Write(command, 4, written, true) && written == 4;
}

bool CUSBConnect::send_responds_request(bool success)
{
    return send_packet(make_responds_packet(m_txBuffer.data(), success));
}

bool CUSBConnect::send_query_request(EQueryCmd cmd)
{
    return send_packet(make_query_packet(m_txBuffer.data(), cmd));
}

bool CUSBConnect::send_flash_erase_request(EFlashType type, unsigned int address)
{
    return send_packet(make_flash_erase_packet(m_txBuffer.data(), type, address));
}

bool CUSBConnect::send_download_data(EFlashType type, unsigned int address,
                                     const unsigned char* data, unsigned int length)
{
    if (length > BUFFER_SIZE - READ_REPLY_OVERHEAD || (length > 0 && data == nullptr))
        return false;
    return send_packet(make_flash_write_packet(m_txBuffer.data(), type, address, data, length));
}

bool CUSBConnect::send_upload_request(EFlashType type, unsigned int address, unsigned int length)
{
    m_sLastRead = {true, type, address, length};
    return send_packet(make_flash_read_packet(m_txBuffer.data(), type, address, length));
}

bool CUSBConnect::send_flash_checksum_request(EFlashType type, unsigned int address,
                                              unsigned int length)
{
    return send_packet(make_flash_checksum_packet(m_txBuffer.data(), type, address, length));
}

bool CUSBConnect::send_update_mode_request()
{
    const unsigned char command[4] = {pedal::SHORT_HEAD, pedal::SHORT_UPDATE_MODE,
                                      pedal::UPDATE_GUARD0, pedal::UPDATE_GUARD1};
    return send_short_command(command);
}

// ---- parsers ---------------------------------------------------------------

bool CUSBConnect::get_responds_responds(int& status, unsigned int timeout)
{
    unsigned char* rx = m_rxBuffer.data();
    unsigned int got = 0;
    return Read(rx, RESPONDS_SIZE, got, timeout) && pedal_reply::responds(rx, got, status);
}

bool CUSBConnect::get_query_responds(EQueryCmd cmd, unsigned char* buffer, unsigned int size,
                                     unsigned int timeout)
{
    if (buffer == nullptr || size < pedal::PACKET_OVERHEAD)
        return false;
    unsigned int got = 0;
    return Read(buffer, size, got, timeout) &&
           pedal_reply::query(buffer, got, size, static_cast<unsigned char>(cmd));
}

bool CUSBConnect::get_upload_responds(unsigned char* buffer, unsigned int length, EFlashType& type,
                                      unsigned int& address, unsigned int& replyLength,
                                      unsigned int timeout)
{
    if (buffer == nullptr || length > BUFFER_SIZE - READ_REPLY_OVERHEAD)
        return false;
    unsigned char* rx = m_rxBuffer.data();
    unsigned int got = 0;
    if (!Read(rx, length + READ_REPLY_OVERHEAD, got, timeout))
        return false;
    const pedal_reply::SReadRange request{static_cast<unsigned int>(m_sLastRead.type),
                                          m_sLastRead.address, length};
    const unsigned char* data = nullptr;
    if (!pedal_reply::upload(rx, got, request, data))
        return false;
    if (!m_sLastRead.valid || m_sLastRead.length != length)
    {
        qDebug("get_upload_responds::Reply for another range!\n");
        return false;
    }
    if (length > 0)
        std::memcpy(buffer, data, length);
    type = m_sLastRead.type;
    address = request.address;
    replyLength = length;
    return true;
}

bool CUSBConnect::get_flash_checksum_responds(EFlashType& type, unsigned int& address,
                                              unsigned int& length, unsigned int& sum,
                                              unsigned int timeout)
{
    unsigned char rx[CHECKSUM_REPLY_SIZE] = {};
    unsigned int got = 0;
    pedal_reply::SReadRange range{};
    unsigned int replySum = 0;
    if (!Read(rx, CHECKSUM_REPLY_SIZE, got, timeout) ||
        !pedal_reply::flash_checksum(rx, got, range, replySum))
        return false;
    type = static_cast<EFlashType>(range.type);
    address = range.address;
    length = range.length;
    sum = replySum;
    return true;
}

// ---- short commands --------------------------------------------------------

bool CUSBConnect::handshake_simple(unsigned int timeout)
{
    if (!send_short_command(pedal::PING))
        return false;
    unsigned char answer[4] = {};
    unsigned int got = 0;
    return Read(answer, 4, got, timeout) && got == 4 && std::memcmp(answer, pedal::PING, 4) == 0;
}

bool CUSBConnect::read_device_register(unsigned char reg, unsigned char& value)
{
    const unsigned char command[4] = {pedal::SHORT_HEAD, reg, 0x00, 0x00};
    if (!send_short_command(command))
        return false;
    unsigned char answer[4] = {};
    unsigned int got = 0;
    return Read(answer, 4, got, m_sTimeouts.register_read) &&
           pedal_reply::device_register(answer, got, value);
}

bool CUSBConnect::read_device_word(unsigned char first, unsigned int& word)
{
    unsigned int value = 0;
    for (unsigned int k = 0; k < 4; ++k)
    {
        unsigned char byte = 0;
        if (!read_device_register(static_cast<unsigned char>(first + k), byte))
            return false;
        value |= static_cast<unsigned int>(byte) << (8 * k);
    }
    word = value;
    return true;
}
