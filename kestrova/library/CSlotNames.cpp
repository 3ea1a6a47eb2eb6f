/*
 * Works out which library song each pedal slot holds and turns that into the names, tempos and
 * lengths shown for the slots. refresh() reads the slot directories, compares flash sums with the
 * recorded ones and fills m_vecSlots, which the text, rename and cache methods then read, so it
 * has to run first for them to find a slot. The record methods go the other way: they end in
 * record(), which stores a slot's fingerprint with its song and updates the same list. Slot rows
 * are looked up and stored under m_sPedal, which must therefore name the connected pedal.
 */
#include "library/CSlotNames.h"

#include "device/ModelInfo.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "library/SongFingerprint.h"
#include "device/CUSBConnect.h"
#include "song/CLooperSongBase.h"
#include "song/CLooperSongData.h"
#include "song/CSongBackup.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

// Marked here for translation and translated at each use in title(), so the text follows the
// language in force at that moment.
const char* const CSlotNames::kUnknownText =
    QT_TRANSLATE_NOOP("CSlotNames", "Recorded on the pedal");

namespace
{
QByteArray sha256_of(const unsigned char* data, quint32 length)
{
    // fromRawData wraps the caller's memory without copying it, so data must stay valid for the
    // length of the call. The result is the hex text used as the song's key.
    return QCryptographicHash::hash(
               QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(length)),
               QCryptographicHash::Sha256)
        .toHex();
}

qint64 sample_frames(quint32 bytes, const SNandFlashConfig& nand)
{
    // Two channels of 24 bits make 6 bytes a frame, so 600 bytes are 100 frames; a part of a frame
    // at the end is dropped. A format with a zero in it gives 0 frames instead of a division by
    // zero.
    const quint32 perFrame = nand.channels * nand.bits_per_sample / 8;
    return perFrame ? bytes / perFrame : 0;
}

// Stands for a song known only by where it lies; no bytes hash to it.
QByteArray provisional_key(const QString& pedal, unsigned int slot, const SSlotFingerprint& f)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayLiteral("kestrova provisional song\n"));
    // The line breaks keep neighbouring numbers apart: slot 1 with 23 bytes and slot 12 with 3
    // bytes would otherwise hash alike. Equal pedal, slot and fingerprint give the same key again.
    hash.addData(pedal.toUtf8() + '\n' + QByteArray::number(slot) + '\n' +
                 QByteArray::number(f.bytes) + '\n' + f.chain_sha256 + '\n' +
                 QByteArray::number(f.info_address));
    for (quint16 sum : f.flash_sums)
        hash.addData('\n' + QByteArray::number(sum));
    return hash.result().toHex();
}

// The store's hint for a slot whose directory page the fingerprint names.
unsigned int page_hint(const SSlotFingerprint& f)
{
    // NO_HINT is itself a value of the hint type, so an address that is negative or reaches it is
    // turned into "no hint" and not passed on as a page.
    return f.info_address >= 0 && f.info_address < CLooperSongBase::NO_HINT
               ? static_cast<unsigned int>(f.info_address)
               : CLooperSongBase::NO_HINT;
}
} // namespace

// cache may be null; the methods that use it test for that. The callback holds a reference to
// library, so the library must live as long as the cache can call it.
CSlotNames::CSlotNames(CSongLibrary& library, CSongCache* cache)
    : m_library(library), m_pCache(cache)
{
    // A song that may exist only in the cache outlives any limit and restart.
    if (m_pCache != nullptr)
        m_pCache->set_pinned_source([&library] { return library.pinned_songs(); });
}

