// Reading back the library's rows: every value is checked for its type and
// held to its bound before it is used, so a damaged or foreign row reads as
// absent instead of reaching a caller. Internal to the song library.
#pragma once

#include "library/SongLibraryTypes.h"

#include <QDateTime>
#include <QVariant>

class QSqlQuery;

namespace LibraryRows
{
// Milliseconds since 1970 up to the end of year 9999.
constexpr qint64 kMaxDateMs = 253402300799999LL;

// A NULL of a column's type, to bind.
template <typename T> QVariant null_of()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QVariant(QMetaType::fromType<T>());
#else
    return QVariant(QVariant::Type(qMetaTypeId<T>()));
#endif
}

bool is_integer(const QVariant& value);
bool read_int(const QVariant& value, qint64 low, qint64 high, qint64& out);
bool read_text(const QVariant& value, int maxLength, QString& out);
bool read_sha(const QVariant& value, QByteArray& out);
bool read_sums(const QVariant& value, QVector<quint16>& out);
// dir_bytes, chain_sha256, info_address, flash_sums from column first on.
bool read_fingerprint(const QSqlQuery& query, int first, SSlotFingerprint& fingerprint);
// A date kept as milliseconds since 1970, UTC.
QDateTime read_date(const QVariant& value, bool& ok);

QByteArray sums_blob(const QVector<quint16>& sums);
bool tempo_valid(double tempo);
// A null QString binds as NULL; the text columns want ''.
QString bound(const QString& text);
} // namespace LibraryRows
