/*
 * Converts between database values and the library's types, refusing whatever has the wrong type
 * or lies out of range. The readers build on each other: read_int() and read_text() do the basic
 * checks, and read_sha(), read_date() and read_fingerprint() add their own. Except for
 * read_sums(), those with an out parameter for the value write it only on success.
 */
#include "library/LibraryRows.h"

#include <QSqlQuery>

namespace LibraryRows
{
// Looks at the stored type and not at convertibility: the text '5' is refused although
// toLongLong() would turn it into 5.
bool is_integer(const QVariant& value)
{
    const int type = value.userType();
    return !value.isNull() && (type == QMetaType::LongLong || type == QMetaType::Int);
}

bool read_int(const QVariant& value, qint64 low, qint64 high, qint64& out)
{
    if (!is_integer(value))
        return false;
    const qint64 v = value.toLongLong();
    if (v < low || v > high)
        return false;
    out = v;
    return true;
}

bool read_text(const QVariant& value, int maxLength, QString& out)
{
    if (value.isNull() || value.userType() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    if (text.size() > maxLength)
        return false;
    out = text;
    return true;
}

bool read_sha(const QVariant& value, QByteArray& out)
{
    QString text;
    if (!read_text(value, 64, text))
        return false;
    const QByteArray sha = text.toLatin1();
    if (!SongLibrary::is_sha256_hex(sha))
        return false;
    out = sha;
    return true;
}

QByteArray sums_blob(const QVector<quint16>& sums)
{
    QByteArray blob;
    blob.reserve(sums.size() * 2);
    for (quint16 sum : sums)
    {
        // Low byte first, as read_sums() expects: 0x1234 becomes 34 12.
        blob.append(char(sum & 0xFF));
        blob.append(char(sum >> 8));
    }
    return blob;
}

bool read_sums(const QVariant& value, QVector<quint16>& out)
{
    // Cleared before the checks, so NULL reads as an empty list with success, and a refused blob
    // leaves the list empty too.
    out.clear();
    if (value.isNull())
        return true;
    if (value.userType() != QMetaType::QByteArray)
        return false;
    const QByteArray blob = value.toByteArray();
    if (blob.size() % 2 != 0 || blob.size() > 2 * SongLibrary::kMaxFlashSums)
        return false;
    for (int i = 0; i < blob.size(); i += 2)
        out.append(quint16(quint8(blob[i]) | (quint8(blob[i + 1]) << 8)));
    return true;
}

bool read_fingerprint(const QSqlQuery& query, int first, SSlotFingerprint& fingerprint)
{
    SSlotFingerprint f;
    // An address that is NULL stays -1, which no stored address can be, since the range starts at
    // 0.
    qint64 bytes = 0, address = -1;
    const QVariant addressValue = query.value(first + 2);
    if (!read_int(query.value(first), 0, 0xFFFFFFFFLL, bytes) ||
        !read_sha(query.value(first + 1), f.chain_sha256) ||
        (!addressValue.isNull() && !read_int(addressValue, 0, 0xFFFFFFFFLL, address)) ||
        !read_sums(query.value(first + 3), f.flash_sums))
        return false;
    f.bytes = quint32(bytes);
    f.info_address = address;
    fingerprint = f;
    return true;
}

bool tempo_valid(double tempo)
{
    // 0 stands for no tempo and passes although it lies outside the range; NaN fails every
    // comparison and is refused.
    return tempo == 0 || (tempo >= SongLibrary::kMinTempo && tempo <= SongLibrary::kMaxTempo);
}

QString bound(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QDateTime read_date(const QVariant& value, bool& ok)
{
    qint64 ms = 0;
    ok = read_int(value, 0, kMaxDateMs, ms);
    return ok ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
}
} // namespace LibraryRows
