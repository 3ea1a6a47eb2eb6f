/*
 * Copies songs between the pedal's store and a folder of WAV files with a JSON manifest. backup
 * reads the occupied slots, writes one file per song and the manifest last; load checks such a
 * folder and brings it into memory; select_songs can narrow the result or send songs to other
 * slots; restore writes them and reads them back to compare. Slots count from 1 in the manifest
 * and in messages but from 0 in the store, hence the + 1 and - 1 throughout. The methods of
 * CSongBackup report failure through fail, which keeps the result, slot and text for the caller.
 */
#include "song/CSongBackup.h"

#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "song/CLooperSongData.h"
#include "song/LooperResultText.h"
#include "util/CEventBase.h"
#include "util/SafeFile.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace
{
const char* const kFormatTag = "kestrova-song-backup";
constexpr int kFormatVersion = 1;
constexpr unsigned int kSongRate = 46875;
constexpr unsigned int kSongBits = 24;

void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

// Low half first, and low byte first within it: 46875, which is 0xB71B, becomes 1B B7 00 00.
void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Put together byte by byte, so p needs no alignment. The top byte is widened to unsigned first,
// since a value of 0x80 or more shifted by 24 would reach the sign bit of an int. The caller makes
// sure four bytes are there.
quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (quint32(u[3]) << 24);
}

quint16 le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}

// Turns the store's per-song progress events into progress of the whole run.
class CProgressRelay : public QObject
{
public:
    CProgressRelay(const CSongBackup::FProgress& fn, quint64 total) : m_fn(fn), m_uTotal(total) {}
    // Reports at once, so the display moves at the start of a song and reaches the total at the
    // end even when no event arrives, as for a song taken from the cache.
    void set_base(quint64 base)
    {
        m_uBase = base;
        if (m_fn)
            m_fn(m_uBase, m_uTotal);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS))
            return QObject::event(e);
        // The event counts within the current transfer; adding the base gives the place in the
        // run. With 3000 bytes done before and an event of 500, the callback gets 3500.
        if (m_fn)
            m_fn(m_uBase + static_cast<CEventBase*>(e)->param1, m_uTotal);
        return true;
    }

private:
    CSongBackup::FProgress m_fn;
    quint64 m_uBase = 0;
    quint64 m_uTotal;
};

// Files a back-up folder may hold: the manifest, song files, and the
// temporary files of a save that was stopped.
bool is_backup_entry(const QString& name)
{
    // The optional six characters are the suffix QSaveFile gives its temporary files. "Song
    // 007.wav" and "Song 007.wav.aB3x9Z" match, "Song 7.wav" does not.
    static const QRegularExpression kName(
        QStringLiteral("^(manifest\\.json|Song \\d{3}\\.wav)(\\.[A-Za-z0-9]{6})?$"));
    return kName.match(name).hasMatch();
}

