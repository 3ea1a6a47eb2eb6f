// Connection, identification and flash operations of CUSBConnect.
#include "device/CUSBConnect.h"

#include "device/PedalProtocol.h"
#include "util/CEventBase.h"
#include "util/CLogFile.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QDebug>

namespace
{
constexpr unsigned int TIMEOUT_QUERY_OPEN = 200;
constexpr unsigned int TIMEOUT_PING_OPEN = 100;
constexpr unsigned int TIMEOUT_PRESENCE = 50;
constexpr unsigned int TIMEOUT_READ_CHUNK = 5000;
constexpr unsigned int TIMEOUT_WRITE_CHUNK = 50000;
constexpr unsigned int TIMEOUT_ERASE = 30000;
constexpr unsigned int TIMEOUT_CHECKSUM = 30000;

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

    unsigned char reply[pedal::QUERY_REPLY_SIZE];
    if (send_query_request(QUERY_DEVICE) &&
        get_query_responds(QUERY_DEVICE, reply, sizeof(reply), TIMEOUT_QUERY_OPEN))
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
    if (!set_transfer_mode(TRANSFER_MODE_7BIT) || !handshake_simple(TIMEOUT_PING_OPEN))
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
        return send_query_request(QUERY_DEVICE) &&
               get_query_responds(QUERY_DEVICE, reply, sizeof(reply), TIMEOUT_PRESENCE);
    }
    case TRANSFER_MODE_7BIT:
        return handshake_simple(TIMEOUT_PRESENCE);
    default:
        return false;
    }
}

bool CUSBConnect::flash_read(EFlashType type, unsigned int address, unsigned char* buffer,
                             unsigned int length)
{
    if (length == 0)
        return true;
    bool ok = buffer != nullptr;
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
                                 TIMEOUT_READ_CHUNK) &&
             replyType == type && replyAddress == address + offset && replyLength == size;
        offset += size;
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
    if (data == nullptr)
        return false;
    const unsigned int chunks = chunk_count(length, pedal::WRITE_CHUNK);
    unsigned int offset = 0;
    for (unsigned int k = 1; k <= chunks; ++k)
    {
        const unsigned int size =
            length - offset < pedal::WRITE_CHUNK ? length - offset : pedal::WRITE_CHUNK;
        int status = -1;
        if (!send_download_data(type, address + offset, data + offset, size) ||
            !get_responds_responds(status, TIMEOUT_WRITE_CHUNK) || status != 0)
        {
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
    if (!send_flash_checksum_request(type, address, length) ||
        !get_flash_checksum_responds(replyType, replyAddress, replyLength, sum, TIMEOUT_CHECKSUM))
        return 4;
    return sum == expected ? 1 : 3;
}

bool CUSBConnect::flash_erase(EFlashType type, unsigned int address)
{
    int status = -1;
    return send_flash_erase_request(type, address) &&
           get_responds_responds(status, TIMEOUT_ERASE) && status == 0;
}
