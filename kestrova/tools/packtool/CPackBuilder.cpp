/*
 * Collects blocks in memory and lays them out as one firmware pack. build() reserves the file
 * header and one data header per block, then appends each block's layout text and its compressed,
 * scrambled image while filling in the offsets. The checksums come last, since they cover the
 * header fields written before them. write() puts the result of build() into a file, and
 * fix_checksums() repeats only the checksum step on a pack that was edited afterwards.
 */
#include "tools/packtool/CPackBuilder.h"

#include "firmware/PackFormat.h"

#include <QFile>

#include <zlib.h>

#include <cstring>

using namespace PackFormat;

CPackBuilder::CPackBuilder(const QByteArray& product_id) : m_product(product_id) {}

void CPackBuilder::add_block(const QByteArray& layout, const QByteArray& image,
                             const QByteArray& name)
{
    SBlock block;
    block.layout = layout;
    block.image = image;
    block.name = name;
    m_vecBlock.push_back(block);
}

void CPackBuilder::set_declared_unpacked(unsigned index, uint32_t length)
{
    // The block must have been added already: at() throws std::out_of_range for an index that does
    // not exist.
    m_vecBlock.at(index).has_declared = true;
    m_vecBlock.at(index).declared = length;
}

void CPackBuilder::set_raw_stream(unsigned index, const QByteArray& stream)
{
    m_vecBlock.at(index).has_raw = true;
    m_vecBlock.at(index).raw = stream;
}

static QByteArray deflate_image(const QByteArray& image)
{
    // compressBound() gives the largest size the result can have. compress2() then replaces length
    // with the real size, and the buffer is cut to it.
    uLongf length = compressBound(uLong(image.size()));
    QByteArray out(int(length), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(image.constData()), uLong(image.size()), 9);
    out.truncate(int(length));
    return out;
}

namespace
{
void fix_sums(unsigned char* p, size_t size)
{
    if (size < kHeadSize)
        return;
    // Each sum covers the bytes in front of its own field, so every other field there must be
    // final by now.
    write_le32(p + kChecksumOffset, byte_sum(p, kChecksumOffset));
    const unsigned count = p[kCountOffset];
    for (unsigned i = 1; i <= count; ++i)
    {
        const size_t start = size_t(kDataHeadSize) * i;
        // The count byte of an edited pack may promise more data headers than the file has bytes
        // for; the loop ends at the first one that does not fit.
        if (start + kDataHeadSize > size)
            break;
        write_le32(p + start + kDataChecksumField, byte_sum(p + start, kDataChecksumField));
    }
}
} // namespace

QByteArray CPackBuilder::build() const
{
    const unsigned count = unsigned(m_vecBlock.size());
    std::vector<unsigned char> pack(kHeadSize + size_t(kDataHeadSize) * count, 0);

    unsigned char* head = pack.data();
    std::memcpy(head, "Firmware pack", 13);
    // A longer product id is cut at the end of its field; after a shorter one the zeros of the
    // fresh buffer remain.
    std::memcpy(head + kProductIdOffset, m_product.constData(),
                qMin<size_t>(size_t(m_product.size()), kProductIdEnd - kProductIdOffset));
    std::memcpy(head + kTokenOffset, kToken, kTokenLength);
    // The count is a single byte, so a pack has room for 255 blocks at most.
    head[kCountOffset] = static_cast<unsigned char>(count);

    for (unsigned i = 0; i < count; ++i)
    {
        const SBlock& block = m_vecBlock[i];
        QByteArray stored = block.has_raw ? block.raw : deflate_image(block.image);
        // stored may share its bytes with block.raw. The non-const data() detaches it first, so
        // the block stays unscrambled and build() can be called again with the same result.
        scramble(reinterpret_cast<unsigned char*>(stored.data()), uint64_t(stored.size()));

        const uint32_t configOffset = uint32_t(pack.size());
        pack.insert(pack.end(), block.layout.begin(), block.layout.end());
        const uint32_t imageOffset = uint32_t(pack.size());
        pack.insert(pack.end(), stored.begin(), stored.end());

        // Taken only after both inserts, because growing the vector may move it and leave older
        // pointers dangling. Index 0 is the file header's place, hence i + 1.
        unsigned char* data = pack.data() + size_t(kDataHeadSize) * (i + 1);
        std::memcpy(data, block.name.constData(), size_t(qMin(block.name.size(), 63)));
        write_le32(data + kConfigOffsetField, configOffset);
        write_le32(data + kConfigLengthField, uint32_t(block.layout.size()));
        write_le32(data + kStoredLengthField, uint32_t(stored.size()));
        write_le32(data + kImageOffsetField, imageOffset);
        write_le32(data + kUnpackedLengthField,
                   block.has_declared ? block.declared : uint32_t(block.image.size()));
    }
    fix_sums(pack.data(), pack.size());
    return QByteArray(reinterpret_cast<const char*>(pack.data()), int(pack.size()));
}

void CPackBuilder::fix_checksums(QByteArray& pack)
{
    std::vector<unsigned char> bytes(pack.begin(), pack.end());
    fix_sums(bytes.data(), bytes.size());
    pack = QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

bool CPackBuilder::write(const QString& path, QString& error) const
{
    const QByteArray pack = build();
    QFile file(path);
    // A short write counts as a failure too, not only a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pack) != pack.size())
    {
        error = QString("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
