// Connection, identification and flash operations of CUSBConnect.
#include "device/CUSBConnect.h"

#include "device/PedalProtocol.h"
#include "device/PedalReplies.h"
#include "util/CEventBase.h"
#include "util/CLogFile.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QDebug>

#include <chrono>

namespace
{
unsigned int chunk_count(unsigned int length, unsigned int chunk)
{
    return length / chunk + (length % chunk ? 1 : 0);
}

unsigned int le32(const unsigned char* p)
{
    return p[0] | (static_cast<unsigned int>(p[1]) << 8) | (static_cast<unsigned int>(p[2]) << 16) |
           (static_cast<unsigned int>(p[3]) << 24);
}
} // namespace

bool CUSBConnect::open(unsigned int port_pair, bool flag)
{
    if (!CUSBPort::open(static_cast<int>(port_pair), TRANSFER_MODE_8BIT, flag))
    {
        close();
        return false;
    }

    m_bNeedResync = false;
    unsigned char reply[pedal::QUERY_REPLY_SIZE];
    if (send_query_request(QUERY_DEVICE) &&
        get_query_responds(QUERY_DEVICE, reply, sizeof(reply), m_sTimeouts.query_open))
    {
        // Update mode. A failed record read keeps the words as they were.
        unsigned char record[pedal::DEVICE_INFO_SIZE];
        if (flash_read(FLASH_TYPE_SYSTEM, pedal::DEVICE_INFO_ADDRESS, record, sizeof(record)))
        {
            m_sDeviceInfo.firmware_version = le32(record);
            m_sDeviceInfo.model_id = le32(record + 4);
            m_sDeviceInfo.aux_word = le32(record + 8);
        }
        return true;
    }

    // No answer to a command packet: the pedal may be playing (app mode).
    if (!set_transfer_mode(TRANSFER_MODE_7BIT) || !handshake_simple(m_sTimeouts.ping_open))
    {
        close();
        return false;
    }
    unsigned int* const words[3] = {&m_sDeviceInfo.firmware_version, &m_sDeviceInfo.model_id,
                                    &m_sDeviceInfo.aux_word};
    const unsigned char first[3] = {pedal::REG_FIRMWARE_VERSION, pedal::REG_MODEL_ID,
                                    pedal::REG_AUX_WORD};
    for (int i = 0; i < 3; ++i)
    {
        if (!read_device_word(first[i], *words[i]))
            *words[i] = 0xFFFFFFFF;
    }
    return true;
}

void CUSBConnect::close()
{
    CUSBPort::close();
}

bool CUSBConnect::check_connect()
{
    switch (m_eMode)
    {
    case TRANSFER_MODE_8BIT:
    {
        unsigned char reply[pedal::QUERY_REPLY_SIZE];
        const bool ok =
            send_query_request(QUERY_DEVICE) &&
            get_query_responds(QUERY_DEVICE, reply, sizeof(reply), m_sTimeouts.presence);
        m_bNeedResync = m_bNeedResync || !ok;
        return ok;
    }
    case TRANSFER_MODE_7BIT:
        return handshake_simple(m_sTimeouts.presence);
    default:
        return false;
    }
}

bool CUSBConnect::resync()
{
    using Clock = std::chrono::steady_clock;
    if (m_eMode != TRANSFER_MODE_8BIT)
        return false;
    // A query's answer cannot tell one query from another: the answer to an
    // earlier re-synchronisation that gave up could pass for this one's. A
    // read names its range in the answer, so each one reads a length of its
    // own (never the record's 16 bytes that open reads there).
    const unsigned int length = 1 + m_nResyncSerial++ % kResyncLengths;
    if (!send_upload_request(FLASH_TYPE_SYSTEM, pedal::DEVICE_INFO_ADDRESS, length))
        return false;
    const pedal_reply::SReadRange range{FLASH_TYPE_SYSTEM, pedal::DEVICE_INFO_ADDRESS, length};
    const unsigned int expected = length + pedal::PACKET_OVERHEAD + pedal_reply::READ_REPLY_FIELDS;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_sTimeouts.resync);
    unsigned char reply[kResyncLengths + pedal::PACKET_OVERHEAD + pedal_reply::READ_REPLY_FIELDS];
    for (;;)
    {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        unsigned int got = 0;
        if (!Read(reply, sizeof(reply), got, static_cast<unsigned int>(left.count()) + 1))
            return false;
        // Anything else is a late answer to an earlier command: dropped
        // (the length first, so that no other answer is reported).
        const unsigned char* data = nullptr;
        if (got == expected && reply[pedal_reply::OFS_CODE] == pedal::CMD_FLASH_READ &&
            pedal_reply::upload(reply, got, range, data))
        {
            m_bNeedResync = false;
            return true;
        }
    }
}

