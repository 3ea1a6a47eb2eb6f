// copy, move and swap between two slots of the pedal, and what every command
// that reads or writes slots does first (open_songs): finish the moves and
// swaps a cut broke off, then refuse to write, or warn before reading, while
// two slots share blocks.
#include "cli/CCliCommands.h"

#include "cli/CCliProgress.h"
#include "cli/CTerminalPrompt.h"
#include "library/CSlotNames.h"
#include "library/CSlotOperations.h"
#include "library/CSongLibrary.h"
#include "song/LooperResultText.h"

#include <QCoreApplication>

#include <QJsonObject>

#include <cstdio>

namespace
{
void say(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    // Flushed at each line: a piped stdout is block-buffered, so its lines would otherwise appear
    // after stderr notes that were printed later.
    std::fflush(stdout);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("kestrova-cli", text);
}
} // namespace

// Builds a new object on each call. Callers that read error() or newly_kept() after an operation
// keep the object in a local variable; copy_song needs the result alone and uses a temporary.
CSlotOperations CCliCommands::slot_operations()
{
    return CSlotOperations(names(), m_pedal.store(), m_pedal.usb());
}

// True means the command may go on, because nothing was pending or because it was finished; status
// is then left as it was. False means status already holds the failure and the caller must return
// it.
bool CCliCommands::finish_interrupted(int& status)
{
    // Only a journal entry for this pedal is worth the names' refresh (flash
    // sums over the link) that the operations need.
    CSongLibrary& library = open_library();
    if (!library.is_available() || library.journal_pending(names(false).pedal()).isEmpty())
        return true;
    int finished = 0;
    CSlotOperations ops = slot_operations();
    const ELooperActionResult result = ops.finish_journal(&m_progress, &finished);
    // A song no slot holds any more is said at once; repair offers it back.
    for (const SKeptSong& kept : ops.newly_kept())
        std::fprintf(stderr, "%s\n",
                     (CSlotOperations::kept_text(kept) + " " +
                      tr("kestrova-cli repair offers to write it to an empty slot."))
                         .toLocal8Bit()
                         .constData());
    // Tested after the loop above, so the kept songs are named even when the finish itself fails.
    if (result != ACTION_OK)
    {
        status = failed(tr("The interrupted move or swap could not be finished: %1")
                            .arg(looper_result_text(result)));
        return false;
    }
    // Goes to stderr, which keeps stdout free for the JSON result. One line stands for however
    // many entries were finished, and zero says nothing.
    if (finished > 0)
        std::fprintf(
            stderr, "%s\n",
            tr("Finished the move or swap that was interrupted.").toLocal8Bit().constData());
    return true;
}

// On true status is CLI_OK; on false it is the exit status the caller has to return.
bool CCliCommands::open_songs(ESlotUse use, int& status)
{
    status = CLI_OK;
    if (!open_pedal(true))
    {
        status = finish(CLI_FAILED);
        return false;
    }
    // An operation recorded before a cut is finished before anything else
    // touches the slots.
    if (!finish_interrupted(status))
        return false;
    // Asked after the journal was dealt with, so a pair that finishing it has settled is no longer
    // reported.
    const QString shared = shared_chain_text();
    if (shared.isEmpty())
        return true;
    if (use == SLOTS_WRITE)
    {
        status = failed(shared);
        return false;
    }
    // Reading does no harm, but what is read is not what the user expects.
    std::fprintf(stderr, "%s\n%s\n", shared.toLocal8Bit().constData(),
                 tr("Until then both slots read as that one song, and a back-up holds it twice.")
                     .toLocal8Bit()
                     .constData());
    return true;
}

// Turns the typed slot numbers into zero-based ones, hence the + 1 in the messages. m_slotOp must
// be set before the call, because the test for an empty slot depends on it.
bool CCliCommands::open_slot_pair(const QString& sourceText, const QString& targetText,
                                  unsigned int& source, unsigned int& target, int& status)
{
    if (!open_songs(SLOTS_WRITE, status))
        return false;
    if (!parse_slot(sourceText, source) || !parse_slot(targetText, target))
    {
        status = finish(CLI_USAGE);
        return false;
    }
    if (source == target)
    {
        std::fprintf(stderr, "kestrova-cli: the two slots must differ\n");
        status = finish(CLI_USAGE);
        return false;
    }
    CLooperSongData& store = m_pedal.store();
    // Copy and move need a song in the source; a swap needs one in either slot. With slot 3 empty
    // and slot 5 used, swap 3 5 passes and ends as a move; with both empty it stops with "Slot 3
    // is empty."
    if (!store.is_file_exist(source) && (m_slotOp != SLOT_CMD_SWAP || !store.is_file_exist(target)))
    {
        status = failed(QString("Slot %1 is empty.").arg(source + 1));
        return false;
    }
    return true;
}