// A name beside dir that nothing holds now.
QString free_sibling(const QDir& parent, const QString& name, const char* what)
{
    for (;;)
    {
        // For a folder "Songs" this gives a name like ".Songs.new-1a2b3c4d" in the same parent, so
        // putting it in place is a rename and not a copy.
        const QString candidate =
            parent.filePath(QStringLiteral(".%1.%2-%3")
                                .arg(name, QLatin1String(what),
                                     QUuid::createUuid().toString(QUuid::Id128).left(8)));
        // exists() follows links and is false for a dangling one, so links are asked for
        // separately.
        if (!QFileInfo(candidate).exists() && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

bool rename_path(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Puts the folder made at fresh where the back-up at target was. Where the
// system can, the two swap places in one step; otherwise the old one steps
// aside first and comes back if the new one cannot take its place. On
// success old names where the previous back-up now is.
bool swap_into_place(const QString& fresh, const QString& target, QString& old)
{
#if defined(Q_OS_LINUX) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, QFile::encodeName(fresh).constData(), AT_FDCWD,
                    QFile::encodeName(target).constData(), RENAME_EXCHANGE) == 0)
    {
        // After the exchange the path fresh leads to the previous back-up, which the caller then
        // removes.
        old = fresh;
        return true;
    }
#endif
    const QFileInfo info(target);
    old = free_sibling(info.dir(), info.fileName(), "old");
    // From here until the next rename nothing stands at target, which is why the one-step exchange
    // is tried first.
    if (!rename_path(target, old))
        return false;
    if (rename_path(fresh, target))
        return true;
    rename_path(old, target);
    return false;
}

// Removes what a back-up folder of ours holds, then the folder. Anything
// else found there is left, and the folder with it.
// A manifest this program wrote: a plain file, within its limit, that
// parses as one.
bool holds_our_manifest(const QString& folder)
{
    QByteArray json;
    if (SafeFile::read_regular_file(QDir(folder).filePath(SongBackup::kManifestName),
                                    SongBackup::kMaxManifestBytes, json) != SafeFile::READ_OK)
        return false;
    SBackupManifest manifest;
    QString why;
    return SongBackup::parse_manifest(json, manifest, why);
}

// Makes path and its missing parents, recording each folder made (outermost
// first) so an undo removes those and no other.
bool make_folders(const QString& path, QStringList& made)
{
    QStringList missing;
    // Climbs from path to the nearest thing that exists. With only /a present, /a/b/c gives the
    // list /a/b, /a/b/c, the order in which they must be made.
    for (QFileInfo at(path); !at.exists() && !at.isSymLink(); at = QFileInfo(at.absolutePath()))
    {
        // A root is its own parent; without this stop a missing root, such as an absent drive,
        // would loop for ever.
        if (at.absoluteFilePath() == at.absolutePath())
            break;
        missing.prepend(at.absoluteFilePath());
    }
    for (const QString& folder : missing)
    {
        // The folders made so far are already in made, so the caller can remove them after a
        // failure.
        if (!QDir().mkdir(folder))
            return false;
        made << folder;
    }
    // If path was there already the list is empty, and this still refuses a plain file standing at
    // that place.
    return QFileInfo(path).isDir();
}

void remove_backup_folder(const QString& path)
{
    QDir dir(path);
    // Links with a matching name go too: removing one takes away the link and not the file it
    // leads to.
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (is_backup_entry(entry.fileName()) && (entry.isFile() || entry.isSymLink()))
            QFile::remove(entry.filePath());
    // rmdir takes away empty folders only, so a file that was left above keeps the folder in
    // being.
    QDir().rmdir(path);
}

} // namespace

namespace SongBackup
{
const char* const kManifestName = "manifest.json";

bool is_plain_file_name(const QString& name)
{
    if (name.isEmpty() || name.size() > 255 || name == "." || name == ".." ||
        SafeFile::is_windows_reserved_name(name))
        return false;
    // Both kinds of slash and the colon are refused on every platform, so a manifest is judged the
    // same way wherever it is read.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

QString song_file_name(unsigned int slot)
{
    // Slot 7 gives "Song 007.wav". The shape must stay in step with the pattern in
    // is_backup_entry, which wants exactly three digits; otherwise backup would refuse to replace
    // its own folder.
    return QString::asprintf("Song %.3u.wav", slot);
}

QByteArray sha256_hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray raw_wav(const QByteArray& samples, unsigned int channels, unsigned int rate,
                   unsigned int bits)
{
    // One sample of all channels together. Two channels of 24 bits give 6 bytes, and at 46875
    // samples a second a byte rate of 281250.
    const quint32 align = channels * bits / 8;
    const quint32 data = quint32(samples.size());
    // RIFF chunks start on even offsets, so odd data gets one zero byte. It counts in the RIFF
    // size but not in the size of the data chunk, so a reader gets back exactly the samples.
    const quint32 pad = data & 1;
    QByteArray wav;
    wav.reserve(int(44 + data + pad));
    wav.append("RIFF");
    put32(wav, 36 + data + pad);
    wav.append("WAVEfmt ");
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, channels);
    put32(wav, rate);
    put32(wav, rate * align);
    put16(wav, align);
    put16(wav, bits);
    wav.append("data");
    put32(wav, data);
    wav.append(samples);
    if (pad)
        wav.append('\0');
    return wav;
}

bool read_raw_wav(const QByteArray& file, const SBackupManifest& manifest, QByteArray& samples,
                  QString& error)
{
    const char* p = file.constData();
    const qint64 size = file.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    {
        error = QCoreApplication::translate("SongBackup", "not a WAV file");
        return false;
    }
    bool format = false;
    qint64 pos = 12;
    // Walks the chunks from byte 12, behind the RIFF header, and passes over the ones it does not
    // know. At least eight bytes must be left for a chunk's name and size.
    while (pos + 8 <= size)
    {
        const quint32 chunk = le32(p + pos + 4);
        const qint64 body = pos + 8;
        // Compared with what is left of the file before the body is touched; the reads of the
        // format record and the copy of the samples below rely on it.
        if (chunk > size - body)
        {
            error =
                QCoreApplication::translate("SongBackup", "a chunk runs past the end of the file");
            return false;
        }
        // A format record under 16 bytes is passed over like an unknown chunk, since the bit depth
        // is read from its bytes 14 and 15.
        if (std::memcmp(p + pos, "fmt ", 4) == 0 && chunk >= 16)
        {
            if (le16(p + body) != 1 || le16(p + body + 2) != manifest.channels ||
                le32(p + body + 4) != manifest.sample_rate ||
                le16(p + body + 14) != manifest.bits_per_sample)
            {
                error = QCoreApplication::translate("SongBackup", "not in the pedal's own format");
                return false;
            }
            format = true;
        }
        else if (std::memcmp(p + pos, "data", 4) == 0)
        {
            // Samples that come before the format record cannot be judged, so the search ends and
            // the file is reported as having no format record.
            if (!format)
                break;
            samples = file.mid(int(body), int(chunk));
            return true;
        }
        // Skips the pad byte of an odd chunk: one of 5 bytes at offset 12 has its body at 20, and
        // the next chunk starts at 26.
        pos = body + chunk + (chunk & 1);
    }
    error = format ? QCoreApplication::translate("SongBackup", "no audio data")
                   : QCoreApplication::translate("SongBackup", "no format record");
    return false;
}

QByteArray manifest_json(const SBackupManifest& m)
{
    QJsonArray songs;
    const double bytesPerSecond = double(m.sample_rate) * m.channels * m.bits_per_sample / 8;
    for (const SBackupSong& s : m.songs)
    {
        QJsonObject song;
        song["slot"] = int(s.slot);
        song["file"] = s.file;
        // A double holds a 32-bit count exactly, while an int would turn negative from 2147483648
        // on.
        song["bytes"] = double(s.bytes);
        // Rounded to thousandths for a human reader; parse_manifest does not read it. At 281250
        // bytes a second, 1000000 bytes give 3.556. A manifest without a sample format gives 0
        // instead of a division by zero.
        song["seconds"] = bytesPerSecond > 0 ? qRound(s.bytes / bytesPerSecond * 1000) / 1000.0 : 0;
        song["sha256"] = QString::fromLatin1(s.sha256);
        songs.append(song);
    }
    QJsonObject root;
    root["format"] = kFormatTag;
    root["version"] = kFormatVersion;
    root["model"] = m.model;
    root["model_id"] = double(m.model_id);
    root["firmware"] = m.firmware;
    root["date"] = m.date;
    root["sample_rate"] = int(m.sample_rate);
    root["channels"] = int(m.channels);
    root["bits_per_sample"] = int(m.bits_per_sample);
    root["songs"] = songs;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool parse_manifest(const QByteArray& json, SBackupManifest& m, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject())
    {
        error = QCoreApplication::translate("SongBackup", "the manifest is not valid JSON");
        return false;
    }
    const QJsonObject root = doc.object();
    // A missing key reads as an empty string or 0, so a manifest without a format or version is
    // refused by the same test.
    if (root["format"].toString() != kFormatTag || root["version"].toInt() != kFormatVersion)
    {
        error = QCoreApplication::translate("SongBackup",
                                            "the manifest is not a song back-up of this program");
        return false;
    }
    // Everything is gathered in out and handed over at the end, so a refused manifest leaves the
    // caller's m as it was.
    SBackupManifest out;
    out.model = root["model"].toString();
    // A double outside the unsigned range has no conversion: it is checked
    // as a number first.
    const QJsonValue modelId = root["model_id"];
    if (!modelId.isDouble())
    {
        error = modelId.isUndefined()
                    ? QCoreApplication::translate("SongBackup", "the manifest gives no model_id")
                    : QCoreApplication::translate("SongBackup",
                                                  "the manifest's model_id is not a number");
        return false;
    }
    const double id = modelId.toDouble();
    // The range test is negated so that a value that is not a number fails as well; floor then
    // catches fractions such as 2.5.
    if (!(id >= 0 && id <= double(0xFFFFFFFFu)) || id != std::floor(id))
    {
        error = QCoreApplication::translate(
            "SongBackup", "the manifest's model_id is not a whole number from 0 to 4294967295");
        return false;
    }
    out.model_id = unsigned(id);
    out.firmware = root["firmware"].toString();
    out.date = root["date"].toString();
    // These three are carried over unjudged. load compares them with the pedal's format before a
    // song file is opened.
    out.sample_rate = unsigned(root["sample_rate"].toInt());
    out.channels = unsigned(root["channels"].toInt());
    out.bits_per_sample = unsigned(root["bits_per_sample"].toInt());
    const SModelInfo* model = get_model_info(out.model_id);
    // The limits below come from the model's flash layout and song count, so a model without them
    // cannot be checked against.
    if (model == nullptr || model->nand_config == nullptr || model->song_count == 0)
    {
        error = QCoreApplication::translate("SongBackup",
                                            "the manifest names no pedal model with songs");
        return false;
    }
    const QJsonArray songs = root["songs"].toArray();
    if (songs.size() > int(model->song_count))
    {
        error = QCoreApplication::translate(
            "SongBackup", "the manifest lists more songs than the pedal has taken");
        return false;
    }
    const SNandFlashConfig& nand = *model->nand_config;
    // Worked out as a double, so the product cannot wrap and let an oversized length through.
    const double largest =
        double(nand.max_song_blocks) * nand.pages_per_block * nand.page_data_size;
    // One element more than there are slots, because slots count from 1 and index the list
    // directly; element 0 stays unused.
    QVector<bool> seen(int(model->song_count) + 1, false);
    for (const QJsonValue& value : songs)
    {
        const QJsonObject song = value.toObject();
        SBackupSong s;
        const int slot = song["slot"].toInt();
        // A missing or non-numeric length becomes -1 and falls to the length test below.
        const double bytes = song["bytes"].toDouble(-1);
        s.file = song["file"].toString();
        // Lower case, because load compares it byte for byte with sha256_hex, which gives
        // lower-case digits.
        s.sha256 = song["sha256"].toString().toLatin1().toLower();
        // The range is tested before seen is indexed, and the order must stay so. A missing slot
        // reads as 0 and is refused here as well; a slot named twice is refused at its second
        // entry.
        if (slot < 1 || slot > int(model->song_count) || seen[slot])
        {
            error = QCoreApplication::translate("SongBackup", "the manifest names slot %1 wrongly")
                        .arg(slot);
            return false;
        }
        // A song is a whole number of frames. With frames of 1024 bytes, 2048 passes while 2050
        // and 2048.5 are refused.
        if (bytes <= 0 || bytes > largest || std::fmod(bytes, nand.frame_size) != 0)
        {
            error = QCoreApplication::translate(
                        "SongBackup", "the manifest gives slot %1 a length no song can have")
                        .arg(slot);
            return false;
        }
        // Only a plain name inside the folder: the manifest must not point
        // a restore at any other file, an NTFS stream (":") or a Windows
        // device ("CON.wav").
        if (!SongBackup::is_plain_file_name(s.file))
        {
            error = QCoreApplication::translate("SongBackup",
                                                "the manifest gives slot %1 a bad file name")
                        .arg(slot);
            return false;
        }
        // Anything but 64 hex digits could never match a song, and written
        // out again it need not even read back the same.
        if (s.sha256.size() != 64 ||
            !std::all_of(s.sha256.begin(), s.sha256.end(),
                         [](char c) { return std::isxdigit(uchar(c)) != 0; }))
        {
            error =
                QCoreApplication::translate("SongBackup", "the manifest gives slot %1 no SHA-256")
                    .arg(slot);
            return false;
        }
        seen[slot] = true;
        s.slot = unsigned(slot);
        s.bytes = quint32(bytes);
        out.songs.append(s);
    }
    m = out;
    return true;
}

bool select_songs(const SBackupManifest& manifest, const QVector<QByteArray>& songs,
                  const QVector<SPick>& picks, unsigned int slotCount, SBackupManifest& picked,
                  QVector<QByteArray>& pickedSongs, QString& error)
{
    // Takes over the model, date and sample format; the song list is then rebuilt in the order of
    // the picks.
    SBackupManifest out = manifest;
    out.songs.clear();
    QVector<QByteArray> bytes;
    QVector<unsigned int> targets;
    for (const SPick& pick : picks)
    {
        int at = -1;
        // manifest.songs and songs run in parallel, so one index serves both. The search stops at
        // the first match and stays within the shorter list.
        for (int k = 0; k < manifest.songs.size() && k < songs.size() && at < 0; ++k)
            if (manifest.songs[k].slot == pick.from)
                at = k;
        if (at < 0)
        {
            error =
                QCoreApplication::translate("SongBackup", "The back-up holds no song of slot %1.")
                    .arg(pick.from);
            return false;
        }
        if (pick.to < 1 || pick.to > slotCount)
        {
            error = QCoreApplication::translate("SongBackup",
                                                "Slot %1 is out of range: the pedal has slots "
                                                "1 to %2.")
                        .arg(pick.to)
                        .arg(slotCount);
            return false;
        }
        // Two songs for one slot would overwrite each other. The reverse is allowed: one song of
        // the back-up may go into several slots.
        if (targets.contains(pick.to))
        {
            error =
                QCoreApplication::translate("SongBackup", "Two songs cannot both go into slot %1.")
                    .arg(pick.to);
            return false;
        }
        targets.append(pick.to);
        SBackupSong song = manifest.songs[at];
        // Only the target slot changes. The file name still carries the old number, which does no
        // harm as restore goes by slot and by the bytes in memory.
        song.slot = pick.to;
        out.songs.append(song);
        bytes.append(songs[at]);
    }
    // The results are set after the last pick has passed, so a refusal leaves picked and
    // pickedSongs unchanged.
    picked = out;
    pickedSongs = bytes;
    return true;
}
} // namespace SongBackup

CSongBackup::CSongBackup(CLooperSongData& store, const SDeviceInfo& device)
    : m_store(store), m_device(device)
{
}

bool CSongBackup::fail(ELooperActionResult result, unsigned int slot, const QString& text)
{
    // Returns false in every case, so callers can record a failure and leave in one statement.
    // Slot 0 stands for a failure that belongs to no one song.
    m_eResult = result;
    m_uStoppedSlot = slot;
    m_bCancelled = result == LOOPER_CANCELLED;
    m_strError = text;
    return false;
}

bool CSongBackup::backup(const QString& dirPath, SBackupManifest* written)
{
    m_bCancelled = false;
    m_uStoppedSlot = 0;
    m_eResult = ACTION_OK;
    m_nFromCache = 0;
    m_nVerified = 0;
    m_nMismatched = 0;
    const SModelInfo* model = get_model_info(m_device.model_id);
    if (model == nullptr || model->nand_config == nullptr || !m_store.is_load_complete())
        return fail(ACTION_DEVICE_NOT_SUPPORT, 0,
                    QCoreApplication::translate("SongBackup", "Load song info failed !"));
    const SNandFlashConfig& nand = *model->nand_config;
    const QString refused = TUVO::disk_path_error(dirPath);
    if (!refused.isEmpty())
        return fail(ACTION_WRITE_FAILED, 0, refused);

    const QString target = QDir(dirPath).absolutePath();
    const QFileInfo targetInfo(target);
    const QFileInfo oldManifest(QDir(target).filePath(SongBackup::kManifestName));
    const bool replacing = oldManifest.exists() || oldManifest.isSymLink();
    // Hidden and system entries count too. For a folder that does not exist yet the list is empty,
    // and make_folders creates it further down.
    const QStringList entries = QDir(target).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    // Another program's files are never written over: only an empty folder
    // or a back-up of ours is taken.
    if (!entries.isEmpty() && !(replacing && holds_our_manifest(target)))
        return fail(ACTION_WRITE_FAILED, 0,
                    QCoreApplication::translate(
                        "SongBackup",
                        "'%1' is not empty and holds no Kestrova back-up; it was left as it was. "
                        "Choose an empty folder or a new one.")
                        .arg(QDir::toNativeSeparators(dirPath)));
    QString fresh; // the new back-up's folder while it is written, when replacing
    QStringList madeFolders;
    if (replacing)
    {
        // The whole folder is replaced, so it must hold nothing but a back-up.
        for (const QFileInfo& entry : QDir(target).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!is_backup_entry(entry.fileName()) || entry.isSymLink() || !entry.isFile())
                return fail(ACTION_WRITE_FAILED, 0,
                            QCoreApplication::translate(
                                "SongBackup",
                                "'%1' holds '%2', which is not part of a back-up; the back-up "
                                "there was left as it was. Choose another folder.")
                                .arg(QDir::toNativeSeparators(dirPath), entry.fileName()));
        // The new back-up is written beside the old one, which stays whole
        // until the new one is complete and takes its place.
        fresh = free_sibling(targetInfo.dir(), targetInfo.fileName(), "new");
        if (!QDir().mkdir(fresh))
            return fail(
                ACTION_WRITE_FAILED, 0,
                QCoreApplication::translate("SongBackup", "Cannot create a folder beside '%1'")
                    .arg(QDir::toNativeSeparators(dirPath)));
        // The new folder takes the old one's place, so it takes on its permissions as well.
        QFile::setPermissions(fresh, targetInfo.permissions());
    }
    else if (!make_folders(target, madeFolders))
    {
        // Innermost first, because rmdir refuses a folder that still holds another.
        for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it)
            QDir().rmdir(*it);
        return fail(ACTION_WRITE_FAILED, 0,
                    QCoreApplication::translate("SongBackup", "Cannot create the folder '%1'")
                        .arg(QDir::toNativeSeparators(dirPath)));
    }
    // From here on the files go into dir. When replacing, that is the folder beside the old
    // back-up, which is not touched until the swap.
    QDir dir(replacing ? fresh : target);

    SBackupManifest m;
    m.model_id = m_device.model_id;
    m.model = QString::fromLatin1(model->name);
    m.firmware = TUVO::convert_version_to_str(m_device.firmware_version);
    m.date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    m.sample_rate = kSongRate;
    m.channels = nand.channels;
    m.bits_per_sample = kSongBits;

    quint64 total = 0;
    // Counts occupied slots only, the same ones the loop below visits, so the sum of their lengths
    // ends exactly at the total.
    for (unsigned int i = 0; i < m_store.get_song_count(); ++i)
        total += m_store.is_file_exist(i) ? m_store.get_file_length(i) : 0;
    CProgressRelay relay(m_fnProgress, total);

    // Each song file is written (and synced) on a worker while the next
    // song comes over the link, so the disk adds nothing to the pedal's time.
    QStringList made;
    std::future<bool> pending;
    QString pendingName;
    // Waits for the write under way and gives its outcome; with none under way it gives true.
    // get() leaves the future empty, so an outcome is reported once and undo can call this again
    // after a failure.
    auto settle = [&]() { return !pending.valid() || pending.get(); };
    auto undo = [&]()
    {
        // Wait first: a worker still running could put its file in place after the files have been
        // removed.
        settle();
        for (const QString& path : made)
            QFile::remove(path);
        if (replacing)
            remove_backup_folder(fresh);
        // Innermost first; a folder something else wrote into meanwhile stays.
        for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it)
            QDir().rmdir(*it);
    };
    auto write_failed = [&](unsigned int slot, const QString& name)
    {
        undo();
        return fail(ACTION_WRITE_FAILED, slot,
                    QCoreApplication::translate("SongBackup",
                                                "Write file '%1' failed, the disk may be full")
                        .arg(name));
    };
    quint64 base = 0;
    for (unsigned int i = 0; i < m_store.get_song_count(); ++i)
    {
        if (!m_store.is_file_exist(i))
            continue;
        const quint32 length = m_store.get_file_length(i);
        relay.set_base(base);
        QByteArray bytes;
        QByteArray cached;
        // Cached samples count only when their size equals the length the pedal reports now;
        // otherwise the song is read as if there were no cache.
        const bool fromCache =
            m_fnCached && m_fnCached(i, length, cached) && quint32(cached.size()) == length;
        // When verifying, the song is read from the pedal even though a cached copy exists, and
        // the two are compared below.
        if (fromCache && !m_bVerify)
        {
            bytes = cached;
            ++m_nFromCache;
        }
        else
        {
            // Left unfilled because read_file writes the whole buffer or the run stops.
            bytes = QByteArray(int(length), Qt::Uninitialized);
            const ELooperActionResult result = m_store.read_file(
                i, reinterpret_cast<unsigned char*>(bytes.data()), length, &relay);
            if (result != ACTION_OK)
            {
                undo();
                return fail(result, i + 1, looper_result_text(result));
            }
            if (m_fnRead)
                m_fnRead(i, bytes);
            if (fromCache)
            {
                ++m_nVerified;
                // A difference is counted and does not stop the run; the back-up gets the bytes
                // just read from the pedal, not the cached ones.
                if (cached != bytes)
                    ++m_nMismatched;
            }
        }
        SBackupSong song;
        song.slot = i + 1;
        song.file = SongBackup::song_file_name(i + 1);
        song.bytes = length;
        // Taken over the bare samples, without the WAV header, just as load computes it after
        // unpacking the file.
        song.sha256 = SongBackup::sha256_hex(bytes);

        // Collects the previous song's write before starting the next, so at most one file is
        // being written at a time. pendingName must change after this call, as a failure here
        // belongs to the earlier file.
        if (!settle())
            return write_failed(i, pendingName);
        const QString path = dir.filePath(song.file);
        // Noted before the write starts, so undo also covers a file whose write fails or is still
        // running.
        made << path;
        pendingName = song.file;
        // The worker owns its copies of the path and the finished WAV. raw_wav runs on this thread
        // while the lambda is built, so the worker never touches bytes or m, which go on changing
        // here.
        pending = std::async(
            std::launch::async,
            [path, wav = SongBackup::raw_wav(bytes, m.channels, m.sample_rate, m.bits_per_sample)]()
            {
                // QSaveFile writes to a temporary file and renames it at commit, so a stopped
                // write leaves no half song under the final name.
                QSaveFile out(path);
                return out.open(QIODevice::WriteOnly) && out.write(wav) == wav.size() &&
                       out.commit();
            });
        m.songs.append(song);
        base += length;
    }
    // The loop collects a write only when the next song comes, so the last one is collected here,
    // before a manifest can name it.
    if (!settle())
        return write_failed(m.songs.isEmpty() ? 0 : m.songs.last().slot, pendingName);
    relay.set_base(base);

    const QString manifestPath = dir.filePath(SongBackup::kManifestName);
    // Written after all songs are in place. A run that stops earlier leaves no manifest, and load
    // does not take such a folder for a back-up.
    QSaveFile manifest(manifestPath);
    if (!manifest.open(QIODevice::WriteOnly) || manifest.write(SongBackup::manifest_json(m)) < 0 ||
        !manifest.commit())
    {
        undo();
        return fail(ACTION_WRITE_FAILED, 0,
                    QCoreApplication::translate("SongBackup",
                                                "Write file '%1' failed, the disk may be full")
                        .arg(SongBackup::kManifestName));
    }
    // Listed as well, so that undo removes it if the swap below fails.
    made << manifestPath;
    QString old;
    if (replacing && !swap_into_place(fresh, target, old))
    {
        undo();
        return fail(ACTION_WRITE_FAILED, 0,
                    QCoreApplication::translate(
                        "SongBackup",
                        "The new back-up could not take the place of the one in '%1', "
                        "which was left as it was")
                        .arg(QDir::toNativeSeparators(dirPath)));
    }
    // By now the new back-up is in place, so leftovers of the old one do not turn the run into a
    // failure.
    if (replacing)
        remove_backup_folder(old);
    // Filled on success only; after a failure the caller's manifest is as it was.
    if (written)
        *written = m;
    return true;
}