bool CUSBConnect::ready_for(EFlashType type)
{
    // The packets carry the type in one byte: a larger value would be cut
    // to another flash.
    if (static_cast<unsigned int>(type) > FLASH_TYPE_NAND)
        return false;
    return !m_bNeedResync || resync();
}

bool CUSBConnect::flash_read(EFlashType type, unsigned int address, unsigned char* buffer,
                             unsigned int length)
{
    if (length == 0)
        return true;
    bool ok = buffer != nullptr && ready_for(type);
    const unsigned int chunks = chunk_count(length, pedal::READ_CHUNK);
    unsigned int offset = 0;
    for (unsigned int k = 0; ok && k < chunks; ++k)
    {
        const unsigned int size =
            length - offset < pedal::READ_CHUNK ? length - offset : pedal::READ_CHUNK;
        EFlashType replyType = type;
        unsigned int replyAddress = 0;
        unsigned int replyLength = 0;
        ok = send_upload_request(type, address + offset, size) &&
             get_upload_responds(buffer + offset, size, replyType, replyAddress, replyLength,
                                 m_sTimeouts.read_chunk) &&
             replyType == type && replyAddress == address + offset && replyLength == size;
        offset += size;
        m_bNeedResync = m_bNeedResync || !ok;
    }
    if (!ok)
        CLogFile::get_instance()->log("CUSBConnect::flash_read failed");
    return ok;
}

bool CUSBConnect::flash_write(EFlashType type, unsigned int address, const unsigned char* data,
                              unsigned int length, QObject* receiver)
{
    if (length == 0)
        return true;
    if (data == nullptr || !ready_for(type))
        return false;
    const unsigned int chunks = chunk_count(length, pedal::WRITE_CHUNK);
    unsigned int offset = 0;
    for (unsigned int k = 1; k <= chunks; ++k)
    {
        const unsigned int size =
            length - offset < pedal::WRITE_CHUNK ? length - offset : pedal::WRITE_CHUNK;
        int status = -1;
        if (!send_download_data(type, address + offset, data + offset, size) ||
            !get_responds_responds(status, m_sTimeouts.write_chunk) || status != 0)
        {
            // A refusal (status 1) leaves the link in step; anything else may not.
            m_bNeedResync = m_bNeedResync || status != 1;
            qDebug("CUSBConnect::flash_write failed at 0x%08X", address + offset);
            return false;
        }
        offset += size;
        if (receiver != nullptr)
            QCoreApplication::postEvent(
                receiver,
                new CEventBase(static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS), k, chunks));
        TUVO::PeekAndPump();
    }
    return true;
}

int CUSBConnect::flash_write_and_verify(EFlashType type, unsigned int address,
                                        const unsigned char* data, unsigned int length,
                                        QObject* receiver)
{
    if (!flash_write(type, address, data, length, receiver))
        return 0;
    const unsigned int expected = flash_sum(data, length);
    EFlashType replyType = type;
    unsigned int replyAddress = 0;
    unsigned int replyLength = 0;
    unsigned int sum = 0;
    if (!ready_for(type) || !send_flash_checksum_request(type, address, length) ||
        !get_flash_checksum_responds(replyType, replyAddress, replyLength, sum,
                                     m_sTimeouts.checksum))
    {
        m_bNeedResync = true;
        return 4;
    }
    return sum == expected ? 1 : 3;
}

bool CUSBConnect::flash_erase(EFlashType type, unsigned int address)
{
    if (!ready_for(type))
        return false;
    int status = -1;
    const bool answered =
        send_flash_erase_request(type, address) && get_responds_responds(status, m_sTimeouts.erase);
    m_bNeedResync = m_bNeedResync || !answered;
    return answered && status == 0;
}

bool CUSBConnect::flash_checksum(EFlashType type, unsigned int address, unsigned int length,
                                 unsigned int& sum)
{
    if (length == 0 || length > MAX_SUM_LENGTH || !ready_for(type))
        return false;
    EFlashType replyType = type;
    unsigned int replyAddress = 0;
    unsigned int replyLength = 0;
    unsigned int replySum = 0;
    const bool answered = send_flash_checksum_request(type, address, length) &&
                          get_flash_checksum_responds(replyType, replyAddress, replyLength,
                                                      replySum, m_sTimeouts.checksum);
    // An answer for another range is a late one for an earlier command.
    const bool matches =
        answered && replyType == type && replyAddress == address && replyLength == length;
    m_bNeedResync = m_bNeedResync || !matches;
    if (!matches)
        return false;
    sum = replySum;
    return true;
}
