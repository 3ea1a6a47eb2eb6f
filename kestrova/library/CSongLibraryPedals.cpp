/*
 * Tells connected pedals apart by comparing their slots with recorded fingerprints, and keeps the
 * pins, pedal labels and journal of slot operations those comparisons draw on. The database
 * methods share m_bAvailable and the connection's prepared statements: each checks its input,
 * binds values in the order of the question marks, runs through exec and skips rows that do not
 * read back. A journal row lives from journal_begin through journal_step to journal_finish; until
 * it is deleted it feeds journal_pending, pins its songs in pinned_songs and counts as evidence in
 * match_pedal. encode_slots and decode_slots define the blob in its before column, so they must
 * change together.
 */
#include "library/CSongLibrary.h"

#include "library/LibraryRows.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

using namespace LibraryRows;

namespace
{
// Each slot: slot (2 bytes), directory address (8, two's complement), sum
// count (2), the sums (2 each); little-endian.
void put(QByteArray& out, quint64 value, int bytes)
{
    // Low byte first, whatever the machine's own order: 0x1234 in 2 bytes becomes 34 12. Bits
    // above the requested width are dropped.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Reads what put wrote and moves at past it. It does not check the length, so the caller must
// first make sure that bytes more bytes are there.
quint64 take(const QByteArray& in, int& at, int bytes)
{
    quint64 value = 0;
    // The cast to quint8 comes before the widening: a char of 0xFF may be negative, and sign
    // extension would set every higher bit of the value.
    for (int i = 0; i < bytes; ++i)
        value |= quint64(quint8(in[at + i])) << (8 * i);
    at += bytes;
    return value;
}
} // namespace

// Entries follow each other with no count or separator in front; a slot with three sums takes 12 +
// 6 = 18 bytes. An empty list gives an empty array, which journal_begin stores as NULL.
QByteArray CSongLibrary::encode_slots(const QVector<SJournalSlot>& list)
{
    QByteArray out;
    for (const SJournalSlot& s : list)
    {
        put(out, s.slot, 2);
        // An address of -1 is written as eight FF bytes, and the cast back to qint64 in
        // decode_slots makes it -1 again.
        put(out, quint64(s.info_address), 8);
        put(out, quint64(s.sums.size()), 2);
        for (quint16 sum : s.sums)
            put(out, sum, 2);
    }
    return out;
}

// Decodes into a local list and assigns it only at the end, so list is unchanged when the bytes
// are refused. Empty input is valid and gives an empty list.
bool CSongLibrary::decode_slots(const QByteArray& bytes, QVector<SJournalSlot>& list)
{
    QVector<SJournalSlot> read;
    int at = 0;
    while (at < bytes.size())
    {
        // 12 is the fixed part of an entry, 2 + 8 + 2 bytes; it must be there before the three
        // reads below, because take does not check. The entry limit is tested first, so a full
        // list followed by more bytes is refused rather than cut short.
        if (read.size() == SongLibrary::kMaxJournalSlots || bytes.size() - at < 12)
            return false;
        SJournalSlot s;
        s.slot = unsigned(take(bytes, at, 2));
        s.info_address = qint64(take(bytes, at, 8));
        const int count = int(take(bytes, at, 2));
        // The count comes from the file, so it is bounded and compared with the remaining bytes
        // before the loop trusts it: a count of 3 needs 6 more bytes.
        if (s.slot > SongLibrary::kMaxSlot || s.info_address < -1 ||
            count > SongLibrary::kMaxFlashSums || bytes.size() - at < 2 * count)
            return false;
        for (int i = 0; i < count; ++i)
            s.sums.append(quint16(take(bytes, at, 2)));
        read.append(s);
    }
    list = read;
    return true;
}

// Keeping a song that is already kept updates its row instead of adding a second one, since a hash
// has at most one pin.
bool CSongLibrary::keep_song(const QByteArray& sha256, EPinReason reason, const QString& pedalKey,
                             unsigned int slot)
{
    if (!m_bAvailable || !check_writable_input(sha256))
        return false;
    // One reason is accepted here, and kept_songs reads back the same single value. A new reason
    // has to be admitted in both places, or its rows would be written and then skipped.
    if (reason != PIN_ONLY_COPY || slot > SongLibrary::kMaxSlot ||
        pedalKey.size() > SongLibrary::kMaxPedalKeyLength)
        return refuse(
            QCoreApplication::translate("CSongLibrary", "The song to keep is out of range."));
    // The update leaves since out, so a song kept again retains its first date and its place in
    // the order of kept_songs. The holder must stay a named variable for as long as query is used:
    // its destructor resets the statement.
    const CStatement prepared = statement(QStringLiteral(
        "INSERT INTO pins (sha256, reason, pedal_key, slot, since) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (sha256) DO UPDATE SET reason = excluded.reason, "
        "pedal_key = excluded.pedal_key, slot = excluded.slot"));
    QSqlQuery& query = *prepared;
    query.addBindValue(QString::fromLatin1(sha256));
    query.addBindValue(qint64(reason));
    query.addBindValue(bound(pedalKey));
    query.addBindValue(qint64(slot));
    query.addBindValue(now_ms());
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "keep a song"));
}

