// copy, move and swap between two slots of the pedal. Kept apart from the
// other commands: they share only the pedal, the prompt and the reporting.
#include "cli/CCliCommands.h"

#include "cli/CCliProgress.h"
#include "cli/CTerminalPrompt.h"
#include "song/LooperResultText.h"

#include <QJsonObject>

#include <cstdio>

namespace
{
void say(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}
} // namespace

bool CCliCommands::open_slot_pair(const QString& sourceText, const QString& targetText,
                                  unsigned int& source, unsigned int& target, int& status)
{
    status = CLI_OK;
    if (!open_pedal(true))
    {
        status = finish(CLI_FAILED);
        return false;
    }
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
    QStringList pairs;
    for (const SSharedChain& s : shared)
        pairs << QString("%1 and %2").arg(s.first + 1).arg(s.second + 1);
    if (pairs.isEmpty())
        return QString();
    return QString("Slots %1 hold the same song after an interrupted move or swap. Delete the "
                   "slot that should not keep it (kestrova-cli delete SLOT); that removes only "
                   "the slot's entry, not the song.")
        .arg(pairs.join(", "));
}

int CCliCommands::slot_failure(ELooperActionResult result)
{
    QString text = looper_result_text(result);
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
    const bool hadSong = store.is_file_exist(target);
    if (!may_replace(target))
        return failed(QString());

    m_progress.begin("copy");
    const ELooperActionResult result =
        store.copy_slot(source, target, true, nullptr, 0, &m_progress);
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
    const QString shared = shared_chain_text();
    if (!shared.isEmpty())
        return failed(shared);
    if (!may_replace(target))
        return failed(QString());
    return run_plan(source, target);
}

int CCliCommands::swap_songs(const QString& firstText, const QString& secondText)
{
    m_slotOp = SLOT_CMD_SWAP;
    unsigned int first = 0, second = 0;
    int status = CLI_OK;
    if (!open_slot_pair(firstText, secondText, first, second, status))
        return status;
    const QString shared = shared_chain_text();
    if (!shared.isEmpty())
        return failed(shared);
    return run_plan(first, second);
}

int CCliCommands::run_plan(unsigned int first, unsigned int second)
{
    CLooperSongData& store = m_pedal.store();
    SSlotOperation plan;
    const ELooperActionResult planned = m_slotOp == SLOT_CMD_MOVE
                                            ? store.plan_move(first, second, true, plan)
                                            : store.plan_swap(first, second, plan);
    if (planned != ACTION_OK)
        return failed(looper_result_text(planned));
    const ELooperActionResult result = store.run_slot_operation(plan);
    if (result != ACTION_OK)
        return slot_failure(result);

    const bool swapped = plan.kind == SLOT_SWAP;
    if (m_options.json)
    {
        QJsonObject o;
        o["source"] = int(plan.source + 1);
        o["target"] = int(plan.target + 1);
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
