#include "library/CSlotOperations.h"

#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
#include "library/SongFingerprint.h"
#include "song/CLooperSongBase.h"
#include "util/CPrompt.h"

#include <QCryptographicHash>

namespace
{
// Plan bytes: magic, version, kind, source, target, free slot (0xFFFF: none),
// then for the source's and the target's song its length and chain.
constexpr char kPlanMagic = 'P';
constexpr unsigned char kPlanVersion = 1;
constexpr quint16 kNoSlot = 0xFFFF;

void put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

struct SReader
{
    const QByteArray& bytes;
    int at = 0;
    bool ok = true;

    quint32 take(int size)
    {
        if (!ok || at + size > bytes.size())
        {
            ok = false;
            return 0;
        }
        quint32 v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = (v << 8) | quint8(bytes[at + i]);
        at += size;
        return v;
    }
};

void put_song(QByteArray& out, const SSlotSong& song)
{
    put32(out, song.length);
    put16(out, quint16(song.chain.size()));
    for (unsigned short block : song.chain)
        put16(out, block);
}

bool take_song(SReader& in, SSlotSong& song)
{
    song.length = in.take(4);
    const quint32 count = in.take(2);
    if (!in.ok || count > quint32(SongLibrary::kMaxFlashSums) ||
        in.at + int(count) * 2 > in.bytes.size())
        return false;
    song.chain.resize(count);
    for (quint32 i = 0; i < count; ++i)
        song.chain[i] = static_cast<unsigned short>(in.take(2));
    return in.ok;
}

QByteArray sha256_of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
} // namespace

QByteArray SlotPlan::encode(const SSlotOperation& op)
{
    QByteArray out;
    out.append(kPlanMagic);
    out.append(char(kPlanVersion));
    out.append(char(op.kind));
    put16(out, quint16(op.source));
    put16(out, quint16(op.target));
    put16(out, op.free_slot == SSlotOperation::NO_SLOT ? kNoSlot : quint16(op.free_slot));
    put_song(out, op.source_song);
    put_song(out, op.target_song);
    return out;
}

bool SlotPlan::decode(const QByteArray& bytes, SSlotOperation& op)
{
    if (bytes.size() < 3 || bytes.size() > SongLibrary::kMaxPlanBytes || bytes[0] != kPlanMagic ||
        quint8(bytes[1]) != kPlanVersion)
        return false;
    SReader in{bytes, 2};
    SSlotOperation plan;
    const quint32 kind = in.take(1);
    plan.source = in.take(2);
    plan.target = in.take(2);
    const quint32 spare = in.take(2);
    if (!in.ok || (kind != SLOT_MOVE && kind != SLOT_SWAP) || plan.source > SongLibrary::kMaxSlot ||
        plan.target > SongLibrary::kMaxSlot || (spare != kNoSlot && spare > SongLibrary::kMaxSlot))
        return false;
    plan.kind = ESlotOperation(kind);
    plan.free_slot = spare == kNoSlot ? SSlotOperation::NO_SLOT : spare;
    if (!take_song(in, plan.source_song) || !take_song(in, plan.target_song) ||
        in.at != bytes.size())
        return false;
    op = plan;
    return true;
}

CSlotOperations::CSlotOperations(CSlotNames& names, CLooperSongData& store, CUSBConnect& link)
    : m_names(names), m_store(store), m_link(link)
{
}

CSlotOperations::SKnown CSlotOperations::known(unsigned int slot) const
{
    SKnown k;
    const QVector<SSlotName>& entries = m_names.entries();
    if (slot < unsigned(entries.size()) && entries[int(slot)].used &&
        entries[int(slot)].match != SLOT_UNKNOWN)
    {
        k.sha256 = entries[int(slot)].song.sha256;
        k.length = entries[int(slot)].bytes;
        if (entries[int(slot)].match == SLOT_KNOWN)
            k.sums = entries[int(slot)].fingerprint.flash_sums;
    }
    return k;
}