// Works in three passes: read directories and collect the runs worth checking, have the pedal sum
// those runs in flash order, then look each slot up with the answers. Collecting first is what
// lets runs of different slots share one exchange.
void CSlotNames::refresh(CLooperSongData& store, CUSBConnect& link)
{
    m_vecSlots.clear();
    const unsigned int count = store.get_song_count();
    m_vecSlots.resize(int(count));
    // A run of a slot's blocks whose sum the library recorded.
    struct SExpected
    {
        SongFingerprint::SSumRun run;
        int slot;
        int index;
        quint16 sum;
    };
    QVector<SExpected> expected;
    QVector<QVector<SongFingerprint::SSumRun>> slotRuns(static_cast<int>(count));
    // Filled by sum_runs(). If no slot gets that far it stays 0, expected stays empty and the
    // pedal is asked for no sum.
    unsigned int blockBytes = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        SSlotName& s = m_vecSlots[int(i)];
        s.used = store.is_file_exist(i);
        if (!s.used)
            continue;
        s.bytes = store.get_file_length(i);
        // Without a library there is nothing to recognise: no link time spent.
        if (!m_library.is_available() ||
            !SongFingerprint::from_slot(*store.get_song(i), s.fingerprint))
            continue;
        // Set before the library is asked, because rename() needs the fingerprint of a slot the
        // library does not know as well.
        s.fingerprinted = true;
        // Only a slot whose directory is as recorded can be the recorded
        // song; the others are unknown without asking the pedal anything.
        SSlotFingerprint recorded;
        // Cheap tests come first. The numbers of runs and of recorded sums must agree, since run k
        // is compared with recorded sum k below.
        if (!m_library.recorded_slot(m_sPedal, i, recorded) ||
            !recorded.directory_equals(s.fingerprint) || recorded.flash_sums.isEmpty() ||
            !SongFingerprint::sum_runs(*store.get_song(i), slotRuns[int(i)], blockBytes) ||
            slotRuns[int(i)].size() != recorded.flash_sums.size())
            continue;
        for (int k = 0; k < slotRuns[int(i)].size(); ++k)
            expected.append({slotRuns[int(i)][k], int(i), k, recorded.flash_sums[k]});
    }

    // Runs that lie end to end on the flash are summed in one exchange: a sum
    // over a range is the sum of its parts, so the pedal's answer equals the
    // recorded parts' total while they are unchanged. Only a group whose
    // total differs is summed again run by run.
    std::sort(expected.begin(), expected.end(),
              [](const SExpected& a, const SExpected& b) { return a.run.first < b.run.first; });
    QVector<QVector<int>> sums(static_cast<int>(count));
    QVector<bool> failed(static_cast<int>(count), false);
    // One place for each run, so answers that arrive in flash order go back into their slot's own
    // order.
    for (int i = 0; i < int(count); ++i)
        sums[i].fill(-1, slotRuns[i].size());
    // Whole blocks that fit into one request, rounded down; the test avoids dividing by zero when
    // no run was collected.
    const unsigned int perSum = blockBytes ? CUSBConnect::MAX_SUM_LENGTH / blockBytes : 0;
    // Slot 0's object turns block numbers into page addresses for the runs of every slot. It is
    // null just when there are no slots, and then the loop below has nothing to do.
    CLooperSongBase* any = count ? store.get_song(0) : nullptr;
    for (int from = 0; from < expected.size();)
    {
        // A group starts with one run and grows while the next begins where the last ended and the
        // limit allows it. Runs of 4 blocks at 10, 2 at 14 and 1 at 20 make a group of 6 blocks
        // and a separate one, since 20 is not 16.
        int to = from + 1;
        unsigned int blocks = expected[from].run.count;
        quint32 total = expected[from].sum;
        while (to < expected.size() &&
               expected[to].run.first == expected[to - 1].run.first + expected[to - 1].run.count &&
               blocks + expected[to].run.count <= perSum)
        {
            blocks += expected[to].run.count;
            total += expected[to].sum;
            ++to;
        }
        unsigned int answer = 0;
        const bool answered =
            link.flash_checksum(FLASH_TYPE_NAND, any->page_address(expected[from].run.first, 0),
                                blocks * blockBytes, answer);
        // The pedal's sum is compared in 16 bits, while total is kept wider and cut here. Recorded
        // sums of 60000 and 10000 total 70000, so the expected answer is 4464.
        const bool whole = answered && answer == (total & 0xFFFF);
        for (int k = from; k < to; ++k)
        {
            const SExpected& e = expected[k];
            // Starts as the recorded sum, which stands when the whole group agreed. Otherwise it
            // is replaced by the run's own answer, and if the pedal gives none the run's slot is
            // marked as failed.
            unsigned int one = e.sum;
            if (whole)
                ;
            else if (to - from == 1 && answered)
                one = answer; // a lone run's own sum, news for its slot
            else if (to - from == 1 ||
                     !link.flash_checksum(FLASH_TYPE_NAND, any->page_address(e.run.first, 0),
                                          e.run.count * blockBytes, one))
                failed[e.slot] = true; // left unconfirmed
            sums[e.slot][e.index] = int(one);
        }
        from = to;
    }

    std::vector<unsigned int> hints(count, CLooperSongBase::NO_HINT);
    for (unsigned int i = 0; i < count; ++i)
    {
        SSlotName& s = m_vecSlots[int(i)];
        if (!s.fingerprinted)
            continue;
        // Taken from the directory just read, whether or not the library knows the song, so the
        // next access can use it.
        hints[i] = page_hint(s.fingerprint);
        // One unanswered run withholds all sums of the slot. The lookup then judges by the
        // directory alone and does not mistake a missing answer for changed audio.
        if (!slotRuns[int(i)].isEmpty() && !failed[int(i)])
            for (int v : sums[int(i)])
                s.fingerprint.flash_sums.append(quint16(v));
        s.match = m_library.lookup_slot(m_sPedal, i, s.fingerprint, &s.song);
        // Comes before the outline is fetched, because confirm() may find that the slot no longer
        // holds this song and clear it.
        if (s.match == SLOT_UNCONFIRMED)
            confirm(i, store, link);
        if (s.match != SLOT_UNKNOWN)
            m_library.find_peaks(s.song.sha256, s.peaks);
    }
    // With no library no directory was read above and hints holds nothing of use, so the store
    // keeps the hints it has.
    if (m_library.is_available())
        store.set_page_hints(std::move(hints));
}