// Letting go of a song that was not kept is no failure: the delete matches no row and exec still
// succeeds. A malformed hash returns false without setting error().
bool CSongLibrary::let_go(const QByteArray& sha256)
{
    if (!m_bAvailable || !SongLibrary::is_sha256_hex(sha256))
        return false;
    const CStatement prepared = statement(QStringLiteral("DELETE FROM pins WHERE sha256 = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(QString::fromLatin1(sha256));
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "let a song go"));
}

// Returns the pins oldest first, each filled in from its song row where there is one. It works in
// two passes, pins first and songs after.
QVector<SKeptSong> CSongLibrary::kept_songs()
{
    QVector<SKeptSong> list;
    if (!m_bAvailable)
        return list;
    // The rows are collected here so that the pins statement is reset at the end of the block,
    // before find_song runs statements of its own.
    QVector<SKeptSong> pinned;
    {
        const CStatement prepared = statement(QStringLiteral(
            "SELECT sha256, reason, pedal_key, slot, since FROM pins ORDER BY since LIMIT ?"));
        QSqlQuery& query = *prepared;
        query.addBindValue(SongLibrary::kMaxRows);
        if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "read the kept songs")))
            return list;
        while (query.next())
        {
            SKeptSong kept;
            qint64 reason = 0, slot = 0;
            bool since = false;
            if (!read_sha(query.value(0), kept.song.sha256) ||
                !read_int(query.value(1), PIN_ONLY_COPY, PIN_ONLY_COPY, reason) ||
                !read_text(query.value(2), SongLibrary::kMaxPedalKeyLength, kept.pedal_key) ||
                !read_int(query.value(3), 0, SongLibrary::kMaxSlot, slot))
                continue;
            // The date is checked apart from the other columns because read_date reports success
            // through its second argument; a pin without a readable date is skipped.
            kept.since = read_date(query.value(4), since);
            if (!since)
                continue;
            kept.reason = EPinReason(reason);
            kept.slot = unsigned(slot);
            pinned.append(kept);
        }
    }
    for (SKeptSong& kept : pinned)
    {
        // A copy is needed: find_song takes the hash by reference and writes into kept.song, the
        // object that holds it. The copy also restores the hash when no row is found.
        const QByteArray sha = kept.song.sha256;
        if (!find_song(sha, kept.song))
            kept.song.sha256 = sha; // kept without its row: still listed
        list.append(kept);
    }
    return list;
}

// An empty set is also the answer when the library is unavailable or the query fails, so a caller
// that must tell these apart has to look at is_available().
QSet<QByteArray> CSongLibrary::pinned_songs()
{
    QSet<QByteArray> set;
    if (!m_bAvailable)
        return set;
    // UNION removes duplicates, so a song that is both kept and named by a journal row takes up
    // one row of the limit. Both songs of an operation are included, the target only where one was
    // recorded.
    const CStatement prepared = statement(
        QStringLiteral("SELECT sha256 FROM pins UNION SELECT sha256 FROM journal UNION "
                       "SELECT target_sha256 FROM journal WHERE target_sha256 IS NOT NULL "
                       "LIMIT ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(SongLibrary::kMaxRows);
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "read the kept songs")))
        return set;
    while (query.next())
    {
        QByteArray sha;
        if (read_sha(query.value(0), sha))
            set.insert(sha);
    }
    return set;
}

