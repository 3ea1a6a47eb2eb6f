#include "firmware/CPackFile.h"

#include "util/TUVO.h"

#include <QFile>

#include <zlib.h>

#include <cstring>
#include <new>

using namespace PackFormat;

CPackFile::CPackFile()
{
    std::memset(m_fileHead, 0, sizeof(m_fileHead));
}

CPackFile::~CPackFile() = default;

bool CPackFile::open(const QString& path)
{
    m_nDataNumber = 0;
    m_vecDataHead.clear();
    std::memset(m_fileHead, 0, sizeof(m_fileHead));
    m_strPath = path;
    return GetFileInfo(path);
}

unsigned CPackFile::GetChecksum(QFile& file, unsigned offset, int length)
{
    const qint64 fileSize = file.size();
    if (fileSize <= qint64(offset) || length <= 0)
        return 0;
    // Only what the file holds is summed: a header cut short cannot borrow
    // bytes from an earlier read.
    const qint64 available = qMin<qint64>(length, fileSize - offset);
    QByteArray bytes(int(available), '\0');
    if (!file.seek(offset))
        return 0;
    const qint64 got = file.read(bytes.data(), available);
    if (got <= 0)
        return 0;
    return TUVO::GetChecksumByByte(reinterpret_cast<unsigned char*>(bytes.data()), int(got));
}

bool CPackFile::GetFileInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        m_strError = "Open file failed";
        return false;
    }

    // A file shorter than the header cannot hold the token.
    if (file.read(reinterpret_cast<char*>(m_fileHead), kHeadSize) != qint64(kHeadSize) ||
        std::memcmp(m_fileHead + kTokenOffset, kToken, kTokenLength) != 0)
    {
        m_strError = "File Token Error";
        return false;
    }

    const uint32_t count = m_fileHead[kCountOffset];
    const uint32_t storedSum = read_le32(m_fileHead + kChecksumOffset);
    if (GetChecksum(file, 0, kChecksumOffset) != storedSum)
    {
        m_strError = "File header checksum Error";
        return false;
    }
    if (count > kMaxDataBlocks)
    {
        m_strError = "Data Number Error";
        return false;
    }

    const qint64 fileSize = file.size();
    std::vector<SDataHead> heads(count);
    for (uint32_t i = 1; i <= count; ++i)
    {
        const qint64 start = qint64(kDataHeadSize) * i;
        SDataHead& head = heads[i - 1];
        // A data header cut off by the end of the file cannot match its sum.
        if (start + kDataHeadSize > fileSize || !file.seek(start) ||
            file.read(reinterpret_cast<char*>(head.bytes), kDataHeadSize) !=
                qint64(kDataHeadSize) ||
            GetChecksum(file, unsigned(start), kDataChecksumField) != head.checksum())
        {
            m_strError = QString::asprintf("Data%u header checksum Error", i);
            return false;
        }
    }

    m_nDataNumber = count;
    m_vecDataHead.swap(heads);
    file.close();
    return true;
}

unsigned CPackFile::get_file_product_ID() const
{
    const char* text = reinterpret_cast<const char*>(m_fileHead + kProductIdOffset);
    const void* end = std::memchr(text, 0, kProductIdEnd - kProductIdOffset);
    if (!end)
        return 0;
    const QByteArray digits(text, int(static_cast<const char*>(end) - text));
    for (char c : digits)
        if (c < '0' || c > '9')
            return 0;
    bool ok = false;
    const unsigned id = digits.toUInt(&ok, 10);
    return ok ? id : 0;
}

const SDataHead* CPackFile::data_head(unsigned index) const
{
    return index < m_vecDataHead.size() ? &m_vecDataHead[index] : nullptr;
}

bool CPackFile::grow_buffer(uint64_t capacity)
{
    if (m_pDataBuffer && m_nDataBufferSize >= capacity)
        return true;
    m_pDataBuffer.reset();
    m_nDataBufferSize = 0;
    // new[0] still gives a valid pointer, so an empty layout text is served.
    m_pDataBuffer.reset(new (std::nothrow) unsigned char[size_t(capacity)]);
    if (!m_pDataBuffer)
    {
        m_strError = "Out of memory";
        return false;
    }
    m_nDataBufferSize = uint32_t(capacity);
    return true;
}

bool CPackFile::open_payload(QFile& file, unsigned index, uint64_t offset, uint64_t length,
                             const char* what)
{
    if (!TUVO::OpenFile(&file, m_strPath, QIODevice::ReadOnly))
        return false;
    if (offset + length > uint64_t(file.size()) || !file.seek(qint64(offset)))
    {
        m_strError = QString::asprintf("Data%u %s length error", index + 1, what);
        return false;
    }
    return true;
}

const unsigned char* CPackFile::get_file_config(unsigned index, unsigned& size)
{
    if (index >= m_nDataNumber)
        return nullptr;
    const SDataHead& head = m_vecDataHead[index];
    const uint32_t length = head.config_length();
    if (length > kMaxConfigLength)
    {
        m_strError = QString::asprintf("Data%u config length error", index + 1);
        return nullptr;
    }

    QFile file;
    if (!open_payload(file, index, head.config_offset(), length, "config") || !grow_buffer(length))
        return nullptr;
    if (file.read(reinterpret_cast<char*>(m_pDataBuffer.get()), length) != qint64(length))
    {
        m_strError = QString::asprintf("Data%u config length error", index + 1);
        return nullptr;
    }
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
    if (unpacked > kMaxUnpackedLength || stored > compressBound(kMaxUnpackedLength + kRestoreSlack))
    {
        m_strError = QString::asprintf("Data%u image length error", index + 1);
        return nullptr;
    }

    QFile file;
    if (!open_payload(file, index, head.image_offset(), stored, "image") ||
        !grow_buffer(uint64_t(unpacked) + kRestoreSlack))
        return nullptr;

    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[stored ? stored : 1]);
    if (!packed)
    {
        m_strError = "Out of memory";
        return nullptr;
    }
    if (file.read(reinterpret_cast<char*>(packed.get()), stored) != qint64(stored))
    {
        m_strError = QString::asprintf("Data%u image length error", index + 1);
        return nullptr;
    }
    file.close();

    scramble(packed.get(), stored);
    // The whole capacity is offered: a buffer grown by a larger block earlier
    // lets an image run past its declared length.
    uLongf outLength = m_nDataBufferSize;
    if (uncompress(m_pDataBuffer.get(), &outLength, packed.get(), stored) != Z_OK)
    {
        m_strError = "decode bin file failed";
        return nullptr;
    }
    size = unsigned(outLength);
    return m_pDataBuffer.get();
}