// Expects refresh() to have set the slot's song and fingerprint. It settles the match one way or
// the other, or leaves it as it was.
void CSlotNames::confirm(unsigned int slot, CLooperSongData& store, CUSBConnect& link)
{
    // A slot recorded without sums (an answer lost while it was recorded)
    // agrees by its directory alone. With the song cached the pedal settles
    // it block by block: proven, it is recorded with its sums; refused, the
    // slot is no longer the song's. Without the bytes it stays unconfirmed.
    SSlotName& s = m_vecSlots[int(slot)];
    QByteArray bytes;
    // Bytes of another length than the slot's cannot be its song, so the pedal is not asked to
    // compare them.
    if (m_pCache == nullptr || !m_pCache->contains(s.song.sha256) ||
        !m_pCache->get(s.song.sha256, bytes) || quint32(bytes.size()) != s.bytes)
        return;
    CLooperSongBase& song = *store.get_song(slot);
    switch (SongFingerprint::prove(song, link, bytes))
    {
    case SongFingerprint::PROOF_HOLDS:
        // Both the sums and the row must succeed before the match is raised; otherwise the slot
        // stays unconfirmed although the proof held.
        if (SongFingerprint::add_flash_sums(song, link, s.fingerprint) &&
            m_library.record_slot(m_sPedal, slot, s.fingerprint, s.song))
            s.match = SLOT_KNOWN;
        break;
    case SongFingerprint::PROOF_DIFFERS:
        m_library.forget_slot(m_sPedal, slot);
        s.match = SLOT_UNKNOWN;
        s.song = SSongRecord();
        break;
    // Silence proves nothing either way, so the row and the match are kept.
    case SongFingerprint::PROOF_NO_ANSWER:
        break;
    }
}

// Compares the slots' directories with the pedals the library knows and returns the match;
// m_sPedal is not changed here.
SPedalMatch CSlotNames::identify(CLooperSongData& store, CUSBConnect& link, unsigned int model_id,
                                 const QString& portKey)
{
    // Indexed by slot number; an empty slot keeps a default fingerprint so that the others stay in
    // their places.
    QVector<SSlotFingerprint> held(int(store.get_song_count()));
    for (unsigned int i = 0; i < store.get_song_count(); ++i)
        if (store.is_file_exist(i))
            SongFingerprint::from_slot(*store.get_song(i), held[int(i)]);
    // Two pedals written alike name the same blocks from the same pages:
    // their audio, summed by the pedal, tells them apart.
    return m_library.match_pedal(
        model_id, portKey, held,
        [&store, &link](unsigned int slot, QVector<quint16>& sums)
        {
            SSlotFingerprint f;
            // The slot number is handed in by match_pedal(), so it is checked against the store.
            // On failure sums is left untouched.
            if (slot >= store.get_song_count() ||
                !SongFingerprint::from_slot(*store.get_song(slot), f) ||
                !SongFingerprint::add_flash_sums(*store.get_song(slot), link, f))
                return false;
            sums = f.flash_sums;
            return true;
        });
}

