/*
 * Holds a whole pack in memory, checks its headers and hands out each block's layout text and
 * unpacked image. A pack must be opened with open() or open_bytes() first; both drop the previous
 * one and accept the new one once GetFileInfo() has verified the token, the sums and the block
 * count. get_file_config() and get_file_data() then take offsets and lengths from the checked data
 * headers, bound them against the pack, and return their result in one shared buffer. A returned
 * pointer is therefore good only until the next of these calls.
 */
#include "firmware/CPackFile.h"

#include "util/SafeFile.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QDir>

#include <zlib.h>

#include <cstring>
#include <new>

using namespace PackFormat;

CPackFile::CPackFile()
{
    std::memset(m_fileHead, 0, sizeof(m_fileHead));
}

CPackFile::~CPackFile() = default;

// Returns to the state with no pack. The work buffer is kept for reuse, and m_strError is left
// alone.
void CPackFile::forget()
{
    m_nDataNumber = 0;
    m_vecDataHead.clear();
    std::memset(m_fileHead, 0, sizeof(m_fileHead));
    m_bytes.clear();
}

bool CPackFile::open(const QString& path)
{
    // Done before reading, so a file that cannot be read does not leave the former pack looking
    // open.
    forget();
    QByteArray bytes;
    if (!read_file(path, bytes, m_strError))
        return false;
    return open_bytes(bytes);
}

bool CPackFile::read_file(const QString& path, QByteArray& bytes, QString& error)
{
    // One read of the whole file, from a plain file only: a FIFO or a device
    // would hold the program or never end, and what is validated is what
    // gets written.
    switch (SafeFile::read_regular_file(path, qint64(kMaxPackLength), bytes, true))
    {
    case SafeFile::READ_OK:
        return true;
    case SafeFile::READ_TOO_LARGE:
        error = QCoreApplication::translate("CPackFile", "File too large");
        return false;
    case SafeFile::READ_NOT_REGULAR:
        error = QCoreApplication::translate(
                    "CPackFile", "'%1' is not a plain file (a FIFO, a device or a folder)")
                    .arg(QDir::toNativeSeparators(path));
        return false;
    default:
        error = QCoreApplication::translate("CPackFile", "Open file failed");
        return false;
    }
}

bool CPackFile::open_bytes(const QByteArray& bytes)
{
    // Needed here as well, because callers can pass bytes directly without going through open().
    forget();
    if (bytes.size() > int(kMaxPackLength))
    {
        m_strError = QCoreApplication::translate("CPackFile", "File too large");
        return false;
    }
    m_bytes = bytes;
    if (GetFileInfo())
        return true;
    // Drops the refused bytes; the block count is still 0 from forget(), so the getters return
    // null.
    m_bytes.clear();
    return false;
}

// Sums up to length bytes from offset, clipped to the pack: with 100 bytes held, offset 90 and
// length 20 sum the last 10. An offset at or past the end, or a length of 0 or less, gives 0.
unsigned CPackFile::GetChecksum(unsigned offset, int length) const
{
    const qint64 size = m_bytes.size();
    if (size <= qint64(offset) || length <= 0)
        return 0;
    // Only what the pack holds is summed: a header cut short cannot borrow
    // bytes from elsewhere.
    const qint64 available = qMin<qint64>(length, size - offset);
    return byte_sum(reinterpret_cast<const unsigned char*>(m_bytes.constData()) + offset,
                    unsigned(available));
}

bool CPackFile::GetFileInfo()
{
    const auto* data = reinterpret_cast<const unsigned char*>(m_bytes.constData());
    const qint64 size = m_bytes.size();

    // A pack shorter than the header cannot hold the token.
    if (size < qint64(kHeadSize) || std::memcmp(data + kTokenOffset, kToken, kTokenLength) != 0)
    {
        m_strError = "File Token Error";
        return false;
    }
    // Copied only after the size test above, which guarantees kHeadSize readable bytes.
    std::memcpy(m_fileHead, data, kHeadSize);

    const uint32_t count = m_fileHead[kCountOffset];
    const uint32_t storedSum = read_le32(m_fileHead + kChecksumOffset);
    // The sum covers the bytes in front of the checksum field, so the field is not part of its own
    // sum.
    if (GetChecksum(0, kChecksumOffset) != storedSum)
    {
        m_strError = QCoreApplication::translate("CPackFile", "File header checksum Error");
        return false;
    }
    // Limits the count before the headers are allocated and read. A count of 0 passes and gives a
    // pack without blocks.
    if (count > kMaxDataBlocks)
    {
        m_strError = "Data Number Error";
        return false;
    }

    // Filled locally and swapped in at the end, so a bad header halfway leaves no partial list in
    // the object.
    std::vector<SDataHead> heads(count);
    for (uint32_t i = 1; i <= count; ++i)
    {
        // Data header i starts at i times kDataHeadSize, which puts the first one a full header
        // size into the pack. The 64-bit product keeps the end test below exact.
        const qint64 start = qint64(kDataHeadSize) * i;
        SDataHead& head = heads[i - 1];
        // A data header cut off by the end of the pack cannot match its sum.
        if (start + kDataHeadSize > size)
        {
            m_strError =
                QCoreApplication::translate("CPackFile", "Data%1 header checksum Error").arg(i);
            return false;
        }
        std::memcpy(head.bytes, data + start, kDataHeadSize);
        if (GetChecksum(unsigned(start), kDataChecksumField) != head.checksum())
        {
            m_strError =
                QCoreApplication::translate("CPackFile", "Data%1 header checksum Error").arg(i);
            return false;
        }
    }

    m_nDataNumber = count;
    m_vecDataHead.swap(heads);
    return true;
}

