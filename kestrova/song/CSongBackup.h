// The back-up of a pedal's songs: each stored song's raw pedal bytes in a
// WAV file of the pedal's own format (no conversion, so a restore writes
// back exactly the bytes it read), and a JSON manifest naming the model,
// firmware, date and each song's slot, length and SHA-256.
//
//   DIR/manifest.json
//   DIR/Song 001.wav   46875 Hz, 24-bit, the model's channels
//
// Ownership: borrows the store, which must be loaded. Thread: GUI thread;
// the store's reads and writes run the event loop between pages.
// Failure: backup/restore return false with the reason in error(); a
// cancelled run (the store's cancel flag) says so in cancelled(). Every
// file of a backup is checked before a restore writes anything.
#pragma once

#include "song/ELooperActionResult.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class CLooperSongData;
struct SDeviceInfo;

struct SBackupSong
{
    unsigned int slot = 0; // from 1
    QString file;          // name inside the backup folder
    quint32 bytes = 0;
    QByteArray sha256; // lower-case hex
};

struct SBackupManifest
{
    unsigned int model_id = 0;
    QString model;
    QString firmware; // dotted version
    QString date;     // ISO 8601, UTC
    unsigned int sample_rate = 0;
    unsigned int channels = 0;
    unsigned int bits_per_sample = 0;
    QVector<SBackupSong> songs;
};

namespace SongBackup
{
extern const char* const kManifestName;
// A manifest larger than this is not one of ours.
constexpr qint64 kMaxManifestBytes = 1 << 20;
// A song file holds its samples plus at most this much (header, padding).
constexpr qint64 kMaxSongFileOverhead = 1024;

QString song_file_name(unsigned int slot);
// A name a manifest may give a song file: one plain name in the folder, no
// path, no stream, no Windows device name.
bool is_plain_file_name(const QString& name);
QByteArray raw_wav(const QByteArray& samples, unsigned int channels, unsigned int rate,
                   unsigned int bits);
// The samples of a WAV written by raw_wav, in the manifest's format.
bool read_raw_wav(const QByteArray& file, const SBackupManifest& manifest, QByteArray& samples,
                  QString& error);
QByteArray manifest_json(const SBackupManifest& manifest);
bool parse_manifest(const QByteArray& json, SBackupManifest& manifest, QString& error);
QByteArray sha256_hex(const QByteArray& bytes);

// A song of a loaded back-up picked for a slot: the back-up's slot and the
// slot (both from 1) it is to be written into.
struct SPick
{
    unsigned int from = 0;
    unsigned int to = 0;
};
// The part of a loaded back-up that the picks name, each song given its
// target slot, in the picks' order. False with the reason when a pick names
// a slot the back-up does not hold, or a target outside 1..slotCount or
// taken twice.
bool select_songs(const SBackupManifest& manifest, const QVector<QByteArray>& songs,
                  const QVector<SPick>& picks, unsigned int slotCount, SBackupManifest& picked,
                  QVector<QByteArray>& pickedSongs, QString& error);
} // namespace SongBackup

class CSongBackup
{
public:
    // (bytes done, bytes in total) of the whole run.
    using FProgress = std::function<void(quint64, quint64)>;
    // The bytes of the song in slot (from 0) of length bytes without the
    // link, or false to have it read from the pedal. Whatever it hands out
    // must be the slot's song: the run takes it as read.
    using FCachedSong = std::function<bool(unsigned int slot, quint32 length, QByteArray& bytes)>;
    // A song the run read from slot (from 0) over the link.
    using FSongRead = std::function<void(unsigned int slot, const QByteArray& bytes)>;

    CSongBackup(CLooperSongData& store, const SDeviceInfo& device);

    void set_progress(FProgress progress) { m_fnProgress = std::move(progress); }
    void set_cached_song(FCachedSong cached) { m_fnCached = std::move(cached); }
    void set_song_read(FSongRead read) { m_fnRead = std::move(read); }
    // Reads every song from the pedal even where the cached-song source
    // gives it, and compares the two: a check of the cache's proof.
    void set_verify(bool verify) { m_bVerify = verify; }

    // Every stored song into dir (created when missing) and the manifest last.
    // A song the cached-song source hands out is not read from the pedal.
    // A failed or cancelled run removes the files it wrote.
    bool backup(const QString& dir, SBackupManifest* written = nullptr);

    // Reads and checks a backup in dir: manifest, model, each file's format,
    // length and SHA-256. songs[i] holds the bytes of manifest.songs[i].
    bool load(const QString& dir, SBackupManifest& manifest, QVector<QByteArray>& songs);

    // Slots (from 1) of the loaded backup that hold a song on the pedal now.
    QVector<unsigned int> occupied_slots(const SBackupManifest& manifest);

    // Writes each loaded song into its slot, then reads every one back and
    // compares it. done receives the slots written before a stop.
    bool restore(const SBackupManifest& manifest, const QVector<QByteArray>& songs,
                 QVector<unsigned int>* done = nullptr);

    const QString& error() const { return m_strError; }
    bool cancelled() const { return m_bCancelled; }
    // The slot (from 1) a failed or cancelled run stopped at, 0 when none.
    unsigned int stopped_slot() const { return m_uStoppedSlot; }
    ELooperActionResult result() const { return m_eResult; }
    // Songs of the last back-up taken from the cached-song source.
    int songs_from_cache() const { return m_nFromCache; }
    // With set_verify: songs the cached-song source gave and the read
    // compared, and those whose bytes differed (the pedal's were saved).
    int songs_verified() const { return m_nVerified; }
    int cache_mismatches() const { return m_nMismatched; }

private:
    bool fail(ELooperActionResult result, unsigned int slot, const QString& text);

    CLooperSongData& m_store;
    const SDeviceInfo& m_device;
    FProgress m_fnProgress;
    FCachedSong m_fnCached;
    FSongRead m_fnRead;
    bool m_bVerify = false;
    int m_nVerified = 0;
    int m_nMismatched = 0;
    int m_nFromCache = 0;
    QString m_strError;
    bool m_bCancelled = false;
    unsigned int m_uStoppedSlot = 0;
    ELooperActionResult m_eResult = ACTION_OK;
};