// Works in three stages: count for each known key how many slots agree with each connected pedal,
// hand out keys from the highest count down, then name the pedals left over. The result has one
// entry per connected pedal, in the same order.
QVector<SPedalIdentity>
CSongLibrary::identify_pedals(unsigned int model_id, const QString& portKey,
                              const QVector<QVector<SSlotFingerprint>>& connected)
{
    const QString prefix = portKey + QLatin1Char('#');
    // agree[key][i]: slots of connected pedal i whose fingerprint the key's
    // records hold.
    QMap<QString, QVector<int>> agree;
    if (m_bAvailable)
    {
        // The prefix is compared with substr rather than LIKE, so a % or _ in a port name is an
        // ordinary character and letter case matters. The '#' in the prefix keeps out other ports
        // whose names merely begin with this one.
        const CStatement prepared = statement(QStringLiteral(
            "SELECT p.pedal_key, s.slot, s.dir_bytes, s.chain_sha256, s.info_address, "
            "s.flash_sums FROM pedals p LEFT JOIN slots s ON s.pedal_id = p.id "
            "WHERE p.model_id = ? AND (p.pedal_key = ? OR substr(p.pedal_key, 1, ?) = ?) "
            "LIMIT ?"));
        QSqlQuery& query = *prepared;
        query.addBindValue(qint64(model_id));
        query.addBindValue(bound(portKey));
        query.addBindValue(prefix.size());
        query.addBindValue(prefix);
        query.addBindValue(SongLibrary::kMaxRows);
        if (exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "identify a pedal")))
        {
            while (query.next())
            {
                QString key;
                if (!read_text(query.value(0), SongLibrary::kMaxPedalKeyLength, key))
                    continue;
                // Sized before the slot is checked, so every key in agree has a count for every
                // connected pedal, zero at first; the selection loop below indexes these lists
                // without checking.
                QVector<int>& counts = agree[key];
                counts.resize(connected.size());
                qint64 slot = 0;
                SSlotFingerprint recorded;
                if (!read_int(query.value(1), 0, SongLibrary::kMaxSlot, slot) ||
                    !read_fingerprint(query, 2, recorded))
                    continue;
                for (int i = 0; i < connected.size(); ++i)
                {
                    const QVector<SSlotFingerprint>& held = connected[i];
                    // A recorded slot beyond the end of this pedal's directory, or one that is
                    // empty now, counts neither for nor against it.
                    if (slot < held.size() && held[int(slot)].bytes != 0 &&
                        recorded.directory_equals(held[int(slot)]))
                        ++counts[i];
                }
            }
        }
    }

    QVector<SPedalIdentity> result(connected.size());
    QSet<QString> used;
    // The strongest agreement first, so a pedal is never handed the key of
    // another that its songs name better.
    for (;;)
    {
        // If KEY agrees with pedals A and B in 2 and 5 slots, and KEY#2 in 3 and 4, B takes KEY
        // with 5 and then A takes KEY#2 with 3. Starting from 0 with a strict comparison means a
        // count of zero never wins. Ties go to the first key in the map's text order, then to the
        // lower pedal index.
        int bestPedal = -1, bestCount = 0;
        QString bestKey;
        for (auto it = agree.constBegin(); it != agree.constEnd(); ++it)
        {
            if (used.contains(it.key()))
                continue;
            for (int i = 0; i < connected.size(); ++i)
            {
                if (result[i].key.isEmpty() && it.value()[i] > bestCount)
                {
                    bestPedal = i;
                    bestCount = it.value()[i];
                    bestKey = it.key();
                }
            }
        }
        // Each round uses up one key, so the loop ends at the latest when none is left.
        if (bestPedal < 0)
            break;
        result[bestPedal] = {bestKey, model_id};
        used.insert(bestKey);
    }
    // n is shared by all remaining pedals and raised before use: with KEY taken, two pedals get
    // KEY#2 and KEY#3. It never has to go back, because a number it has passed is in used. Only
    // keys given out in this call count as used, so a known key that agreed with nobody can be
    // given here.
    int n = 1;
    for (SPedalIdentity& pedal : result)
    {
        if (!pedal.key.isEmpty())
            continue;
        QString key = portKey;
        while (used.contains(key))
            key = prefix + QString::number(++n);
        pedal = {key, model_id};
        used.insert(key);
    }
    return result;
}

