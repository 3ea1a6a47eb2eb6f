#include "library/CSlotOperations.h"

#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "library/CSlotNames.h"
#include "library/CSongCache.h"
#include "library/CSongLibrary.h"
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
        k.confirmed = entries[int(slot)].match == SLOT_KNOWN;
    }
    return k;
}

void CSlotOperations::follow(const std::vector<std::pair<unsigned int, SKnown>>& placed)
{
    const SModelInfo* model = get_model_info(m_link.m_sDeviceInfo.model_id);
    if (model == nullptr || model->nand_config == nullptr)
        return;
    // Forget all first: what a slot held before is not what it holds now.
    for (const auto& s : placed)
        m_names.forget(s.first);
    for (const auto& s : placed)
    {
        if (!s.second.sha256.isEmpty() && m_store.is_file_exist(s.first))
            m_names.record_known(s.first, s.second.sha256, m_store.get_file_length(s.first),
                                 *model->nand_config, m_store, m_link);
    }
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

    // A song the library recognises in the slot comes from the cache (the
    // cache checks the bytes against their SHA-256): one write, no read.
    const quint32 length = m_store.get_file_length(source);
    const SKnown src = known(source);
    CSongCache* cache = m_names.cache();
    QByteArray bytes;
    const bool cached = src.confirmed && cache != nullptr && cache->get(src.sha256, bytes) &&
                        quint32(bytes.size()) == length;
    if (!cached)
    {
        bytes.resize(int(length));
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
        follow({{target, SKnown{sha256_of(bytes), length, true}}});
    return result;
}

ELooperActionResult CSlotOperations::run_journalled(const SSlotOperation& op, const SKnown& first,
                                                    const SKnown& second)
{
    // The plan is kept before the first command; without a library the
    // operation still runs, and a cut is settled by the question instead.
    CSongLibrary& library = m_names.library();
    SJournalEntry entry;
    entry.pedal_key = m_names.pedal().key;
    entry.pedal_model = m_names.pedal().model_id;
    entry.kind = op.kind == SLOT_SWAP ? JOURNAL_SWAP : JOURNAL_MOVE;
    entry.source = op.source;
    entry.target = op.target;
    entry.free_slot = op.free_slot == SSlotOperation::NO_SLOT ? -1 : int(op.free_slot);
    entry.sha256 = first.sha256;
    entry.target_sha256 = second.sha256;
    entry.plan = SlotPlan::encode(op);
    const qint64 id = library.is_available() ? library.journal_begin(entry) : 0;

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
    if (!(first.confirmed && cache->get(first.sha256, bytes) && quint32(bytes.size()) == length))
    {
        bytes.resize(int(length));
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
        first = SKnown{sha, length, true};
    }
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
    SJournalEntry entry;
    entry.pedal_key = m_names.pedal().key;
    entry.pedal_model = m_names.pedal().model_id;
    entry.kind = JOURNAL_SWAP;
    entry.source = a;
    entry.target = b;
    entry.sha256 = first.sha256;
    entry.target_sha256 = second.sha256;
    entry.plan = SlotPlan::encode(op);
    const qint64 id = library.journal_begin(entry);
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

ELooperActionResult CSlotOperations::finish_cache_swap(const SSlotOperation& move,
                                                       const QByteArray& sha256, QObject* receiver)
{
    // move takes B's song (move.source) into A (move.target); A's song is
    // the one in the cache, its length the plan's target length.
    const unsigned int a = move.target;
    const unsigned int b = move.source;
    // Unlike a plain move, a swap that looks not begun is finished too: a
    // cut in the restart of A's information block empties A, and A's song
    // is then only in the cache.
    const ESlotOperationState state = m_store.slot_operation_state(move);
    if (state == SLOT_OP_NOT_BEGUN || state == SLOT_OP_INTERRUPTED)
    {
        const ELooperActionResult result = m_store.run_slot_operation(move);
        if (result != ACTION_OK)
            return result;
    }
    else if (state == SLOT_OP_STALE)
    {
        // Written through already: A holds B's song, B a song of A's length
        // in blocks of its own (the write puts the directory last).
        const SSlotSong nowB = m_store.get_slot_song(b);
        const bool written = m_store.get_slot_song(a) == move.source_song && !nowB.empty() &&
                             nowB.length == move.target_song.length;
        return written ? ACTION_OK : LOOPER_OPERATION_STALE;
    }
    return write_cached(b, sha256, receiver);
}

ELooperActionResult CSlotOperations::finish_journal(QObject* receiver, int* finished)
{
    m_strError.clear();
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
        if (!planned)
        {
            library.journal_finish(entry.id); // nothing to finish it from
            continue;
        }
        if (byCache)
        {
            const ELooperActionResult result = finish_cache_swap(op, entry.sha256, receiver);
            if (result == LOOPER_OPERATION_STALE)
            {
                library.journal_finish(entry.id);
                continue;
            }
            if (result != ACTION_OK)
                return result;
            library.journal_finish(entry.id);
            follow({{op.target, SKnown{entry.target_sha256, 0, false}},
                    {op.source, SKnown{entry.sha256, 0, false}}});
            if (finished != nullptr)
                ++*finished;
            continue;
        }

        // An operation that never began is not started behind the user's
        // back; one the slots no longer match is over.
        // A move whose target was emptied by a cut inside the restart of its
        // information block has begun, though the slots read as the start.
        const ESlotOperationState state = m_store.slot_operation_state(op);
        const bool targetCut = state == SLOT_OP_NOT_BEGUN && op.kind == SLOT_MOVE &&
                               m_store.get_slot_song(op.target) != op.target_song;
        if (state != SLOT_OP_INTERRUPTED && state != SLOT_OP_DONE && !targetCut)
        {
            library.journal_finish(entry.id);
            continue;
        }
        const ELooperActionResult result = m_store.run_slot_operation(op);
        if (result != ACTION_OK)
            return result;
        library.journal_finish(entry.id);
        const SKnown first{entry.sha256, 0, false};
        const SKnown second{entry.target_sha256, 0, false};
        if (op.kind == SLOT_SWAP)
            follow({{op.source, second}, {op.target, first}, {op.free_slot, SKnown()}});
        else
            follow({{op.target, first}, {op.source, SKnown()}});
        if (finished != nullptr)
            ++*finished;
    }
    return ACTION_OK;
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
