// Builders of tiny WAV files for the audio tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace fixture
{
// The integer PCM format records this system writes, byte by byte: tag 1,
// channels, rate, bytes per second, block align, bits, cbSize 18.
const QByteArray
    kMono46875x24("\x01\x00\x01\x00\x1b\xb7\x00\x00\x51\x25\x02\x00\x03\x00\x18\x00\x12\x00", 18);
const QByteArray
    kStereo46875x24("\x01\x00\x02\x00\x1b\xb7\x00\x00\xa2\x4a\x04\x00\x06\x00\x18\x00\x12\x00", 18);
const QByteArray
    kMono48000x24("\x01\x00\x01\x00\x80\xbb\x00\x00\x80\x32\x02\x00\x03\x00\x18\x00\x12\x00", 18);
const QByteArray
    kMono12000x16("\x01\x00\x01\x00\xe0\x2e\x00\x00\xc0\x5d\x00\x00\x02\x00\x10\x00\x12\x00", 18);
// The 18 bytes of a record as they stand in memory (and so in a file).
template <typename TRecord> QByteArray record_bytes(const TRecord& record)
{
    static_assert(sizeof(TRecord) == 18, "a format record is 18 bytes");
    return QByteArray(reinterpret_cast<const char*>(&record), 18);
}

inline QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}
inline QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}
inline QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    return id + le32(quint32(body.size())) + body;
}
// A format chunk body of 16, 18 or more bytes (extra bytes are 0xEE).
inline QByteArray fmt_body(quint16 tag, quint16 ch, quint32 rate, quint16 bits, int size = 16,
                           quint16 cbSize = 0, int blockAlign = -1)
{
    const quint16 ba = blockAlign >= 0 ? quint16(blockAlign) : quint16(ch * bits / 8);
    QByteArray b = le16(tag) + le16(ch) + le32(rate) + le32(ba * rate) + le16(ba) + le16(bits);
    if (size >= 18)
        b += le16(cbSize);
    while (b.size() < size)
        b += char(0xEE);
    return b.left(size);
}
// "RIFF" size "WAVE" followed by the chunks.
inline QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}
inline QByteArray wav(const QByteArray& fmt, const QByteArray& data)
{
    return riff(chunk("fmt ", fmt) + chunk("data", data));
}
inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
inline QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace fixture
