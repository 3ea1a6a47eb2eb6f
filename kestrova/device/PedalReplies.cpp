/*
 * Decodes command packets and register answers from a receive buffer into plain values, and tells
 * by its bool result whether they may be used. A packet is first judged by the bytes that arrived
 * and its command code; checked_data then bounds the length field and verifies the checksum, and
 * multi-byte fields are put together low byte first by get24 and get32. Acknowledgements and
 * register answers take a shorter path without checked_data. No state is kept between calls, so a
 * reply can be matched only against what the caller passes in.
 */
#include "device/PedalReplies.h"

#include "device/CUSBConnect.h"
#include "device/PedalProtocol.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QDebug>

namespace
{
unsigned int get24(const unsigned char* p)
{
    return p[0] | (static_cast<unsigned int>(p[1]) << 8) | (static_cast<unsigned int>(p[2]) << 16);
}

unsigned int get32(const unsigned char* p)
{
    // The cast comes before the shift because p[3] would otherwise be promoted to signed int,
    // where 0x80 or more shifted by 24 does not fit. Bytes 80 21 00 00 give 0x2180.
    return get24(p) | (static_cast<unsigned int>(p[3]) << 24);
}

// The packet's own length field and checksum, once the header is there:
// the length may not reach past the bytes that arrived.
bool checked_data(const unsigned char* rx, unsigned int got, unsigned int& n)
{
    if (got < pedal::PACKET_OVERHEAD)
        return false;
    n = get24(rx + pedal_reply::OFS_LENGTH);
    // The subtraction cannot wrap after the test above. The bound keeps the checksum byte, at
    // index 6 + n, inside the buffer: with got 34, n is at most 27 and the index at most 33.
    if (n > got - pedal::PACKET_OVERHEAD)
        return false;
    return CUSBConnect::verify_checksum(rx + pedal_reply::OFS_DATA, n,
                                        rx[pedal_reply::OFS_DATA + n]);
}
} // namespace

namespace pedal_reply
{

bool responds(const unsigned char* rx, unsigned int got, int& status)
{
    if (got != RESPONDS_SIZE)
    {
        TUVO::AfxMessageBox("读取回复码长度错误,需要%d字节,收到%d字节", RESPONDS_SIZE, got);
        return false;
    }
    if (rx[OFS_CODE] != pedal::CMD_RESPONDS)
        return false;
    // The acknowledgement's checksum byte is not looked at.
    status = rx[OFS_DATA];
    return true;
}

bool query(const unsigned char* rx, unsigned int got, unsigned int size, unsigned char cmd)
{
    // got must equal size below, so this also keeps the later subtraction from wrapping and the
    // code byte within the reply.
    if (size < pedal::PACKET_OVERHEAD)
        return false;
    if (got != size)
    {
        TUVO::AfxMessageBox(QCoreApplication::translate("PedalReplies", "Data length error"));
        return false;
    }
    if (rx[OFS_CODE] != cmd)
    {
        TUVO::AfxMessageBox(QCoreApplication::translate("PedalReplies", "Cmd type error"));
        return false;
    }
    // checked_data would refuse this length too, but silently; testing it here first shows the
    // user a box.
    const unsigned int n = get24(rx + OFS_LENGTH);
    if (n > got - pedal::PACKET_OVERHEAD)
    {
        TUVO::AfxMessageBox(QCoreApplication::translate("PedalReplies", "Data length error"));
        return false;
    }
    unsigned int checked = 0;
    return checked_data(rx, got, checked);
}

bool upload(const unsigned char* rx, unsigned int got, const SReadRange& request,
            const unsigned char*& data)
{
    const unsigned int expected = request.length + pedal::PACKET_OVERHEAD + READ_REPLY_FIELDS;
    // Tested before the size, so a reply to another command goes to the debug output and not into
    // a length box.
    if (got > OFS_CODE && rx[OFS_CODE] != pedal::CMD_FLASH_READ)
    {
        qDebug("get_upload_responds::Data type not 0x23!\n");
        return false;
    }
    if (got != expected)
    {
        TUVO::AfxMessageBox(QCoreApplication::translate(
                                "PedalReplies", "Data length error,need %1 bytes,got %2 bytes")
                                .arg(expected)
                                .arg(got));
        return false;
    }
    unsigned int n = 0;
    if (!checked_data(rx, got, n))
    {
        qDebug("get_upload_responds::Length field or checksum wrong!\n");
        return false;
    }
    // Only an answer to the request just sent may fill the caller's buffer.
    const unsigned int replyType = rx[OFS_DATA];
    const unsigned int replyAddress = get32(rx + OFS_DATA + 1);
    const unsigned int replyLen = get24(rx + OFS_DATA + 5);
    // checked_data accepts an n shorter than the packet; only equality here ensures that the
    // checksum covered all the requested bytes.
    if (n != request.length + READ_REPLY_FIELDS || replyLen != request.length ||
        replyType != request.type || replyAddress != request.address)
    {
        qDebug("get_upload_responds::Reply for another range!\n");
        return false;
    }
    // Points into rx, so it is valid only as long as the caller's buffer is kept unchanged.
    data = rx + OFS_DATA + READ_REPLY_FIELDS;
    return true;
}

bool flash_checksum(const unsigned char* rx, unsigned int got, SReadRange& range, unsigned int& sum)
{
    if (got <= OFS_CODE || rx[OFS_CODE] != pedal::CMD_FLASH_CHECKSUM)
        return false;
    unsigned int n = 0;
    // The fields must lie inside the checked data.
    if (!checked_data(rx, got, n) || n < CHECKSUM_REPLY_FIELDS)
        return false;
    range.type = rx[OFS_DATA];
    range.address = get32(rx + OFS_DATA + 1);
    range.length = get24(rx + OFS_DATA + 5);
    // Low byte first: 34 12 gives 0x1234. The range is handed back uncompared, for the caller to
    // judge.
    sum = rx[OFS_DATA + 9] | (static_cast<unsigned int>(rx[OFS_DATA + 10]) << 8);
    return true;
}

bool device_register(const unsigned char* answer, unsigned int got, unsigned char& value)
{
    if (got != 4)
        return false;
    // One nibble per byte keeps the answer below 0x80.
    value = static_cast<unsigned char>(((answer[3] & 0x0F) << 4) | (answer[2] & 0x0F));
    return true;
}

} // namespace pedal_reply