QString CCliCommands::shared_chain_text()
{
    // Left by a move or swap cut short: both slots name one song, and
    // recording over either would damage the other.
    const std::vector<SSharedChain> shared = m_pedal.store().find_shared_chains();
    // The zero-based pairs (0, 1) and (4, 6) give "1 and 2, 5 and 7". Without a pair the result is
    // an empty string, which callers use as their test for no shared songs.
    QStringList pairs;
    for (const SSharedChain& s : shared)
        pairs << QString("%1 and %2").arg(s.first + 1).arg(s.second + 1);
    if (pairs.isEmpty())
        return QString();
    return tr("Slots %1 hold the same song after an interrupted move or swap. Choose the "
              "slot that keeps it: kestrova-cli repair --keep SLOT (the other slot is emptied; "
              "the song itself is not touched).")
        .arg(pairs.join(", "));
}

int CCliCommands::slot_failure(ELooperActionResult result)
{
    QString text = looper_result_text(result);
    // The failed operation may have changed slot entries before it stopped, so they are loaded
    // again before the search for shared songs. If that load fails as well, the first failure is
    // told alone.
    if (m_pedal.store().load_song_info() == ACTION_OK)
    {
        const QString shared = shared_chain_text();
        if (!shared.isEmpty())
            text += "\n" + shared;
    }
    return failed(text);
}

bool CCliCommands::may_replace(unsigned int target)
{
    // The || asks the question only when the target holds a song; an empty target is accepted
    // without a word.
    CLooperSongData& store = m_pedal.store();
    return !store.is_file_exist(target) ||
           m_prompt.question("Overwrite warning",
                             QString("'%1' already exist, continue to overwrite the song?")
                                 .arg(store.get_name(target)));
}

int CCliCommands::copy_song(const QString& sourceText, const QString& targetText)
{
    m_slotOp = SLOT_CMD_COPY;
    unsigned int source = 0, target = 0;
    int status = CLI_OK;
    if (!open_slot_pair(sourceText, targetText, source, target, status))
        return status;
    CLooperSongData& store = m_pedal.store();
    // Noted before the copy starts, because a cancelled copy is reported by whether the target
    // held a song at that point.
    const bool hadSong = store.is_file_exist(target);
    if (!may_replace(target))
        return failed(QString());

    m_progress.begin("copy");
    const ELooperActionResult result = slot_operations().copy(source, target, true, &m_progress);
    m_progress.end();
    if (result == LOOPER_CANCELLED)
        return failed("Cancelled: " + slot_outcome(target, hadSong));
    if (result != ACTION_OK)
        return slot_failure(result);
    if (m_options.json)
    {
        QJsonObject o;
        o["source"] = int(source + 1);
        o["target"] = int(target + 1);
        o["bytes"] = double(store.get_file_length(target));
        print_json(o);
    }
    else
        say(QString("Copied the song in slot %1 to slot %2.").arg(source + 1).arg(target + 1));
    return finish(CLI_OK);
}

int CCliCommands::move_song(const QString& sourceText, const QString& targetText)
{
    m_slotOp = SLOT_CMD_MOVE;
    unsigned int source = 0, target = 0;
    int status = CLI_OK;
    if (!open_slot_pair(sourceText, targetText, source, target, status))
        return status;
    if (!may_replace(target))
        return failed(QString());
    return run_plan(source, target);
}

// Asks nothing, unlike copy and move: the two songs change places and neither is replaced.
int CCliCommands::swap_songs(const QString& firstText, const QString& secondText)
{
    m_slotOp = SLOT_CMD_SWAP;
    unsigned int first = 0, second = 0;
    int status = CLI_OK;
    if (!open_slot_pair(firstText, secondText, first, second, status))
        return status;
    return run_plan(first, second);
}

