// The songs Kestrova has read from a pedal, kept as files named by the
// SHA-256 of their bytes, so restoring, copying or backing up a song the
// library recognises needs no new read over the link.
//
// Files are written whole (QSaveFile) and checked against their name when
// read: a damaged file is removed and reads as absent. The folder is held
// to a size limit ("/Library/CacheLimitMiB", default 2048 MiB); the least
// recently used files go first, pinned ones (a song an unfinished slot
// operation still needs, or one the library keeps as a song's only copy) never. A file's
// modification time is its last use.
//
// Ownership: plain object over a folder; any number may share the folder.
// Thread: the caller's; no locks.
// Failure: put/get return false with the reason in error().
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>

class QFile;
class QIODevice;

class CSongCache
{
public:
    static constexpr quint64 kDefaultLimitMiB = 2048;
    // The most a limit setting may ask for (1 TiB).
    static constexpr quint64 kMaxLimitMiB = 1024 * 1024;
    // No song of any pedal is larger; a bigger file is not one of ours.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 31;
    static const char* const kLimitKey;

    // "<generic data folder>/Kestrova/songs", beside the library.
    static QString default_folder();
    // The limit from the settings in bytes; the default when the setting is
    // absent, not a whole number, or above kMaxLimitMiB.
    static quint64 limit_from_settings();

    explicit CSongCache(const QString& folder = QString(), quint64 limitBytes = 0);

    const QString& folder() const { return m_strFolder; }
    quint64 limit() const { return m_uLimit; }
    const QString& error() const { return m_strError; }

    // Tests: the time a use is stamped with.
    void set_clock(std::function<QDateTime()> clock) { m_fnClock = std::move(clock); }

    // Stores the bytes under their SHA-256 (or marks them used when already
    // there), then trims the folder to the limit. False when the song alone
    // is larger than the limit or the file cannot be written.
    bool put(const QByteArray& bytes, QByteArray* sha256 = nullptr);
    // Stores size bytes read from source in pieces, never held whole; they
    // are kept only when their SHA-256 is sha256. Then trims as put does.
    bool put_from(QIODevice& source, qint64 size, const QByteArray& sha256);
    // The bytes of a song, checked against the name; marks it used.
    bool get(const QByteArray& sha256, QByteArray& bytes);
    // Opens a cached song's file for reading in pieces (the caller checks
    // the bytes against the name as they pass).
    bool open(const QByteArray& sha256, QFile& file) const;
    // A file by that name is there (its bytes are not checked).
    bool contains(const QByteArray& sha256) const;
    bool remove(const QByteArray& sha256);

    // Songs the library keeps pinned in its database; asked by trim().
    void set_pinned_source(std::function<QSet<QByteArray>()> source)
    {
        m_fnPinned = std::move(source);
    }
    void pin(const QByteArray& sha256) { m_setPinned.insert(sha256); }
    void unpin(const QByteArray& sha256) { m_setPinned.remove(sha256); }

    // Bytes of all cached songs.
    quint64 total_bytes() const;
    // Removes least recently used songs until the total is within the limit.
    void trim();

private:
    QString file_of(const QByteArray& sha256) const;
    // The song fits the limit and the folder exists; else error() says why.
    bool make_room_for(qint64 size);
    // A song just stored: marked used, then the folder trimmed around it.
    void kept(const QString& path, const QByteArray& sha256);
    void touch(const QString& path);
    static bool holds(const QString& path, const QByteArray& bytes);

    QString m_strFolder;
    quint64 m_uLimit;
    QString m_strError;
    QSet<QByteArray> m_setPinned;
    std::function<QDateTime()> m_fnClock;
    std::function<QSet<QByteArray>()> m_fnPinned;
};