// There are three outcomes. A single strongest candidate is decided and known; so is the port's
// own pedal when it has a journal row but no recorded slots. Otherwise key is a free name, and
// decided is false if candidates remain for the user to choose from. When unavailable nothing is
// known, so the answer is portKey, decided but not known.
SPedalMatch CSongLibrary::match_pedal(
    unsigned int model_id, const QString& portKey, const QVector<SSlotFingerprint>& held,
    const std::function<bool(unsigned int slot, QVector<quint16>& sums)>& sums)
{
    // Each slot's sums asked once, only when a directory agrees.
    QHash<int, QVector<quint16>> asked;
    auto sums_agree = [&](int slot, const QVector<quint16>& recorded)
    {
        // Missing sums never count against a slot: with no callback, none recorded or none
        // readable, the agreement of the directory stands alone.
        if (!sums || recorded.isEmpty())
            return true;
        if (!asked.contains(slot))
        {
            QVector<quint16> got;
            // A failed read is remembered as an empty list, so the slot is not asked again and a
            // partly filled result is never compared.
            if (!sums(unsigned(slot), got))
                got.clear();
            asked.insert(slot, got);
        }
        return asked.value(slot).isEmpty() || asked.value(slot) == recorded;
    };
    SPedalMatch match;
    QMap<QString, SPedalCandidate> known;
    QSet<QString> busy; // keys that hold slots or a journal: never a new pedal's
    // Despite its name, journalOnly takes every key with a journal row, including those that also
    // have slots; the test for the port's own pedal therefore looks at withSlots too.
    QSet<QString> journalOnly, withSlots;
    if (m_bAvailable)
    {
        // Seeds known with every readable pedal of the model, including those with no slots or
        // journal, which the query below does not return. Rows whose key is not in known are
        // passed over there.
        for (const SPedalRecord& p : pedals())
            if (p.model_id == model_id)
                known[p.key].pedal = p;
        // The second half yields one row per journal entry, marked by a NULL slot, with the
        // entry's before blob in the column that holds flash_sums in the first half. UNION ALL
        // keeps equal rows, as each one is separate evidence.
        const CStatement prepared = statement(QStringLiteral(
            "SELECT p.pedal_key, s.slot, s.dir_bytes, s.chain_sha256, s.info_address, "
            "s.flash_sums, g.name FROM pedals p JOIN slots s ON s.pedal_id = p.id "
            "LEFT JOIN songs g ON g.sha256 = s.sha256 WHERE p.model_id = ? "
            "UNION ALL SELECT p.pedal_key, NULL, NULL, NULL, NULL, j.before, NULL FROM pedals p "
            "JOIN journal j ON j.pedal_id = p.id WHERE p.model_id = ? LIMIT ?"));
        QSqlQuery& query = *prepared;
        query.addBindValue(qint64(model_id));
        query.addBindValue(qint64(model_id));
        query.addBindValue(SongLibrary::kMaxRows);
        if (exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "identify a pedal")))
        {
            while (query.next())
            {
                QString key, name;
                if (!read_text(query.value(0), SongLibrary::kMaxPedalKeyLength, key) ||
                    !known.contains(key))
                    continue;
                // Done before the rest of the row is checked: even a slot that does not read back
                // keeps its key from being given to a new pedal.
                busy.insert(key);
                if (query.value(1).isNull())
                {
                    // A pending operation's slots as they were before it:
                    // one the connected pedal still shows agrees too.
                    journalOnly.insert(key);
                    QVector<SJournalSlot> touched;
                    const QVariant before = query.value(5);
                    // A blob that is missing or does not decode adds no agreement, yet the key
                    // stays in busy and journalOnly. Only addresses are compared here, not sums,
                    // and an address of -1 matches nothing.
                    if (before.userType() == QMetaType::QByteArray &&
                        decode_slots(before.toByteArray(), touched))
                        for (const SJournalSlot& t : touched)
                            if (t.info_address >= 0 && int(t.slot) < held.size() &&
                                held[int(t.slot)].bytes != 0 &&
                                held[int(t.slot)].info_address == t.info_address)
                                ++known[key].agreeing;
                    continue;
                }
                withSlots.insert(key);
                qint64 slot = 0;
                SSlotFingerprint recorded;
                if (query.value(1).isNull() ||
                    !read_int(query.value(1), 0, SongLibrary::kMaxSlot, slot) ||
                    !read_fingerprint(query, 2, recorded))
                    continue;
                SPedalCandidate& c = known[key];
                // Names are collected whether or not the slot agrees, up to eight for each
                // candidate. A slot whose song has no row or no name adds none.
                if (read_text(query.value(6), SongLibrary::kMaxNameLength, name) &&
                    !name.isEmpty() && c.songs.size() < 8)
                    c.songs << name;
                // The order matters: sums_agree may call back for the pedal's flash sums, so it
                // comes last and runs only once the directory agrees.
                if (slot < held.size() && held[int(slot)].bytes != 0 &&
                    recorded.directory_equals(held[int(slot)]) &&
                    sums_agree(int(slot), recorded.flash_sums))
                    ++c.agreeing;
            }
        }
    }
    bool holdsSongs = false;
    for (const SSlotFingerprint& f : held)
        holdsSongs = holdsSongs || f.bytes != 0;
    int best = 0;
    for (const SPedalCandidate& c : known)
        best = std::max(best, c.agreeing);
    // A pedal with nothing to tell by is asked about only where the answer
    // matters: a known pedal with an operation to finish or a song kept for
    // it. Otherwise it is simply a new pedal, and its names start afresh.
    QSet<QString> atStake = journalOnly;
    // Kept songs matter only for a pedal with every slot empty. One that holds songs but agrees
    // with no record gets no candidates from here, so the user is not asked about it.
    if (!holdsSongs)
        for (const SKeptSong& kept : kept_songs())
            atStake.insert(kept.pedal_key);
    // With agreements of 4 and 1 only the first is listed and it decides; with 3 and 3 both are
    // listed and the user chooses. The test best > 0 is needed because at 0 every known pedal
    // would equal the best.
    QVector<SPedalCandidate> top;
    for (const SPedalCandidate& c : known)
        if ((best > 0 && c.agreeing == best) || (!holdsSongs && atStake.contains(c.pedal.key)))
            top.append(c);
    if (best > 0 && top.size() == 1)
    {
        match.key = top[0].pedal.key;
        match.decided = match.known = true;
        return match;
    }
    // The port's own pedal with an operation recorded but no slot to tell
    // by (the library named none of its songs): the journal itself runs
    // only where the slots show the blocks and pages it recorded.
    if (best == 0 && journalOnly.contains(portKey) && !withSlots.contains(portKey))
    {
        match.key = portKey;
        match.decided = match.known = true;
        return match;
    }
    // A new pedal: a key no pedal with songs or a journal holds.
    const QString prefix = portKey + QLatin1Char('#');
    QString key = portKey;
    // Numbering starts at 2 because the bare portKey counts as the first: with KEY and KEY#2 busy
    // the result is KEY#3. A known pedal without slots or journal is not busy, so its key can come
    // up here, and known is then true.
    for (int n = 2; busy.contains(key); ++n)
        key = prefix + QString::number(n);
    match.key = key;
    match.known = known.contains(key);
    match.candidates = top;
    match.decided = top.isEmpty();
    return match;
}