SJournalSlot CSlotOperations::as_before(unsigned int slot) const
{
    SJournalSlot s;
    s.slot = slot;
    SSlotFingerprint f;
    if (slot < m_store.get_song_count() && m_store.is_file_exist(slot) &&
        SongFingerprint::from_slot(*m_store.get_song(slot), f))
        s.info_address = f.info_address;
    s.sums = known(slot).sums;
    return s;
}

int CSlotOperations::holds(unsigned int slot, const SKnown& song)
{
    if (song.sha256.isEmpty() || slot >= m_store.get_song_count() || !m_store.is_file_exist(slot))
        return SongFingerprint::PROOF_DIFFERS;
    CLooperSongBase& on = *m_store.get_song(slot);
    // The cached bytes, summed block by block as the pedal must hold them.
    CSongCache* cache = m_names.cache();
    QByteArray bytes;
    if (cache != nullptr && cache->contains(song.sha256) && cache->get(song.sha256, bytes))
        return SongFingerprint::prove(on, m_link, bytes);
    // Not cached: the blocks moved by directory are the ones the list load
    // summed before the operation, so their sums now must be those.
    if (song.sums.isEmpty())
        return SongFingerprint::PROOF_DIFFERS;
    SSlotFingerprint now;
    if (!SongFingerprint::from_slot(on, now))
        return SongFingerprint::PROOF_DIFFERS;
    if (!SongFingerprint::add_flash_sums(on, m_link, now))
        return SongFingerprint::PROOF_NO_ANSWER;
    return now.flash_sums == song.sums ? SongFingerprint::PROOF_HOLDS
                                       : SongFingerprint::PROOF_DIFFERS;
}

void CSlotOperations::follow(const std::vector<std::pair<unsigned int, SKnown>>& placed)
{
    const SModelInfo* model = get_model_info(m_link.m_sDeviceInfo.model_id);
    if (model == nullptr || model->nand_config == nullptr)
        return;
    // Forget all first: what a slot held before is not what it holds now.
    for (const auto& s : placed)
        m_names.forget(s.first);
    // A name follows its song only where the pedal proves the song is there;
    // any other slot shows "Recorded on the pedal" until it is read. A proof
    // the pedal did not answer is recorded with the sums the song must give
    // (none when it is cached), so the next list load settles it.
    for (const auto& s : placed)
    {
        const int proof =
            m_sHooks.proof ? m_sHooks.proof(s.first, s.second.sha256) : holds(s.first, s.second);
        if (proof == SongFingerprint::PROOF_DIFFERS)
            continue;
        m_names.record_known(s.first, s.second.sha256, m_store.get_file_length(s.first),
                             *model->nand_config, m_store, m_link, QString(), QString(),
                             proof == SongFingerprint::PROOF_HOLDS ? nullptr : &s.second.sums);
    }
}

bool CSlotOperations::cached_source(unsigned int slot, const SKnown& song, QByteArray& bytes)
{
    CSongCache* cache = m_names.cache();
    const quint32 length = m_store.get_file_length(slot);
    return !song.sha256.isEmpty() && cache != nullptr && cache->contains(song.sha256) &&
           cache->get(song.sha256, bytes) && quint32(bytes.size()) == length &&
           SongFingerprint::prove(*m_store.get_song(slot), m_link, bytes) ==
               SongFingerprint::PROOF_HOLDS;
}