// Takes page hints from the recorded rows, where refresh() takes them from directories it has
// read. This asks nothing of the pedal, and the number of slots comes from the model.
void CSlotNames::hint_pages(CLooperSongData& store)
{
    const SModelInfo* model = get_model_info(m_sPedal.model_id);
    std::vector<unsigned int> hints;
    if (model != nullptr && m_library.is_available())
    {
        hints.assign(model->song_count, CLooperSongBase::NO_HINT);
        for (unsigned int i = 0; i < model->song_count; ++i)
        {
            SSlotFingerprint recorded;
            if (m_library.recorded_slot(m_sPedal, i, recorded))
                hints[i] = page_hint(recorded);
        }
    }
    // With an unknown model or no library the list is empty, and it still replaces the hints set
    // before.
    store.set_page_hints(std::move(hints));
}

QString CSlotNames::length_text(quint32 bytes, const SNandFlashConfig& nand)
{
    // Widened to 64 bits before multiplying. At 44100 Hz, two channels and 24 bits this is 264600
    // bytes a second.
    const quint64 perSecond = quint64(nand.sample_rate) * nand.channels * nand.bits_per_sample / 8;
    // Adding half a second's bytes rounds to the nearest second: 20000000 bytes at 264600 a second
    // are about 75.6 s, counted as 76 and shown as 1:16. A rate of 0 gives 0:00.
    const quint64 seconds = perSecond ? (quint64(bytes) + perSecond / 2) / perSecond : 0;
    return QString::asprintf("%llu:%02llu", seconds / 60, seconds % 60);
}

QString CSlotNames::title(unsigned int slot) const
{
    if (slot >= unsigned(m_vecSlots.size()) || !m_vecSlots[int(slot)].used)
        return QString();
    const SSlotName& s = m_vecSlots[int(slot)];
    // An unconfirmed match still shows its song's name; just an unknown one gets the general text.
    if (s.match == SLOT_UNKNOWN)
        return QCoreApplication::translate("CSlotNames", kUnknownText);
    return s.song.name.isEmpty() ? QCoreApplication::translate("CSlotNames", "Unnamed")
                                 : s.song.name;
}

// 0 stands for no tempo, whether the slot is out of range, unknown or its song has none;
// list_text() then leaves the BPM out.
double CSlotNames::tempo(unsigned int slot) const
{
    if (slot >= unsigned(m_vecSlots.size()) || m_vecSlots[int(slot)].match == SLOT_UNKNOWN)
        return 0;
    return m_vecSlots[int(slot)].song.tempo_bpm;
}

QString CSlotNames::list_text(unsigned int slot, const SNandFlashConfig& nand) const
{
    if (slot >= unsigned(m_vecSlots.size()) || !m_vecSlots[int(slot)].used)
        return QCoreApplication::translate("CSlotNames", "Song %1 -- (Empty)")
            .arg(slot + 1, 3, 10, QLatin1Char('0'));
    // Slots count from 0 but are shown from 1 with three digits, so slot 4 reads "Song 005".
    const QString number =
        QCoreApplication::translate("CSlotNames", "Song %1").arg(slot + 1, 3, 10, QLatin1Char('0'));
    const SSlotName& s = m_vecSlots[int(slot)];
    QString text = number;
    // Without the library no name is claimed, not even "Recorded on the pedal".
    if (m_library.is_available())
        text += " -- " + title(slot);
    text += " -- " + length_text(s.bytes, nand);
    if (tempo(slot) > 0)
        text += QStringLiteral(" -- %1 BPM").arg(tempo(slot));
    return text;
}