int CCliCommands::run_plan(unsigned int first, unsigned int second)
{
    // The slots are examined before the operation runs; afterwards the store may describe the new
    // layout, and a swap could not be told from a move.
    CLooperSongData& store = m_pedal.store();
    // A swap with one empty slot is a move into it: said as such.
    const bool swapped =
        m_slotOp == SLOT_CMD_SWAP && store.is_file_exist(first) && store.is_file_exist(second);
    SSlotOperation plan;
    plan.source = first;
    plan.target = second;
    // Only the report uses plan; the operation gets the slots as typed. For swap 2 5 with slot 2
    // empty, first is 1 and second is 4, so plan becomes source 4 and target 1 and the text reads
    // "Moved the song in slot 5 to slot 2."
    if (m_slotOp == SLOT_CMD_SWAP && !swapped && !store.is_file_exist(first))
        std::swap(plan.source, plan.target);
    CSlotOperations ops = slot_operations();
    const bool needsCache = swapped && m_slotOp == SLOT_CMD_SWAP;
    if (needsCache)
        m_progress.begin("swap");
    const ELooperActionResult result = m_slotOp == SLOT_CMD_MOVE
                                           ? ops.move(first, second, true)
                                           : ops.swap(first, second, &m_progress);
    if (needsCache)
        m_progress.end();
    if (result == LOOPER_NO_FREE_SLOT && !ops.error().isEmpty())
        return failed(looper_result_text(result) + "\n" + ops.error());
    // These results are told by their text alone, without the reload and the search for shared
    // songs that slot_failure adds.
    if (result == LOOPER_SOURCE_EMPTY || result == LOOPER_TARGET_OCCUPIED ||
        result == ACTION_BAD_INDEX || result == LOOPER_NO_FREE_SLOT)
        return failed(looper_result_text(result));
    if (result != ACTION_OK)
        return slot_failure(result);

    if (m_options.json)
    {
        QJsonObject o;
        o["source"] = int(plan.source + 1);
        o["target"] = int(plan.target + 1);
        // The key names what happened, not the command: a swap with one empty slot reports
        // "moved".
        o[swapped ? "swapped" : "moved"] = true;
        print_json(o);
    }
    else if (swapped)
        say(QString("Swapped the songs in slots %1 and %2.")
                .arg(plan.source + 1)
                .arg(plan.target + 1));
    else
        say(QString("Moved the song in slot %1 to slot %2.")
                .arg(plan.source + 1)
                .arg(plan.target + 1));
    return finish(CLI_OK);
}

// False only when a write failed, with status set. A No or a pedal without an empty slot passes on
// to the next song and still returns true.
bool CCliCommands::restore_kept(CSlotOperations& ops, int& status)
{
    // Songs an interrupted swap left on no slot of this pedal: each may go
    // to an empty slot; a No keeps it in the library.
    for (const SKeptSong& kept : names(false).library().kept_songs())
    {
        if (kept.pedal_key != m_sIdentity.key)
            continue;
        say(CSlotOperations::kept_text(kept));
        // Looked up anew for each song, since the one restored before it may have taken the last
        // empty slot.
        const int slot = ops.free_slot();
        if (slot < 0)
        {
            say(tr("No slot is empty: the song stays in the song library."));
            continue;
        }
        if (!m_prompt.question(tr("Kept song"),
                               tr("Write it to slot %1, which is empty?").arg(slot + 1)))
        {
            say(tr("The song stays in the song library."));
            continue;
        }
        const ELooperActionResult result =
            ops.restore_kept(kept.song.sha256, unsigned(slot), &m_progress);
        if (result != ACTION_OK)
        {
            status = ops.error().isEmpty() ? slot_failure(result) : failed(ops.error());
            return false;
        }
        say(tr("Slot %1 holds the song again.").arg(slot + 1));
        // Refreshed after each write so that the names take in the slot just filled.
        names(true);
    }
    return true;
}

// Does not go through open_songs, which refuses to write while two slots share a song, the very
// state --keep settles. The journal is finished and kept songs are offered first; only pairs that
// remain after that need the user's choice.
int CCliCommands::repair()
{
    if (!open_pedal(true))
        return finish(CLI_FAILED);
    unsigned int kept = 0;
    if (!m_options.keep_slot.isEmpty() && !parse_slot(m_options.keep_slot, kept))
        return finish(CLI_USAGE);
    int status = CLI_OK;
    if (!finish_interrupted(status))
        return status;
    CSlotOperations ops = slot_operations();
    if (!restore_kept(ops, status))
        return status;
    const std::vector<SSharedChain> pairs = ops.shared();
    if (pairs.empty())
    {
        // Asking to keep a slot when nothing is shared is a failure; a plain repair in the same
        // state succeeds.
        if (!m_options.keep_slot.isEmpty())
            return failed(tr("No two slots share a song; nothing to keep."));
        say(tr("Every slot holds a song of its own."));
        return finish(CLI_OK);
    }
    if (m_options.keep_slot.isEmpty())
        return failed(shared_chain_text());
    for (const SSharedChain& pair : pairs)
    {
        // The first pair that names the kept slot is settled and the command ends. With slots 1
        // and 2 shared, --keep 2 gives kept = 1 and other = 0, and reports that slot 2 keeps the
        // song and slot 1 is empty.
        if (pair.first != kept && pair.second != kept)
            continue;
        const unsigned int other = pair.first == kept ? pair.second : pair.first;
        const ELooperActionResult result = ops.keep(kept, other);
        if (result != ACTION_OK)
            return slot_failure(result);
        say(tr("Slot %1 keeps the song; slot %2 is empty.").arg(kept + 1).arg(other + 1));
        return finish(CLI_OK);
    }
    return failed(tr("Slot %1 shares its song with no other slot.\n%2")
                      .arg(kept + 1)
                      .arg(shared_chain_text()));
}