ELooperActionResult CSlotOperations::copy(unsigned int source, unsigned int target, bool overwrite,
                                          QObject* receiver)
{
    m_strError.clear();
    const unsigned int count = m_store.get_song_count();
    if (source >= count || target >= count || source == target)
        return ACTION_BAD_INDEX;
    if (!m_store.is_load_complete())
        return LOOPER_WRITE_REFUSED;
    if (!m_store.is_file_exist(source))
        return LOOPER_SOURCE_EMPTY;
    if (m_store.is_file_exist(target) && !overwrite)
        return LOOPER_TARGET_OCCUPIED;

    // A song the pedal proves the slot still holds comes from the cache:
    // one write, no read.
    const quint32 length = m_store.get_file_length(source);
    QByteArray bytes;
    if (!cached_source(source, known(source), bytes))
    {
        bytes = QByteArray(int(length), Qt::Uninitialized);
        const ELooperActionResult read = m_store.read_file(
            source, reinterpret_cast<unsigned char*>(bytes.data()), length, receiver);
        if (read != ACTION_OK)
            return read;
        const SModelInfo* model = get_model_info(m_link.m_sDeviceInfo.model_id);
        if (model != nullptr && model->nand_config != nullptr)
            m_names.record_read(source, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                length, *model->nand_config, m_store, m_link);
    }
    const ELooperActionResult result = m_store.copy_slot(
        source, target, true, reinterpret_cast<const unsigned char*>(bytes.constData()), length,
        receiver);
    if (result == ACTION_OK)
        follow({{target, SKnown{sha256_of(bytes), length, {}}}});
    return result;
}

qint64 CSlotOperations::begin(const SSlotOperation& op, EJournalKind kind, unsigned int a,
                              unsigned int b, const SKnown& first, const SKnown& second)
{
    CSongLibrary& library = m_names.library();
    if (!library.is_available())
        return 0;
    SJournalEntry entry;
    entry.pedal_key = m_names.pedal().key;
    entry.pedal_model = m_names.pedal().model_id;
    entry.kind = kind;
    entry.source = a;
    entry.target = b;
    entry.free_slot = op.free_slot == SSlotOperation::NO_SLOT ? -1 : int(op.free_slot);
    entry.sha256 = first.sha256;
    entry.target_sha256 = second.sha256;
    entry.plan = SlotPlan::encode(op);
    entry.before = {as_before(a), as_before(b)};
    if (entry.free_slot >= 0)
        entry.before.append(as_before(unsigned(entry.free_slot)));
    return library.journal_begin(entry);
}

ELooperActionResult CSlotOperations::run_journalled(const SSlotOperation& op, const SKnown& first,
                                                    const SKnown& second)
{
    // The plan is kept before the first command; without a library the
    // operation still runs, and a cut is settled by the question instead.
    CSongLibrary& library = m_names.library();
    const qint64 id = begin(op, op.kind == SLOT_SWAP ? JOURNAL_SWAP : JOURNAL_MOVE, op.source,
                            op.target, first, second);

    const ELooperActionResult result = m_store.run_slot_operation(op);
    if (result != ACTION_OK)
        return result; // the journal keeps the plan for the next load
    if (id > 0)
        library.journal_finish(id);
    if (op.kind == SLOT_SWAP)
        follow({{op.source, second}, {op.target, first}, {op.free_slot, SKnown()}});
    else
        follow({{op.target, first}, {op.source, SKnown()}});
    return ACTION_OK;
}

ELooperActionResult CSlotOperations::move(unsigned int source, unsigned int target, bool overwrite)
{
    m_strError.clear();
    SSlotOperation op;
    const ELooperActionResult planned = m_store.plan_move(source, target, overwrite, op);
    if (planned != ACTION_OK)
        return planned;
    return run_journalled(op, known(source), SKnown());
}

ELooperActionResult CSlotOperations::swap(unsigned int a, unsigned int b, QObject* receiver)
{
    m_strError.clear();
    SSlotOperation op;
    const ELooperActionResult planned = m_store.plan_swap(a, b, op);
    if (planned == LOOPER_NO_FREE_SLOT)
        return swap_by_cache(a, b, receiver);
    if (planned != ACTION_OK)
        return planned;
    return run_journalled(op, known(op.source), known(op.target));
}