// The common end of record_read(), record_written() and record_known(). The store must already
// describe the slot as it now is on the pedal, since the fingerprint is taken from it.
bool CSlotNames::record(unsigned int slot, const QByteArray& sha256, quint32 length,
                        const SNandFlashConfig& nand, CLooperSongData& store, CUSBConnect& link,
                        SSongRecord song, const QVector<quint16>* sums)
{
    if (!m_library.is_available() || slot >= store.get_song_count())
        return false;
    SSlotFingerprint fingerprint;
    if (!SongFingerprint::from_slot(*store.get_song(slot), fingerprint))
        return false;
    // Sums given by the caller spare the pedal an exchange. Without them the pedal is asked, and a
    // lost answer does not stop the recording: the slot goes in without sums and is marked
    // unconfirmed below.
    if (sums != nullptr)
        fingerprint.flash_sums = *sums;
    else
        SongFingerprint::add_flash_sums(*store.get_song(slot), link, fingerprint);
    // A name given to the slot before its song was read stays with the song.
    SSongRecord known;
    const bool hadName = m_library.find_song(sha256, known) && !known.name.isEmpty();
    if (slot < unsigned(m_vecSlots.size()))
    {
        const SSlotName& before = m_vecSlots[int(slot)];
        // Moves a name from the slot's earlier entry to the song now identified, typically from a
        // provisional key to the real hash. A name the library already has for this hash wins;
        // otherwise the earlier name, tempo and bars replace those passed in.
        if (before.match != SLOT_UNKNOWN && before.song.sha256 != sha256 && !hadName &&
            !before.song.name.isEmpty())
        {
            song.name = before.song.name;
            song.tempo_bpm = before.song.tempo_bpm;
            song.bars = before.song.bars;
        }
    }
    song.sha256 = sha256;
    song.bytes = length;
    song.frames = sample_frames(length, nand);
    song.channels = nand.channels;
    // The list is changed only after the library has taken the row, so a failure leaves both as
    // they were.
    if (!m_library.record_slot(m_sPedal, slot, fingerprint, song))
        return false;
    if (slot < unsigned(m_vecSlots.size()))
    {
        SSlotName& s = m_vecSlots[int(slot)];
        s.used = true;
        s.bytes = length;
        s.fingerprinted = true;
        s.fingerprint = fingerprint;
        // Sums handed in were not read from the pedal here, so they leave the slot unconfirmed;
        // sums just answered by the pedal make it known.
        s.match =
            fingerprint.flash_sums.isEmpty() || sums != nullptr ? SLOT_UNCONFIRMED : SLOT_KNOWN;
        m_library.find_song(sha256, s.song);
        // Cleared first, so that a song without an outline does not show the one of the slot's
        // previous song.
        s.peaks = SPeakSummary();
        m_library.find_peaks(sha256, s.peaks);
    }
    return true;
}

// Returns true just when an outline was stored now. False also covers a song that already has one,
// so callers here do not treat it as an error.
bool CSlotNames::record_peaks(const QByteArray& sha256, const unsigned char* data, quint32 length,
                              unsigned int channels)
{
    if (!m_library.is_available() || data == nullptr || m_library.has_peaks(sha256))
        return false;
    const SPeakSummary peaks = PeakSummary::from_pcm24(data, length, channels);
    return !peaks.is_empty() && m_library.store_peaks(sha256, peaks);
}

void CSlotNames::record_backup_peaks(const QString& folder, const SBackupManifest& manifest)
{
    for (const SBackupSong& song : manifest.songs)
    {
        // Tested before the file is opened, so songs that already have an outline cost no reading.
        if (!m_library.is_available() || m_library.has_peaks(song.sha256))
            continue;
        QFile file(QDir(folder).filePath(song.file));
        QByteArray samples;
        QString error;
        // The size is checked before readAll(), which keeps a far too large file out of memory.
        // The hash then ties the samples to the manifest's song; a file that fails a test is
        // passed over and the next one is tried.
        if (file.open(QIODevice::ReadOnly) &&
            file.size() <= qint64(song.bytes) + SongBackup::kMaxSongFileOverhead &&
            SongBackup::read_raw_wav(file.readAll(), manifest, samples, error) &&
            SongBackup::sha256_hex(samples) == song.sha256)
            record_peaks(song.sha256, reinterpret_cast<const unsigned char*>(samples.constData()),
                         quint32(samples.size()), manifest.channels);
    }
}

bool CSlotNames::record_read(unsigned int slot, const unsigned char* data, quint32 length,
                             const SNandFlashConfig& nand, CLooperSongData& store,
                             CUSBConnect& link, const QString& nameHint)
{
    if (!m_library.is_available())
        return false;
    QByteArray sha;
    // The caller's bytes, not a copy: a song can be a sizeable part of memory.
    if (m_pCache != nullptr)
        m_pCache->put(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(length)),
                      &sha);
    // Without a cache, or when it gave back no hash, the hash is computed here, so the song is
    // recorded even if its bytes were not kept.
    if (sha.isEmpty())
        sha = sha256_of(data, length);
    SSongRecord song;
    SSongRecord known;
    // The hint is used just for a song that has no name yet, and record() may still put the slot's
    // earlier name in its place.
    if (!(m_library.find_song(sha, known) && !known.name.isEmpty()))
        song.name = nameHint.left(SongLibrary::kMaxNameLength);
    record_peaks(sha, data, length, nand.channels);
    return record(slot, sha, length, nand, store, link, song);
}