// The first pedal of the model is taken unconditionally because when is still invalid; later ones
// must be strictly newer, so equal dates keep the earlier key in the order of pedals().
SPedalIdentity CSongLibrary::last_seen_pedal(unsigned int model_id, const QString& portKey)
{
    SPedalIdentity latest{portKey, model_id};
    QDateTime when;
    for (const SPedalRecord& p : pedals())
        if (p.model_id == model_id && (!when.isValid() || p.last_seen > when))
        {
            latest.key = p.key;
            when = p.last_seen;
        }
    return latest;
}

// A row that does not read back is skipped and the others are still listed. An empty list can also
// mean that the library is unavailable or the query failed.
QVector<SPedalRecord> CSongLibrary::pedals()
{
    QVector<SPedalRecord> list;
    if (!m_bAvailable)
        return list;
    const CStatement prepared =
        statement(QStringLiteral("SELECT pedal_key, model_id, label, last_seen FROM pedals "
                                 "ORDER BY model_id, pedal_key LIMIT ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(SongLibrary::kMaxRows);
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "list the pedals")))
        return list;
    while (query.next())
    {
        SPedalRecord pedal;
        qint64 model = 0;
        bool seen = false;
        // The model is read as 64 bits and bounded to 32 unsigned ones, so identifiers above
        // 0x7FFFFFFF survive the cast below.
        if (!read_text(query.value(0), SongLibrary::kMaxPedalKeyLength, pedal.key) ||
            pedal.key.isEmpty() || !read_int(query.value(1), 0, 0xFFFFFFFFLL, model) ||
            !read_text(query.value(2), SongLibrary::kMaxNameLength, pedal.label))
            continue;
        pedal.last_seen = read_date(query.value(3), seen);
        if (!seen)
            continue;
        pedal.model_id = unsigned(model);
        list.append(pedal);
    }
    return list;
}