ELooperActionResult CSlotOperations::write_cached(unsigned int slot, const QByteArray& sha256,
                                                  QObject* receiver)
{
    CSongCache* cache = m_names.cache();
    QByteArray bytes;
    if (cache == nullptr || !cache->get(sha256, bytes) || bytes.isEmpty())
    {
        m_strError = tr("The song to write back is no longer in the song cache.");
        return ACTION_READ_FAILED;
    }
    return m_store.write_file(slot, reinterpret_cast<unsigned char*>(bytes.data()),
                              unsigned(bytes.size()), receiver);
}

ELooperActionResult CSlotOperations::swap_by_cache(unsigned int a, unsigned int b,
                                                   QObject* receiver)
{
    // The journal is what tells, after a cut, that A's song waits in the
    // cache; without the library or the cache there is no safe way.
    CSongLibrary& library = m_names.library();
    CSongCache* cache = m_names.cache();
    if (!library.is_available() || cache == nullptr)
    {
        m_strError = tr("No slot is empty, and without the song library the songs cannot be "
                        "swapped through the song cache.");
        return LOOPER_NO_FREE_SLOT;
    }

    SKnown first = known(a);
    const quint32 length = m_store.get_file_length(a);
    QByteArray bytes;
    if (!cached_source(a, first, bytes))
    {
        bytes = QByteArray(int(length), Qt::Uninitialized);
        const ELooperActionResult read =
            m_store.read_file(a, reinterpret_cast<unsigned char*>(bytes.data()), length, receiver);
        if (read != ACTION_OK)
            return read;
        QByteArray sha;
        if (!cache->put(bytes, &sha))
        {
            m_strError = cache->error();
            return LOOPER_NO_FREE_SLOT;
        }
        const SModelInfo* model = get_model_info(m_link.m_sDeviceInfo.model_id);
        if (model != nullptr && model->nand_config != nullptr)
            m_names.record_read(a, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                length, *model->nand_config, m_store, m_link);
        first = SKnown{sha, length, known(a).sums};
    }
    // The cache's copy is all A's song will be between the two steps: it
    // must read back whole before the first command.
    QByteArray check;
    if (!cache->get(first.sha256, check) || check != bytes)
    {
        m_strError = tr("The song in slot %1 cannot be kept whole in the song cache, so the "
                        "songs were not swapped.")
                         .arg(a + 1);
        return LOOPER_NO_FREE_SLOT;
    }
    check.clear();
    cache->pin(first.sha256);
    const SKnown second = known(b);

    // B's song into A by directories (B emptied), then A's song from the
    // cache into B.
    SSlotOperation op;
    ELooperActionResult result = m_store.plan_move(b, a, true, op);
    if (result != ACTION_OK)
    {
        cache->unpin(first.sha256);
        return result;
    }
    // The journal row names A's song, so the cache keeps it across a
    // restart until the row is struck out.
    const qint64 id = begin(op, JOURNAL_SWAP, a, b, first, second);
    if (id <= 0)
    {
        cache->unpin(first.sha256);
        m_strError = library.error();
        return LOOPER_NO_FREE_SLOT;
    }
    result = m_store.run_slot_operation(op);
    if (result == ACTION_OK)
    {
        library.journal_step(id, 1);
        result = write_cached(b, first.sha256, receiver);
    }
    cache->unpin(first.sha256);
    if (result != ACTION_OK)
        return result;
    library.journal_finish(id);
    follow({{a, second}, {b, first}});
    return ACTION_OK;
}