bool CSongBackup::load(const QString& dirPath, SBackupManifest& m, QVector<QByteArray>& songs)
{
    // Everything is read and checked in memory before a restore can begin. After a false return m
    // and songs may be partly filled and are not to be used.
    m_eResult = ACTION_OK;
    const QString refused = TUVO::disk_path_error(dirPath);
    if (!refused.isEmpty())
        return fail(ACTION_READ_FAILED, 0, refused);
    const QDir dir(dirPath);
    // Every file of the folder is read only when it is a plain file, and
    // no further than its limit.
    QByteArray json;
    const SafeFile::EReadFault manifestFault = SafeFile::read_regular_file(
        dir.filePath(SongBackup::kManifestName), SongBackup::kMaxManifestBytes, json);
    if (manifestFault == SafeFile::READ_MISSING)
        return fail(ACTION_READ_FAILED, 0,
                    QCoreApplication::translate("SongBackup", "'%1' holds no song back-up (no %2)")
                        .arg(QDir::toNativeSeparators(dirPath), SongBackup::kManifestName));
    if (manifestFault == SafeFile::READ_TOO_LARGE)
        return fail(ACTION_READ_FAILED, 0,
                    QCoreApplication::translate("SongBackup",
                                                "The back-up's manifest is too large to be one"));
    if (manifestFault != SafeFile::READ_OK)
        return fail(ACTION_READ_FAILED, 0,
                    QCoreApplication::translate("SongBackup", "The back-up cannot be used: '%1' %2")
                        .arg(SongBackup::kManifestName, SafeFile::fault_text(manifestFault)));
    QString why;
    if (!SongBackup::parse_manifest(json, m, why))
        return fail(ACTION_READ_FAILED, 0,
                    QCoreApplication::translate("SongBackup", "The back-up cannot be used: ") +
                        why);

    const SModelInfo* model = get_model_info(m_device.model_id);
    // Block counts and sample layout belong to the model, so a back-up goes back only to a pedal
    // with the same model number.
    if (m.model_id != m_device.model_id || model == nullptr || model->nand_config == nullptr)
    {
        return fail(
            ACTION_DEVICE_NOT_SUPPORT, 0,
            QCoreApplication::translate(
                "SongBackup", "The back-up was made from a %1; the connected pedal is a %2. "
                              "Nothing was written.")
                .arg(m.model, model ? QString::fromLatin1(model->name)
                                    : QCoreApplication::translate("SongBackup",
                                                                  "pedal of an unknown model")));
    }
    // Ties the manifest to the pedal; read_raw_wav then ties each file to the manifest, so no song
    // in another format gets through.
    if (m.channels != model->nand_config->channels || m.sample_rate != kSongRate ||
        m.bits_per_sample != kSongBits)
        return fail(
            ACTION_READ_FAILED, 0,
            QCoreApplication::translate(
                "SongBackup", "The back-up cannot be used: its sample format is not the pedal's"));

    songs.clear();
    for (const SBackupSong& s : m.songs)
    {
        // The header and one pad byte are all a song file adds.
        QByteArray wav;
        // The limit follows from the length in the manifest. It is widened to 64 bits first, so
        // adding the overhead cannot wrap.
        const SafeFile::EReadFault fault = SafeFile::read_regular_file(
            dir.filePath(s.file), qint64(s.bytes) + SongBackup::kMaxSongFileOverhead, wav);
        if (fault != SafeFile::READ_OK)
            return fail(
                ACTION_READ_FAILED, s.slot,
                QCoreApplication::translate("SongBackup", "The back-up cannot be used: '%1' %2")
                    .arg(s.file, SafeFile::fault_text(fault)));
        QByteArray samples;
        if (!SongBackup::read_raw_wav(wav, m, samples, why))
            return fail(
                ACTION_READ_FAILED, s.slot,
                QCoreApplication::translate("SongBackup", "The back-up cannot be used: '%1' is %2")
                    .arg(s.file, why));
        // The length is compared first, which saves hashing a file of the wrong size; the hash
        // then catches changed samples of the right length.
        if (quint32(samples.size()) != s.bytes || SongBackup::sha256_hex(samples) != s.sha256)
            return fail(ACTION_CHECKSUM_ERROR, s.slot,
                        QCoreApplication::translate(
                            "SongBackup",
                            "The back-up cannot be used: '%1' does not match its SHA-256 "
                            "in the manifest")
                            .arg(s.file));
        songs.append(samples);
    }
    return true;
}