// Names a pedal, creating its row if it has none yet.
bool CSongLibrary::set_pedal_label(const SPedalIdentity& pedal, const QString& label)
{
    if (!m_bAvailable)
        return false;
    // Trimmed before it is measured, so surrounding blanks do not count towards the limit. The
    // length is checked before pedal_id, so a refused label creates no pedal row.
    const QString trimmed = label.trimmed();
    if (trimmed.size() > SongLibrary::kMaxNameLength)
        return refuse(
            QCoreApplication::translate("CSongLibrary", "A pedal name has at most %1 characters.")
                .arg(SongLibrary::kMaxNameLength));
    const qint64 id = pedal_id(pedal, true);
    if (id <= 0)
        return false;
    const CStatement prepared =
        statement(QStringLiteral("UPDATE pedals SET label = ? WHERE id = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(bound(trimmed));
    query.addBindValue(id);
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "name a pedal"));
}

qint64 CSongLibrary::journal_begin(const SJournalEntry& entry)
{
    if (!m_bAvailable || (!entry.sha256.isEmpty() && !check_writable_input(entry.sha256)))
        return 0;
    // These bounds match the ones journal_pending reads with. An entry outside them would be
    // stored but skipped on reading, and the unfinished operation would never be reported.
    if (entry.plan.size() > SongLibrary::kMaxPlanBytes ||
        (!entry.target_sha256.isEmpty() && !SongLibrary::is_sha256_hex(entry.target_sha256)) ||
        entry.kind < JOURNAL_MOVE || entry.kind > JOURNAL_COPY ||
        entry.source > SongLibrary::kMaxSlot || entry.target > SongLibrary::kMaxSlot ||
        entry.free_slot < -1 || entry.free_slot > int(SongLibrary::kMaxSlot) || entry.step < 0)
    {
        refuse(QCoreApplication::translate("CSongLibrary",
                                           "The slot operation to record is out of range."));
        return 0;
    }
    const qint64 id = pedal_id({entry.pedal_key, entry.pedal_model}, true);
    if (id <= 0)
        return 0;
    // The limit applies to the encoded length, so it is the slots and their sums together that
    // must fit.
    const QByteArray before = encode_slots(entry.before);
    if (before.size() > SongLibrary::kMaxJournalSlotBytes)
    {
        refuse(QCoreApplication::translate("CSongLibrary",
                                           "The slot operation to record is out of range."));
        return 0;
    }
    const CStatement prepared = statement(QStringLiteral(
        "INSERT INTO journal (pedal_id, kind, source, target, free_slot, sha256, target_sha256, "
        "step, began, plan, before) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery& query = *prepared;
    query.addBindValue(id);
    query.addBindValue(qint64(entry.kind));
    query.addBindValue(qint64(entry.source));
    query.addBindValue(qint64(entry.target));
    // No free slot, -1, is stored as NULL; journal_pending starts from -1 and leaves it so for
    // NULL.
    query.addBindValue(entry.free_slot >= 0 ? QVariant(qint64(entry.free_slot))
                                            : null_of<qint64>());
    // An unknown song is an empty text, not NULL.
    query.addBindValue(entry.sha256.isEmpty() ? QStringLiteral("")
                                              : QString::fromLatin1(entry.sha256));
    // Unlike the first song, a missing target is NULL: pinned_songs filters on that, and
    // journal_pending takes it as no target.
    query.addBindValue(entry.target_sha256.isEmpty()
                           ? null_of<QString>()
                           : QVariant(QString::fromLatin1(entry.target_sha256)));
    query.addBindValue(qint64(entry.step));
    query.addBindValue(now_ms());
    query.addBindValue(entry.plan.isEmpty() ? null_of<QByteArray>() : QVariant(entry.plan));
    query.addBindValue(before.isEmpty() ? null_of<QByteArray>() : QVariant(before));
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "record a slot operation")))
        return 0;
    bool ok = false;
    const qint64 row = query.lastInsertId().toLongLong(&ok);
    return ok && row > 0 ? row : 0;
}