CSlotOperations::ECacheSwap CSlotOperations::finish_cache_swap(const SSlotOperation& move,
                                                               const QByteArray& sha256,
                                                               QObject* receiver,
                                                               ELooperActionResult& result)
{
    // move takes B's song (move.source) into A (move.target); A's song is
    // the one in the cache.
    const unsigned int a = move.target;
    const unsigned int b = move.source;
    result = ACTION_OK;
    const ESlotOperationState state = m_store.slot_operation_state(move);
    if (state == SLOT_OP_NOT_BEGUN && m_store.get_slot_song(a) == move.target_song)
        return CACHE_SWAP_NOT_BEGUN; // both songs where they were
    CSongCache* cache = m_names.cache();
    QByteArray song;
    const bool cached = cache != nullptr && cache->get(sha256, song);
    if (state == SLOT_OP_STALE)
    {
        // Written through already (A holds B's song, B the cached one as the
        // pedal's sums prove), or the pedal recorded since: then B's song is
        // not overwritten and A's old song is only in the cache.
        const bool written = m_store.get_slot_song(a) == move.source_song && cached &&
                             m_store.is_file_exist(b) &&
                             SongFingerprint::prove(*m_store.get_song(b), m_link, song) ==
                                 SongFingerprint::PROOF_HOLDS;
        return written ? CACHE_SWAP_FINISHED : CACHE_SWAP_STALE;
    }
    // A cut in the restart of A's information block empties A: A's song is
    // then only in the cache too, and the swap is finished from it. Nothing
    // starts unless the cache still holds that song whole.
    if (!cached)
    {
        m_strError = tr("The song that was in slot %1 is no longer whole in the song cache; the "
                        "interrupted swap was left as it is.")
                         .arg(a + 1);
        result = ACTION_READ_FAILED;
        return CACHE_SWAP_FAILED;
    }
    if (state != SLOT_OP_DONE)
    {
        result = m_store.run_slot_operation(move);
        if (result != ACTION_OK)
            return CACHE_SWAP_FAILED;
    }
    // Only into an empty slot: a plan is never finished over a recording.
    if (m_store.is_file_exist(b))
        return CACHE_SWAP_STALE;
    result = m_store.write_file(b, reinterpret_cast<unsigned char*>(song.data()),
                                unsigned(song.size()), receiver);
    return result == ACTION_OK ? CACHE_SWAP_FINISHED : CACHE_SWAP_FAILED;
}

bool CSlotOperations::slots_as_recorded(const SJournalEntry& entry, const SSlotOperation& op)
{
    // A slot the operation touches that names the blocks it named before,
    // from a directory page other than the one recorded, was written since
    // by someone else: the pedal on its own, or another pedal's journal.
    for (const SJournalSlot& before : entry.before)
    {
        if (before.slot >= m_store.get_song_count())
            return false;
        SSlotFingerprint now;
        const bool written = m_store.is_file_exist(before.slot) &&
                             SongFingerprint::from_slot(*m_store.get_song(before.slot), now);
        if (!written || now.info_address == before.info_address)
            continue;
        const SSlotSong held = before.slot == op.source   ? op.source_song
                               : before.slot == op.target ? op.target_song
                                                          : SSlotSong();
        if (!held.empty() && m_store.get_slot_song(before.slot) == held)
            return false;
    }
    return true;
}

void CSlotOperations::drop(const SJournalEntry& entry)
{
    // Struck out, but no song it names is lost with it: a song the cache
    // holds that no slot of this pedal proves to hold is kept by the library.
    CSongLibrary& library = m_names.library();
    if (m_sHooks.drop)
    {
        m_sHooks.drop(library, entry);
        return;
    }
    CSongCache* cache = m_names.cache();
    const QByteArray songs[2] = {entry.sha256, entry.target_sha256};
    const unsigned int from[2] = {entry.source, entry.target};
    for (int k = 0; k < 2; ++k)
    {
        QByteArray bytes;
        if (songs[k].isEmpty() || cache == nullptr || !cache->contains(songs[k]) ||
            !cache->get(songs[k], bytes))
            continue;
        bool somewhere = false;
        for (unsigned int i = 0; i < m_store.get_song_count() && !somewhere; ++i)
            somewhere = m_store.is_file_exist(i) &&
                        m_store.get_file_length(i) == unsigned(bytes.size()) &&
                        SongFingerprint::prove(*m_store.get_song(i), m_link, bytes) ==
                            SongFingerprint::PROOF_HOLDS;
        if (somewhere)
            continue;
        SSongRecord row;
        if (!library.find_song(songs[k], row))
        {
            const SModelInfo* model = get_model_info(entry.pedal_model);
            row.sha256 = songs[k];
            row.bytes = bytes.size();
            row.channels = model && model->nand_config ? model->nand_config->channels : 1;
            const unsigned int perFrame =
                model && model->nand_config ? model->nand_config->channels * 3 : 3;
            row.frames = bytes.size() / perFrame;
            library.record_song(row);
        }
        if (library.keep_song(songs[k], PIN_ONLY_COPY, entry.pedal_key, from[k]))
        {
            SKeptSong kept;
            kept.song = row;
            kept.song.sha256 = songs[k];
            kept.pedal_key = entry.pedal_key;
            kept.slot = from[k];
            m_vecKept.append(kept);
        }
    }
    library.journal_finish(entry.id);
}

