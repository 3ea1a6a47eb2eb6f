// Reader of firmware pack files: validates the file header and the data
// header table, then hands out each block's layout text and its restored
// (descrambled, inflated) image.
//
// The pack's bytes are read once and kept: the payload calls never touch the
// file again, so a stick pulled out or a file locked by a scanner after the
// check cannot break an update halfway through.
//
// Ownership: the object owns the pack's bytes and one output buffer shared by
// both payload calls; a returned pointer stays valid until the next payload
// call on the object. Thread: GUI thread only. Failure: false or null, with
// m_strError saying why. Every length in the pack is checked against the
// pack's size and a ceiling before any buffer is sized from it.
#pragma once

#include "firmware/PackFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// One data header, kept exactly as stored; the accessors decode its fields.
struct SDataHead
{
    unsigned char bytes[PackFormat::kDataHeadSize];

    uint32_t config_offset() const { return field(PackFormat::kConfigOffsetField); }
    uint32_t config_length() const { return field(PackFormat::kConfigLengthField); }
    uint32_t stored_length() const { return field(PackFormat::kStoredLengthField); }
    uint32_t image_offset() const { return field(PackFormat::kImageOffsetField); }
    uint32_t unpacked_length() const { return field(PackFormat::kUnpackedLengthField); }
    uint32_t checksum() const { return field(PackFormat::kDataChecksumField); }

private:
    uint32_t field(unsigned offset) const { return PackFormat::read_le32(bytes + offset); }
};

class CPackFile
{
public:
    CPackFile();
    ~CPackFile();
    CPackFile(const CPackFile&) = delete;
    CPackFile& operator=(const CPackFile&) = delete;

    // Forgets the previous pack, then validates the one at path (read once,
    // whole, with read_file).
    bool open(const QString& path);
    // The bytes of the plain file at path, read once; a FIFO, a device or a
    // file larger than kMaxPackLength is refused without waiting on it.
    static bool read_file(const QString& path, QByteArray& bytes, QString& error);
    // Forgets the previous pack, then validates bytes as a pack and keeps them.
    bool open_bytes(const QByteArray& bytes);

    // Byte sum of length bytes at offset of the pack; 0 when the pack ends at
    // or before offset, and only the bytes the pack holds are summed.
    unsigned GetChecksum(unsigned offset, int length) const;

    // The decimal product id of the header; 0 when it is not a number.
    unsigned get_file_product_ID() const;

    unsigned data_number() const { return m_nDataNumber; }
    // The whole pack as validated (empty before a successful open); what a
    // signature is checked over.
    const QByteArray& bytes() const { return m_bytes; }
    const SDataHead* data_head(unsigned index) const;

    // Layout text of block index (plain, not terminated); null on failure.
    const unsigned char* get_file_config(unsigned index, unsigned& size);
    // Restored image of block index; null on failure.
    const unsigned char* get_file_data(unsigned index, unsigned& size);

    QString m_strError;

private:
    void forget();
    bool GetFileInfo();
    bool grow_buffer(uint64_t capacity);
    const unsigned char* payload(unsigned index, uint64_t offset, uint64_t length,
                                 const char* what);

    uint32_t m_nDataNumber = 0;
    QByteArray m_bytes; // the whole pack as read
    unsigned char m_fileHead[PackFormat::kHeadSize];
    std::vector<SDataHead> m_vecDataHead;
    std::unique_ptr<unsigned char[]> m_pDataBuffer;
    uint32_t m_nDataBufferSize = 0;
};