// Overwrites the recorded step; it does not check that steps rise. Exactly one row must be
// affected, so an id that is unknown or already finished returns false even though the statement
// ran.
bool CSongLibrary::journal_step(qint64 id, int step)
{
    if (!m_bAvailable)
        return false;
    if (step < 0)
        return refuse(QCoreApplication::translate("CSongLibrary",
                                                  "The slot operation to record is out of range."));
    const CStatement prepared =
        statement(QStringLiteral("UPDATE journal SET step = ? WHERE id = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(qint64(step));
    query.addBindValue(id);
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "record a slot operation")) &&
           query.numRowsAffected() == 1;
}

// Deleting the row also ends the journal's hold on its songs in pinned_songs; a song that must
// stay cached after that needs a pin of its own. An id with no row still returns true.
bool CSongLibrary::journal_finish(qint64 id)
{
    if (!m_bAvailable)
        return false;
    const CStatement prepared = statement(QStringLiteral("DELETE FROM journal WHERE id = ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(id);
    return exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "finish a slot operation"));
}

// Lists operations in the order they were recorded, by id. A row with any column out of bounds is
// left out whole, never returned in part.
QVector<SJournalEntry> CSongLibrary::journal_pending(const SPedalIdentity& pedal)
{
    QVector<SJournalEntry> list;
    if (!m_bAvailable)
        return list;
    const CStatement prepared = statement(QStringLiteral(
        "SELECT j.id, j.kind, j.source, j.target, j.free_slot, j.sha256, j.target_sha256, "
        "j.step, j.began, j.plan, j.before FROM journal j JOIN pedals p ON p.id = j.pedal_id "
        "WHERE p.pedal_key = ? AND p.model_id = ? ORDER BY j.id LIMIT ?"));
    QSqlQuery& query = *prepared;
    query.addBindValue(pedal.key);
    query.addBindValue(qint64(pedal.model_id));
    query.addBindValue(SongLibrary::kMaxRows);
    if (!exec(query, QT_TRANSLATE_NOOP("CSongLibrary", "read the slot operations")))
        return list;
    while (query.next())
    {
        SJournalEntry entry;
        qint64 id = 0, kind = 0, source = 0, target = 0, freeSlot = -1, step = 0;
        bool began = false;
        const QVariant freeValue = query.value(4);
        const QVariant targetSha = query.value(6);
        // The two songs are tested differently because they are stored differently: empty text
        // stands for an unknown song, NULL for no target.
        if (!read_int(query.value(0), 1, std::numeric_limits<qint64>::max(), id) ||
            !read_int(query.value(1), JOURNAL_MOVE, JOURNAL_COPY, kind) ||
            !read_int(query.value(2), 0, SongLibrary::kMaxSlot, source) ||
            !read_int(query.value(3), 0, SongLibrary::kMaxSlot, target) ||
            (!freeValue.isNull() && !read_int(freeValue, 0, SongLibrary::kMaxSlot, freeSlot)) ||
            (!query.value(5).toString().isEmpty() && !read_sha(query.value(5), entry.sha256)) ||
            (!targetSha.isNull() && !read_sha(targetSha, entry.target_sha256)) ||
            !read_int(query.value(7), 0, std::numeric_limits<int>::max(), step))
            continue;
        entry.began = read_date(query.value(8), began);
        if (!began)
            continue;
        const QVariant plan = query.value(9);
        if (!plan.isNull())
        {
            // SQLite does not hold a column to its declared type, so the value is checked to be a
            // blob before its size is trusted. A NULL plan leaves entry.plan empty.
            if (plan.userType() != QMetaType::QByteArray ||
                plan.toByteArray().size() > SongLibrary::kMaxPlanBytes)
                continue;
            entry.plan = plan.toByteArray();
        }
        const QVariant before = query.value(10);
        if (!before.isNull() && (before.userType() != QMetaType::QByteArray ||
                                 !decode_slots(before.toByteArray(), entry.before)))
            continue;
        entry.id = id;
        // The pedal's key and model are taken from the argument, since the query matched on both.
        entry.pedal_key = pedal.key;
        entry.pedal_model = pedal.model_id;
        entry.kind = EJournalKind(kind);
        entry.source = unsigned(source);
        entry.target = unsigned(target);
        entry.free_slot = int(freeSlot);
        entry.step = int(step);
        list.append(entry);
    }
    return list;
}