ELooperActionResult CSlotOperations::finish_journal(QObject* receiver, int* finished)
{
    m_strError.clear();
    m_vecKept.clear();
    if (finished != nullptr)
        *finished = 0;
    CSongLibrary& library = m_names.library();
    if (!library.is_available() || !m_store.is_load_complete())
        return ACTION_OK;
    for (const SJournalEntry& entry : library.journal_pending(m_names.pedal()))
    {
        SSlotOperation op;
        const bool planned = SlotPlan::decode(entry.plan, op);
        const bool byCache = planned && entry.kind == JOURNAL_SWAP && op.kind == SLOT_MOVE;
        // Nothing to finish it from, or slots the pedal wrote since.
        if (!planned || !slots_as_recorded(entry, op))
        {
            drop(entry);
            continue;
        }
        auto sums_of = [&entry](unsigned int slot)
        {
            for (const SJournalSlot& s : entry.before)
                if (s.slot == slot)
                    return s.sums;
            return QVector<quint16>();
        };
        const SKnown first{entry.sha256, 0, sums_of(entry.source)};
        const SKnown second{entry.target_sha256, 0, sums_of(entry.target)};
        if (byCache)
        {
            ELooperActionResult result = ACTION_OK;
            switch (finish_cache_swap(op, entry.sha256, receiver, result))
            {
            case CACHE_SWAP_FAILED:
                return result;
            case CACHE_SWAP_NOT_BEGUN:
                library.journal_finish(entry.id);
                break;
            case CACHE_SWAP_STALE:
                drop(entry);
                // B's song may have reached A: its name follows only with proof.
                follow({{op.target, second}});
                break;
            case CACHE_SWAP_FINISHED:
                library.journal_finish(entry.id);
                follow({{op.target, second}, {op.source, first}});
                if (finished != nullptr)
                    ++*finished;
                break;
            }
            continue;
        }

        // An operation that never began is not started behind the user's
        // back; one the slots no longer match is over.
        // A move whose target was emptied by a cut inside the restart of its
        // information block has begun, though the slots read as the start.
        const ESlotOperationState state = m_store.slot_operation_state(op);
        const bool targetCut = state == SLOT_OP_NOT_BEGUN && op.kind == SLOT_MOVE &&
                               m_store.get_slot_song(op.target) != op.target_song;
        if (state == SLOT_OP_NOT_BEGUN && !targetCut)
        {
            library.journal_finish(entry.id);
            continue;
        }
        if (state != SLOT_OP_INTERRUPTED && state != SLOT_OP_DONE && !targetCut)
        {
            drop(entry);
            continue;
        }
        const ELooperActionResult result = m_store.run_slot_operation(op);
        if (result != ACTION_OK)
            return result;
        library.journal_finish(entry.id);
        if (op.kind == SLOT_SWAP)
            follow({{op.source, second}, {op.target, first}, {op.free_slot, SKnown()}});
        else
            follow({{op.target, first}, {op.source, SKnown()}});
        if (finished != nullptr)
            ++*finished;
    }
    return ACTION_OK;
}