QVector<unsigned int> CSongBackup::occupied_slots(const SBackupManifest& m)
{
    QVector<unsigned int> taken;
    for (const SBackupSong& s : m.songs)
        if (m_store.is_file_exist(s.slot - 1))
            taken.append(s.slot);
    return taken;
}

// Works in two passes: all songs are written, then the store is loaded anew and each song is read
// back and compared. The songs are expected to have passed load, and their slots must be 1 or
// higher.
bool CSongBackup::restore(const SBackupManifest& m, const QVector<QByteArray>& songs,
                          QVector<unsigned int>* done)
{
    m_bCancelled = false;
    m_uStoppedSlot = 0;
    m_eResult = ACTION_OK;
    if (done)
        done->clear();
    quint64 total = 0;
    // Two songs of 3 and 2 million bytes give a total of 10 million; the second pass begins at 5
    // million.
    for (const QByteArray& bytes : songs)
        total += quint64(bytes.size()) * 2; // written, then read back
    CProgressRelay relay(m_fnProgress, total);
    quint64 base = 0;

    for (int k = 0; k < m.songs.size() && k < songs.size(); ++k)
    {
        const unsigned int slot = m.songs[k].slot;
        // A copy, because write_file takes a pointer it could write through. Calling data() on it
        // separates it from songs[k], which must stay unchanged for the comparison in the second
        // pass.
        QByteArray bytes = songs[k];
        relay.set_base(base);
        const ELooperActionResult result =
            m_store.write_file(slot - 1, reinterpret_cast<unsigned char*>(bytes.data()),
                               quint32(bytes.size()), &relay);
        if (result != ACTION_OK)
        {
            // Loads the song information again, so the store shows what the pedal holds after the
            // failed write and not what was there before the run.
            m_store.load_song_info();
            return fail(result, slot, looper_result_text(result));
        }
        if (done)
            done->append(slot);
        base += quint64(bytes.size());
    }

    // Read every restored slot from the pedal as a fresh load finds it.
    const ELooperActionResult loaded = m_store.load_song_info();
    if (loaded != ACTION_OK)
        return fail(loaded, 0,
                    QCoreApplication::translate("SongBackup", "Load song info failed !"));
    for (int k = 0; k < m.songs.size() && k < songs.size(); ++k)
    {
        const unsigned int slot = m.songs[k].slot;
        relay.set_base(base);
        const quint32 length = m_store.get_file_length(slot - 1);
        // Checked before the buffer is made, so its size is known to be that of the song; a slot
        // that now reads as empty fails here too.
        if (length != quint32(songs[k].size()))
            return fail(
                ACTION_READ_FAILED, slot,
                QCoreApplication::translate(
                    "SongBackup", "Slot %1 does not hold the backed-up song after the restore")
                    .arg(slot));
        QByteArray back(int(length), Qt::Uninitialized);
        const ELooperActionResult result = m_store.read_file(
            slot - 1, reinterpret_cast<unsigned char*>(back.data()), length, &relay);
        if (result != ACTION_OK)
            return fail(result, slot, looper_result_text(result));
        if (back != songs[k])
            return fail(
                ACTION_READ_FAILED, slot,
                QCoreApplication::translate(
                    "SongBackup", "Slot %1 does not hold the backed-up song after the restore")
                    .arg(slot));
        base += length;
    }
    // Brings the progress to the full total once the last song has compared equal.
    relay.set_base(base);
    return true;
}