// Returns 0 when the field holds no usable number: no terminating zero inside the field, an empty
// text, a character other than a digit, or a value too large for unsigned.
unsigned CPackFile::get_file_product_ID() const
{
    const char* text = reinterpret_cast<const char*>(m_fileHead + kProductIdOffset);
    const void* end = std::memchr(text, 0, kProductIdEnd - kProductIdOffset);
    if (!end)
        return 0;
    const QByteArray digits(text, int(static_cast<const char*>(end) - text));
    // toUInt alone would be more lenient, for instance about surrounding spaces.
    for (char c : digits)
        if (c < '0' || c > '9')
            return 0;
    bool ok = false;
    const unsigned id = digits.toUInt(&ok, 10);
    return ok ? id : 0;
}

// The pointer refers into the vector, so it is valid until another pack is opened or this one is
// forgotten.
const SDataHead* CPackFile::data_head(unsigned index) const
{
    return index < m_vecDataHead.size() ? &m_vecDataHead[index] : nullptr;
}

// Makes the shared buffer at least capacity bytes and never shrinks it: after a request for 64
// KiB, one for 10 KiB keeps the 64 KiB. Old contents are not carried over, and growing invalidates
// pointers handed out earlier.
bool CPackFile::grow_buffer(uint64_t capacity)
{
    if (m_pDataBuffer && m_nDataBufferSize >= capacity)
        return true;
    // Freed first so that the old and new buffers are not held together. The size drops to 0 with
    // it, which keeps the two members in step if the allocation fails.
    m_pDataBuffer.reset();
    m_nDataBufferSize = 0;
    // new[0] still gives a valid pointer, so an empty layout text is served.
    m_pDataBuffer.reset(new (std::nothrow) unsigned char[size_t(capacity)]);
    if (!m_pDataBuffer)
    {
        m_strError = QCoreApplication::translate("CPackFile", "Out of memory");
        return false;
    }
    m_nDataBufferSize = uint32_t(capacity);
    return true;
}

const unsigned char* CPackFile::payload(unsigned index, uint64_t offset, uint64_t length,
                                        const char* what)
{
    // Added in 64 bits, so two large 32-bit header values cannot wrap to a small sum and pass.
    if (offset + length > uint64_t(m_bytes.size()))
    {
        m_strError = QCoreApplication::translate("CPackFile", "Data%1 %2 length error")
                         .arg(index + 1)
                         .arg(QString::fromUtf8(what));
        return nullptr;
    }
    return reinterpret_cast<const unsigned char*>(m_bytes.constData()) + offset;
}

const unsigned char* CPackFile::get_file_config(unsigned index, unsigned& size)
{
    if (index >= m_nDataNumber)
        return nullptr;
    const SDataHead& head = m_vecDataHead[index];
    const uint32_t length = head.config_length();
    // Limits the allocation below, whatever length the header states.
    if (length > kMaxConfigLength)
    {
        m_strError =
            QCoreApplication::translate("CPackFile", "Data%1 config length error").arg(index + 1);
        return nullptr;
    }
    const unsigned char* text = payload(index, head.config_offset(), length, "config");
    if (!text || !grow_buffer(length))
        return nullptr;
    if (length)
        std::memcpy(m_pDataBuffer.get(), text, length);
    // Set on success only; the text has no terminating zero, so the caller must use this length.
    size = length;
    return m_pDataBuffer.get();
}

const unsigned char* CPackFile::get_file_data(unsigned index, unsigned& size)
{
    if (index >= m_nDataNumber)
        return nullptr;
    const SDataHead& head = m_vecDataHead[index];
    const uint32_t stored = head.stored_length();
    const uint32_t unpacked = head.unpacked_length();
    // Both header lengths are limited before memory is requested for them. The stored limit is the
    // most zlib may need to pack an image of the largest allowed size.
    if (unpacked > kMaxUnpackedLength || stored > compressBound(kMaxUnpackedLength + kRestoreSlack))
    {
        m_strError =
            QCoreApplication::translate("CPackFile", "Data%1 image length error").arg(index + 1);
        return nullptr;
    }
    const unsigned char* source = payload(index, head.image_offset(), stored, "image");
    if (!source || !grow_buffer(uint64_t(unpacked) + kRestoreSlack))
        return nullptr;

    // A private copy, because scramble() works in place; m_bytes must stay as read so that the
    // same block can be restored again.
    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[stored ? stored : 1]);
    if (!packed)
    {
        m_strError = QCoreApplication::translate("CPackFile", "Out of memory");
        return nullptr;
    }
    if (stored)
        std::memcpy(packed.get(), source, stored);
    scramble(packed.get(), stored);
    // The whole capacity is offered: a buffer grown by a larger block earlier
    // lets an image run past its declared length.
    uLongf outLength = m_nDataBufferSize;
    // On entry outLength is the room available, on success the bytes produced. An image that needs
    // more room fails, and so does an empty stored image, since a zlib stream is never empty.
    if (uncompress(m_pDataBuffer.get(), &outLength, packed.get(), stored) != Z_OK)
    {
        m_strError = QCoreApplication::translate("CPackFile", "decode bin file failed");
        return nullptr;
    }
    size = unsigned(outLength);
    return m_pDataBuffer.get();
}
