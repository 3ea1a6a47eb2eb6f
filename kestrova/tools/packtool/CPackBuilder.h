// Writer of firmware pack files: a header with the product id, one data
// header per block, then each block's layout text and its compressed,
// scrambled image.
//
// Value object, any single thread. build() cannot fail; write() returns
// false with the reason when the file cannot be written. The override
// setters exist to make faulty packs on purpose (test fixtures).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class CPackBuilder
{
public:
    explicit CPackBuilder(const QByteArray& product_id = QByteArray());

    void set_product_id(const QByteArray& product_id) { m_product = product_id; }
    // name is stored in the data header's free bytes for people reading the file.
    void add_block(const QByteArray& layout, const QByteArray& image,
                   const QByteArray& name = QByteArray());

    // Declares another unpacked length for block index than the image has.
    void set_declared_unpacked(unsigned index, uint32_t length);
    // Stores these bytes (before scrambling) instead of the compressed image.
    void set_raw_stream(unsigned index, const QByteArray& stream);

    QByteArray build() const;
    bool write(const QString& path, QString& error) const;

    // Recomputes the header and data header checksums after an edit.
    static void fix_checksums(QByteArray& pack);

private:
    struct SBlock
    {
        QByteArray layout;
        QByteArray image;
        QByteArray name;
        bool has_declared = false;
        uint32_t declared = 0;
        bool has_raw = false;
        QByteArray raw;
    };

    QByteArray m_product;
    std::vector<SBlock> m_vecBlock;
};