// Records a song just sent to the slot. Unlike record_read() it passes the given name on without
// first looking for a known one, and it does not put the bytes into the cache.
bool CSlotNames::record_written(unsigned int slot, const unsigned char* data, quint32 length,
                                const SNandFlashConfig& nand, CLooperSongData& store,
                                CUSBConnect& link, const QString& name, const QString& sourceFile,
                                double tempoBpm, unsigned int bars)
{
    SSongRecord song;
    song.name = name.left(SongLibrary::kMaxNameLength);
    song.source_file = sourceFile.left(SongLibrary::kMaxPathLength);
    // Tempo and bars are taken or dropped together: a bar count over the limit discards a valid
    // tempo too.
    if (tempoBpm >= SongLibrary::kMinTempo && tempoBpm <= SongLibrary::kMaxTempo &&
        bars <= SongLibrary::kMaxBars)
    {
        song.tempo_bpm = tempoBpm;
        song.bars = bars;
    }
    // What the slot held before is not this song's.
    if (slot < unsigned(m_vecSlots.size()))
        m_vecSlots[int(slot)].match = SLOT_UNKNOWN;
    const QByteArray sha = sha256_of(data, length);
    record_peaks(sha, data, length, nand.channels);
    return record(slot, sha, length, nand, store, link, song);
}

// For a song known by its hash, when the caller has no samples at hand. If sums are given they
// pass through to record(), which then leaves the slot unconfirmed.
bool CSlotNames::record_known(unsigned int slot, const QByteArray& sha256, quint32 length,
                              const SNandFlashConfig& nand, CLooperSongData& store,
                              CUSBConnect& link, const QString& name, const QString& sourceFile,
                              const QVector<quint16>* sums)
{
    SSongRecord song;
    song.name = name.left(SongLibrary::kMaxNameLength);
    song.source_file = sourceFile.left(SongLibrary::kMaxPathLength);
    // The hash comes from the caller and becomes the song's key, so its form is checked before
    // anything is looked up or stored.
    if (!SongLibrary::is_sha256_hex(sha256))
        return false;
    QByteArray bytes;
    // The whole song is loaded from the cache just when its outline is missing; a failure here
    // costs the outline, not the record.
    if (m_library.is_available() && !m_library.has_peaks(sha256) && m_pCache != nullptr &&
        m_pCache->contains(sha256) && m_pCache->get(sha256, bytes))
        record_peaks(sha256, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     quint32(bytes.size()), nand.channels);
    return record(slot, sha256, length, nand, store, link, song, sums);
}

bool CSlotNames::forget(unsigned int slot)
{
    // The list entry is reset even when the library is unavailable; the return value speaks for
    // the library's row alone.
    if (slot < unsigned(m_vecSlots.size()))
        m_vecSlots[int(slot)] = SSlotName();
    return m_library.is_available() && m_library.forget_slot(m_sPedal, slot);
}

bool CSlotNames::cached_song(unsigned int slot, quint32 length, QByteArray& bytes,
                             CLooperSongData& store, CUSBConnect& link)
{
    if (m_pCache == nullptr || !m_library.is_available() || slot >= unsigned(m_vecSlots.size()) ||
        slot >= store.get_song_count())
        return false;
    const SSlotName& s = m_vecSlots[int(slot)];
    // The library names the song the slot held; only the pedal's sums over
    // every block, against sums taken from the cached bytes, say it still
    // does: a directory that looks the same may hold a song recorded over it.
    if (!s.used || s.match == SLOT_UNKNOWN || s.bytes != length || s.song.bytes != qint64(length))
        return false;
    QByteArray cached;
    if (!m_pCache->get(s.song.sha256, cached) || quint32(cached.size()) != length)
        return false;
    int exchanges = 0;
    const SongFingerprint::EProof proof =
        SongFingerprint::prove(*store.get_song(slot), link, cached, &exchanges);
    // Exchanges count whatever the outcome, so the total shows the link time spent on refused
    // proofs as well.
    m_sProofs.sums += exchanges;
    // No answer counts as refused, just like a difference. Unlike confirm(), this leaves the
    // slot's row and match alone.
    if (proof != SongFingerprint::PROOF_HOLDS)
    {
        ++m_sProofs.refused;
        return false;
    }
    ++m_sProofs.proven;
    // Set only after the proof, so on failure the caller's buffer is unchanged.
    bytes = cached;
    return true;
}