int CSlotOperations::free_slot() const
{
    for (unsigned int i = 0; i < m_store.get_song_count(); ++i)
        if (!m_store.is_file_exist(i))
            return int(i);
    return -1;
}

ELooperActionResult CSlotOperations::restore_kept(const QByteArray& sha256, unsigned int slot,
                                                  QObject* receiver)
{
    m_strError.clear();
    if (slot >= m_store.get_song_count())
        return ACTION_BAD_INDEX;
    if (!m_store.is_load_complete())
        return LOOPER_WRITE_REFUSED;
    // Never over a song: the kept one goes only into an empty slot.
    if (m_store.is_file_exist(slot))
        return LOOPER_TARGET_OCCUPIED;
    CSongCache* cache = m_names.cache();
    QByteArray bytes;
    if (cache == nullptr || !cache->get(sha256, bytes) || bytes.isEmpty())
    {
        m_strError = tr("The kept song is no longer whole in the song cache.");
        return ACTION_READ_FAILED;
    }
    const ELooperActionResult result = m_store.write_file(
        slot, reinterpret_cast<unsigned char*>(bytes.data()), unsigned(bytes.size()), receiver);
    if (result != ACTION_OK)
        return result;
    if (m_store.load_song_info() != ACTION_OK)
        return ACTION_READ_FAILED;
    const SModelInfo* model = get_model_info(m_link.m_sDeviceInfo.model_id);
    if (model != nullptr && model->nand_config != nullptr)
        m_names.record_known(slot, sha256, unsigned(bytes.size()), *model->nand_config, m_store,
                             m_link);
    m_names.library().let_go(sha256);
    return ACTION_OK;
}

QString CSlotOperations::kept_text(const SKeptSong& kept)
{
    const QString name =
        kept.song.name.isEmpty()
            ? tr("(unnamed, %1)").arg(QString::fromLatin1(kept.song.sha256.left(12)))
            : kept.song.name;
    return tr("The song \u201c%1\u201d, last in slot %2, is on no slot now: an interrupted swap "
              "could not put it back because the pedal has changed since. It is kept in the "
              "song library.")
        .arg(name)
        .arg(kept.slot + 1);
}

ELooperActionResult CSlotOperations::keep(unsigned int kept, unsigned int other)
{
    bool paired = false;
    for (const SSharedChain& s : m_store.find_shared_chains())
        paired = paired || (s.first == kept && s.second == other) ||
                 (s.first == other && s.second == kept);
    if (!paired)
        return ACTION_BAD_INDEX;
    const ELooperActionResult result = m_store.delete_file(other);
    if (result == ACTION_OK)
        m_names.forget(other);
    return result;
}

QString CSlotOperations::keep_question(const SSharedChain& pair)
{
    return tr("Slots %1 and %2 hold the same song after an interrupted move or swap. Keep the "
              "song in slot %1? (No keeps it in slot %2.) The other slot is emptied; the song "
              "itself is not touched.")
        .arg(pair.first + 1)
        .arg(pair.second + 1);
}

bool CSlotOperations::settle(CPrompt& prompt, QObject* parent, QObject* receiver)
{
    if (finish_journal(receiver) != ACTION_OK)
        return false;
    // Each answer settles one pair; a pair the cut left can only be one.
    for (int round = 0; round < 64; ++round)
    {
        const std::vector<SSharedChain> pairs = shared();
        if (pairs.empty())
            return true;
        const SSharedChain& pair = pairs.front();
        const bool first = prompt.question(tr("Interrupted move or swap"), keep_question(pair),
                                           parent, CPrompt::ICON_QUESTION, true);
        if (keep(first ? pair.first : pair.second, first ? pair.second : pair.first) != ACTION_OK)
            return false;
    }
    return shared().empty();
}