// The callbacks keep this object, nand, store and link by reference, so these must live for as
// long as run may call them. The proof counts start again from zero for each run.
void CSlotNames::attach_backup(CSongBackup& run, const SNandFlashConfig& nand,
                               CLooperSongData& store, CUSBConnect& link)
{
    m_sProofs = SProofCount();
    run.set_cached_song([this, &store, &link](unsigned int slot, quint32 length, QByteArray& bytes)
                        { return cached_song(slot, length, bytes, store, link); });
    run.set_song_read(
        [this, &nand, &store, &link](unsigned int slot, const QByteArray& bytes)
        {
            // The result is not used: a song that cannot be recorded does not stop the backup.
            record_read(slot, reinterpret_cast<const unsigned char*>(bytes.constData()),
                        quint32(bytes.size()), nand, store, link);
        });
}

// Gives the song in a slot a name. A matched slot renames its library song by hash; an unknown one
// is first recorded under a provisional key, which record() can later trade for the real hash.
bool CSlotNames::rename(unsigned int slot, const QString& name, const SNandFlashConfig& nand,
                        CLooperSongData& store, CUSBConnect& link, QString& error)
{
    const QString trimmed = name.trimmed();
    if (slot >= unsigned(m_vecSlots.size()) || !m_vecSlots[int(slot)].used)
    {
        error =
            QCoreApplication::translate("CSlotNames", "Slot %1 is empty: there is no song to name.")
                .arg(slot + 1);
        return false;
    }
    if (trimmed.isEmpty())
    {
        error = QCoreApplication::translate("CSlotNames", "A song name cannot be empty.");
        return false;
    }
    if (!m_library.is_available())
    {
        error = QCoreApplication::translate("CSlotNames", "Songs cannot be named now: ") +
                m_library.error();
        return false;
    }
    SSlotName& s = m_vecSlots[int(slot)];
    if (s.match != SLOT_UNKNOWN)
    {
        // The library goes first, so the list does not show a name that was not stored.
        if (!m_library.rename_song(s.song.sha256, trimmed))
        {
            error = m_library.error();
            return false;
        }
        s.song.name = trimmed;
        return true;
    }
    // Without a fingerprint there is nothing to recognise the slot by later, so a name could not
    // be tied to it.
    if (!s.fingerprinted)
    {
        error = QCoreApplication::translate(
                    "CSlotNames", "The song in slot %1 cannot be told apart from others, so it "
                                  "cannot be named.")
                    .arg(slot + 1);
        return false;
    }
    // The list took no sums of a slot it did not know; the record needs them.
    if (s.fingerprint.flash_sums.isEmpty() && slot < store.get_song_count())
        SongFingerprint::add_flash_sums(*store.get_song(slot), link, s.fingerprint);
    SSongRecord song;
    // Built after the sums are added, because they are part of the key.
    song.sha256 = provisional_key(m_sPedal.key, slot, s.fingerprint);
    song.bytes = s.bytes;
    song.frames = sample_frames(s.bytes, nand);
    song.channels = nand.channels;
    song.name = trimmed;
    if (!m_library.record_slot(m_sPedal, slot, s.fingerprint, song))
    {
        error = m_library.error();
        return false;
    }
    // If the pedal gave no sums the name is kept all the same, but the slot counts as unconfirmed.
    s.match = s.fingerprint.flash_sums.isEmpty() ? SLOT_UNCONFIRMED : SLOT_KNOWN;
    m_library.find_song(song.sha256, s.song);
    return true;
}

// Hands out the library's error once; later calls return an empty string, so a caller can ask
// repeatedly without showing the message again.
QString CSlotNames::unreported_error()
{
    if (m_library.is_available() || m_bErrorReported)
        return QString();
    m_bErrorReported = true;
    return m_library.error();
}
