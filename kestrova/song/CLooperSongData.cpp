/*
 * Keeps the list of song slots and a table of the data blocks they use, and bases writes, copies,
 * moves and swaps on the two. A load creates the slot objects, gives each its information block
 * and lets it mark its blocks; write_file then takes unmarked blocks from apply_space and updates
 * the table. Move and swap leave the audio in place: a plan records what both slots held,
 * next_step compares that with what they hold now, and run_slot_operation runs the steps still
 * due. A full load sets m_bLoadComplete, a failed flash change clears it, and writes and plans are
 * refused without it.
 */
#include "song/CLooperSongData.h"

#include "device/CUSBConnect.h"
#include "song/CLooperSongFile.h"
#include "song/CLooperSongOld.h"
#include "song/SongDebug.h"
#include "util/TUVO.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

CLooperSongData::CLooperSongData(CUSBConnect* connection)
    : m_pUsbConnect(connection), m_sConfig(), m_bLoadComplete(false), m_iFailedSlot(-1),
      m_fnRandom(&TUVO::get_random_dword)
{
}

CLooperSongData::~CLooperSongData()
{
    release_song_buffer();
}

// Pointers handed out by get_song dangle after this call, and a load of a supported model passes
// through here. Clearing m_bLoadComplete keeps writes refused until the list is filled again.
void CLooperSongData::release_song_buffer()
{
    for (CLooperSongBase* song : m_vecSongs)
        delete song;
    m_vecSongs.clear();
    m_bLoadComplete = false;
}

// A format other than the two handled here leaves the list empty, so every slot index is then out
// of range.
void CLooperSongData::alloc_song_buffer(ELooperSongFormat format, unsigned int count)
{
    release_song_buffer();
    if (format != SONG_FORMAT_FILE && format != SONG_FORMAT_OLD)
        return;
    m_vecSongs.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        if (format == SONG_FORMAT_FILE)
            m_vecSongs.push_back(new CLooperSongFile);
        else
            m_vecSongs.push_back(new CLooperSongOld);
        m_vecSongs.back()->set_cancel_flag(m_pCancel);
    }
}

void CLooperSongData::set_cancel_flag(const std::atomic<bool>* flag)
{
    // The flag is kept as well as passed on, because a load replaces the song objects and
    // alloc_song_buffer hands it to the new ones.
    m_pCancel = flag;
    for (CLooperSongBase* song : m_vecSongs)
        song->set_cancel_flag(flag);
}

bool CLooperSongData::is_port_closed() const
{
    return m_pUsbConnect == nullptr || m_pUsbConnect->get_transfer_mode() == TRANSFER_MODE_CLOSED;
}

void CLooperSongData::set_random_source(std::function<unsigned int()> source)
{
    // An empty function is replaced by the default, since calling an empty std::function in
    // apply_space would throw.
    m_fnRandom =
        source ? std::move(source) : std::function<unsigned int()>(&TUVO::get_random_dword);
}

CLooperSongBase* CLooperSongData::get_song(unsigned int index) const
{
    return index < m_vecSongs.size() ? m_vecSongs[index] : nullptr;
}

ELooperActionResult CLooperSongData::load_song_info()
{
    m_bLoadComplete = false;
    m_iFailedSlot = -1;
    if (is_port_closed())
        return ACTION_DEVICE_NOT_OPEN;
    // The table is rebuilt from nothing as the slots load. When one slot fails, the blocks of the
    // slots after it are absent, which is why m_bLoadComplete must stay false then.
    m_bsBlockStatus.reset();

    const SModelInfo* model = get_model_info(m_pUsbConnect->m_sDeviceInfo.model_id);
    if (model == nullptr || model->nand_config == nullptr)
    {
        release_song_buffer();
        return ACTION_DEVICE_NOT_SUPPORT;
    }
    alloc_song_buffer(model->song_format, model->song_count);
    m_sConfig = *model->nand_config;

    // Every slot learns its information block before any is read, so a slot
    // after a failing one can still be deleted without erasing block 0.
    for (unsigned int i = 0; i < m_vecSongs.size(); ++i)
    {
        // Information blocks follow one another in slot order: with info_block_start 2000, slot 0
        // gets block 2000 and slot 5 gets block 2005.
        m_vecSongs[i]->set_nand_block(m_sConfig.info_block_start + i, m_sConfig, m_pUsbConnect);
        m_vecSongs[i]->set_page_hint(i < m_vecPageHints.size() ? m_vecPageHints[i]
                                                               : CLooperSongBase::NO_HINT);
    }

    for (unsigned int i = 0; i < m_vecSongs.size(); ++i)
    {
        const ELooperActionResult result = m_vecSongs[i]->load_song_info(m_bsBlockStatus);
        if (result != ACTION_OK)
        {
            m_iFailedSlot = static_cast<int>(i);
            return result;
        }
    }
    m_bLoadComplete = true;
    return ACTION_OK;
}

// Does not ask for a complete load, so songs in slots read before a failing one can still be
// fetched.
ELooperActionResult CLooperSongData::read_file(unsigned int index, unsigned char* buffer,
                                               unsigned int size, QObject* receiver)
{
    if (is_port_closed())
        return ACTION_DEVICE_NOT_OPEN;
    if (index >= m_vecSongs.size())
        return ACTION_BAD_INDEX;
    return m_vecSongs[index]->read_file(buffer, size, receiver);
}

ELooperActionResult CLooperSongData::write_file(unsigned int index, unsigned char* data,
                                                unsigned int length, QObject* receiver)
{
    if (is_port_closed())
        return ACTION_DEVICE_NOT_OPEN;
    if (index >= m_vecSongs.size())
        return ACTION_BAD_INDEX;
    if (!m_bLoadComplete)
        return LOOPER_WRITE_REFUSED;

    // An empty song has no sound form in either layout: the current one
    // would record no frames beside a chain, the old one cannot record fewer
    // than one frame. It is refused before any flash traffic; the slot keeps
    // what it holds.
    if (length == 0)
        return ACTION_WRITE_FAILED;

    // The layouts pad the last page themselves; only the block count needs
    // the padded size.
    const unsigned long long frame = m_sConfig.frame_size;
    // Rounds up to whole frames, in 64 bits so that a length near 4 GB cannot wrap. With a frame
    // size of 4, a length of 10 gives 13 / 4 * 4 = 12.
    const unsigned long long padded = (length + frame - 1) / frame * frame;
    if (padded > 0xFFFFFFFFull)
        return ACTION_FILE_TOO_LARGE;

    std::vector<unsigned short> blocks;
    // The blocks of the song being replaced are still marked here, so a replacement needs free
    // room beside the old song. In return the old audio stays untouched while the new audio is
    // written.
    const ELooperActionResult space = apply_space(static_cast<unsigned int>(padded), blocks);
    if (space != ACTION_OK)
        return space;

    CLooperSongBase* song = m_vecSongs[index];
    std::bitset<3000> previous;
    // Must be taken before the write, because a successful write replaces the chain the slot
    // remembers and the old blocks could no longer be told.
    song->get_block_status_table(previous);
    const bool hadSong = song->is_file_exist();

    const ELooperActionResult result = song->write_file(blocks, data, length, receiver);
    if (result != ACTION_OK)
    {
        // The flash may hold either directory now; only a load can tell.
        m_bLoadComplete = false;
        return result;
    }
    // Keep the table true to the flash so a second write before the next
    // load cannot pick the blocks just written.
    for (unsigned short block : blocks)
        m_bsBlockStatus.set(block);
    // Runs after the slot has taken on its new chain, so the new blocks count as named and only
    // old blocks that no slot names are freed.
    if (hadSong)
        forget_unnamed(previous);
    return ACTION_OK;
}

// Works without a complete load, so a slot whose directory stops the load can be erased and the
// load run again.
ELooperActionResult CLooperSongData::delete_file(unsigned int index)
{
    if (index >= m_vecSongs.size())
        return ACTION_BAD_INDEX;
    const ELooperActionResult result = m_vecSongs[index]->delete_file();
    if (result == ACTION_OK)
    {
        // The block is erased: the next directory goes to its start. The
        // song's blocks stay marked until the next load; that only costs room.
        m_vecSongs[index]->reset();
    }
    else
    {
        // An erase whose answer was lost, or that reported failure, may have
        // taken effect: a directory written after the cached page would then
        // follow an erased page 0 and the slot would read empty. Only a load
        // can tell, so writes wait for one.
        m_bLoadComplete = false;
    }
    return result;
}

// Chooses blocks but does not mark them; write_file marks them once the song is written. The order
// of the result is the order in which the song fills them.
ELooperActionResult CLooperSongData::apply_space(unsigned int size,
                                                 std::vector<unsigned short>& blocks)
{
    const unsigned long long perBlock =
        static_cast<unsigned long long>(m_sConfig.pages_per_block) * m_sConfig.page_data_size;
    blocks.clear();
    if (perBlock == 0 || m_sConfig.info_block_start == 0)
        return ACTION_SPACE_NOT_ENOUGH;
    // Rounds up to whole blocks. With 64 pages of 2048 data bytes a block holds 131072 bytes, so a
    // size of 131073 needs 2 blocks.
    const unsigned long long needed = (size + perBlock - 1) / perBlock;
    if (needed > m_sConfig.max_song_blocks)
        return ACTION_FILE_TOO_LARGE;

    // Blocks from info_block_start on hold directories, so the choice stops below them, or at the
    // end of the status table if that comes first. The check above has ruled out zero, which the
    // modulo needs.
    const unsigned int dataBlocks = std::min(m_sConfig.info_block_start, SONG_BLOCK_LIMIT);
    const unsigned int start = m_fnRandom() % dataBlocks;
    QStringList found;
    auto scan = [&](unsigned int from, unsigned int to)
    {
        for (unsigned int b = from; b < to && blocks.size() < needed; ++b)
        {
            if (!m_bsBlockStatus.test(b))
            {
                blocks.push_back(static_cast<unsigned short>(b));
                found << QString::number(b) + ",";
            }
        }
    };
    // The two scans together visit each data block once, wrapping at the end. With 10 free data
    // blocks, start 7 and 4 needed, the result is 7, 8, 9, 0. When room runs out, blocks holds a
    // partial list, so callers must go by the result code.
    scan(start, dataBlocks);
    scan(0, start);
    qCDebug(lcSong).noquote() << "Searched blocks:" + found.join(QString());
    return blocks.size() < needed ? ACTION_SPACE_NOT_ENOUGH : ACTION_OK;
}

bool CLooperSongData::is_file_exist(unsigned int index)
{
    return index < m_vecSongs.size() && m_vecSongs[index]->is_file_exist();
}

unsigned int CLooperSongData::get_file_length(unsigned int index)
{
    return index < m_vecSongs.size() ? m_vecSongs[index]->get_file_length() : 0;
}

QString CLooperSongData::get_name(unsigned int index)
{
    // The index counts from 0 and the shown number from 1, padded to three digits: index 0 with
    // 1572864 bytes is shown as number 001 with 1.50 MB.
    return QCoreApplication::translate("CLooperSongData", "Song %1 -- (%2  MB)")
        .arg(index + 1, 3, 10, QLatin1Char('0'))
        .arg(get_file_length(index) / 1048576.0, 0, 'f', 2);
}

void CLooperSongData::get_file_block_status_table(unsigned int index, std::bitset<3000>& table)
{
    if (index < m_vecSongs.size())
        m_vecSongs[index]->get_block_status_table(table);
}

void CLooperSongData::forget_unnamed(const std::bitset<3000>& dropped)
{
    // Another slot may still name a block of the dropped chain (an
    // interrupted move); such blocks stay taken.
    std::bitset<3000> named;
    for (CLooperSongBase* song : m_vecSongs)
    {
        if (!song->is_file_exist())
            continue;
        std::bitset<3000> table;
        song->get_block_status_table(table);
        named |= table;
    }
    // Clears the bits that are in dropped and not in named. With dropped holding 5 and 6 and
    // another slot naming 6, only 5 becomes free.
    m_bsBlockStatus &= ~(dropped & ~named);
}

SSlotSong CLooperSongData::get_slot_song(unsigned int index) const
{
    SSlotSong song;
    if (index >= m_vecSongs.size() || !m_vecSongs[index]->is_file_exist())
        return song;
    song.length = m_vecSongs[index]->get_file_length();
    song.chain = m_vecSongs[index]->used_chain();
    return song;
}

std::vector<SSharedChain> CLooperSongData::find_shared_chains()
{
    // Tables of empty slots stay all zero and so match nothing. Each pair is listed once with the
    // lower slot first; a block named by slots 0, 1 and 2 gives (0,1), (0,2) and (1,2).
    std::vector<std::bitset<3000>> tables(m_vecSongs.size());
    for (size_t i = 0; i < m_vecSongs.size(); ++i)
    {
        if (m_vecSongs[i]->is_file_exist())
            m_vecSongs[i]->get_block_status_table(tables[i]);
    }
    std::vector<SSharedChain> shared;
    for (size_t i = 0; i < tables.size(); ++i)
    {
        for (size_t k = i + 1; k < tables.size(); ++k)
        {
            if ((tables[i] & tables[k]).any())
                shared.push_back({static_cast<unsigned int>(i), static_cast<unsigned int>(k)});
        }
    }
    return shared;
}

ELooperActionResult CLooperSongData::check_pair(unsigned int a, unsigned int b) const
{
    if (is_port_closed())
        return ACTION_DEVICE_NOT_OPEN;
    // Equal slots are refused because a move onto itself would write the directory and then erase
    // the very block it was written to.
    if (a >= m_vecSongs.size() || b >= m_vecSongs.size() || a == b)
        return ACTION_BAD_INDEX;
    if (!m_bLoadComplete)
        return LOOPER_WRITE_REFUSED;
    return ACTION_OK;
}

ELooperActionResult CLooperSongData::copy_slot(unsigned int source, unsigned int target,
                                               bool overwrite, const unsigned char* cached,
                                               unsigned int cachedLength, QObject* receiver)
{
    const ELooperActionResult checked = check_pair(source, target);
    if (checked != ACTION_OK)
        return checked;
    if (!m_vecSongs[source]->is_file_exist())
        return LOOPER_SOURCE_EMPTY;
    if (m_vecSongs[target]->is_file_exist() && !overwrite)
        return LOOPER_TARGET_OCCUPIED;

    // A shared chain would be reused by the pedal when it records over
    // either slot, so the copy gets blocks of its own.
    const unsigned int length = m_vecSongs[source]->get_file_length();
    std::vector<unsigned char> bytes;
    // Only the length is compared, so the caller has to make sure that the cached bytes belong to
    // the song the source holds now.
    if (cached != nullptr && cachedLength == length)
        bytes.assign(cached, cached + length);
    else
    {
        bytes.resize(length);
        const ELooperActionResult read =
            m_vecSongs[source]->read_file(bytes.data(), length, receiver);
        if (read != ACTION_OK)
            return read;
    }
    return write_file(target, bytes.data(), length, receiver);
}

ELooperActionResult CLooperSongData::plan_move(unsigned int source, unsigned int target,
                                               bool overwrite, SSlotOperation& op)
{
    const ELooperActionResult checked = check_pair(source, target);
    if (checked != ACTION_OK)
        return checked;
    if (!m_vecSongs[source]->is_file_exist())
        return LOOPER_SOURCE_EMPTY;
    if (m_vecSongs[target]->is_file_exist() && !overwrite)
        return LOOPER_TARGET_OCCUPIED;
    if (!find_shared_chains().empty())
        return LOOPER_SHARED_CHAINS;
    op = SSlotOperation();
    op.kind = SLOT_MOVE;
    op.source = source;
    op.target = target;
    // Both songs are recorded before anything changes. These snapshots are all that next_step has
    // to find its place later, even after a reload.
    op.source_song = get_slot_song(source);
    op.target_song = get_slot_song(target);
    return ACTION_OK;
}

ELooperActionResult CLooperSongData::plan_swap(unsigned int a, unsigned int b, SSlotOperation& op)
{
    const ELooperActionResult checked = check_pair(a, b);
    if (checked != ACTION_OK)
        return checked;
    const bool hasA = m_vecSongs[a]->is_file_exist();
    const bool hasB = m_vecSongs[b]->is_file_exist();
    if (!hasA && !hasB)
        return LOOPER_SOURCE_EMPTY;
    // With one side empty the occupied slot becomes the source, so op.source may be b. Overwrite
    // can be false because the target is known to be empty.
    if (!hasA || !hasB)
        return hasA ? plan_move(a, b, false, op) : plan_move(b, a, false, op);
    if (!find_shared_chains().empty())
        return LOOPER_SHARED_CHAINS;

    unsigned int spare = SSlotOperation::NO_SLOT;
    for (unsigned int i = 0; i < m_vecSongs.size() && spare == SSlotOperation::NO_SLOT; ++i)
    {
        if (i != a && i != b && !m_vecSongs[i]->is_file_exist())
            spare = i;
    }
    if (spare == SSlotOperation::NO_SLOT)
        return LOOPER_NO_FREE_SLOT;
    op = SSlotOperation();
    op.kind = SLOT_SWAP;
    op.source = a;
    op.target = b;
    op.free_slot = spare;
    op.source_song = get_slot_song(a);
    op.target_song = get_slot_song(b);
    return ACTION_OK;
}

// Finds the place in the operation from the slots' contents alone, with no stored step counter.
// That lets the same code drive a fresh run and one resumed after a reload.
int CLooperSongData::next_step(const SSlotOperation& op) const
{
    const SSlotSong& a = op.source_song;
    const SSlotSong& b = op.target_song;
    const SSlotSong nowA = get_slot_song(op.source);
    const SSlotSong nowB = get_slot_song(op.target);
    if (op.kind == SLOT_MOVE)
    {
        // An empty target is where a cut inside the restart of its full
        // information block leaves it: the move starts over.
        if (nowA == a && (nowB == b || nowB.empty()))
            return 0;
        // Both slots name the source's song: the target's directory is written and only the erase
        // of the source is left.
        if (nowA == a && nowB == a)
            return 1;
        if (nowA.empty() && nowB == a)
            return 2;
        return -1;
    }

    const SSlotSong nowF = get_slot_song(op.free_slot);
    // The spare slot is empty both before the first step and after the last, so the other two
    // slots decide which it is.
    if (nowF.empty())
    {
        if (nowA == a && nowB == b)
            return 0;
        if (nowA == b && nowB == a)
            return 4;
        return -1;
    }
    if (nowF != a)
        return -1;
    // An empty A is accepted because a cut while its full information block restarts can leave it
    // so. The spare slot still names A's old song, so writing A's directory again loses nothing.
    if ((nowA == a || nowA.empty()) && nowB == b)
        return 1;
    // The same holds for B here: its old song is already named by A, so an empty B can simply be
    // written again.
    if (nowA == b && (nowB == b || nowB.empty()))
        return 2;
    if (nowA == b && nowB == a)
        return 3;
    return -1;
}

ESlotOperationState CLooperSongData::slot_operation_state(const SSlotOperation& op)
{
    const int step = next_step(op);
    if (step < 0)
        return SLOT_OP_STALE;
    if (step == 0)
        return SLOT_OP_NOT_BEGUN;
    return step >= step_count(op) ? SLOT_OP_DONE : SLOT_OP_INTERRUPTED;
}

// On success the slot object itself takes on the new chain and length, which is how next_step sees
// the progress without a reload.
ELooperActionResult CLooperSongData::point_slot(unsigned int index, const SSlotSong& song)
{
    const ELooperActionResult result = m_vecSongs[index]->write_directory(song.chain, song.length);
    // A directory written but not confirmed, or a full information block
    // whose restart was cut, is known only after a reload.
    if (result != ACTION_OK)
        m_bLoadComplete = false;
    return result;
}

ELooperActionResult CLooperSongData::clear_slot(unsigned int index)
{
    const ELooperActionResult result = delete_file(index);
    if (result != ACTION_OK)
        m_bLoadComplete = false;
    return result;
}

ELooperActionResult CLooperSongData::run_step(const SSlotOperation& op, int step)
{
    if (op.kind == SLOT_MOVE)
        return step == 0 ? point_slot(op.target, op.source_song) : clear_slot(op.source);
    // The order keeps both songs named throughout: the spare slot takes A's song before A is
    // overwritten, and A takes B's song before B is overwritten. The spare slot is erased only
    // once B names A's song.
    switch (step)
    {
    case 0:
        return point_slot(op.free_slot, op.source_song);
    case 1:
        return point_slot(op.source, op.target_song);
    case 2:
        return point_slot(op.target, op.source_song);
    default:
        return clear_slot(op.free_slot);
    }
}

ELooperActionResult CLooperSongData::run_slot_operation(const SSlotOperation& op)
{
    // The plan may come from a file: every slot it names is checked.
    const ELooperActionResult checked = check_pair(op.source, op.target);
    if (checked != ACTION_OK)
        return checked;
    // Both songs must be non-empty for a swap, because next_step reads an empty spare slot as the
    // start or the end of the operation.
    if (op.kind == SLOT_SWAP &&
        (op.free_slot >= m_vecSongs.size() || op.free_slot == op.source ||
         op.free_slot == op.target || op.source_song.empty() || op.target_song.empty()))
        return ACTION_BAD_INDEX;
    if (op.kind != SLOT_MOVE && op.kind != SLOT_SWAP)
        return ACTION_BAD_INDEX;
    if (op.source_song.empty())
        return LOOPER_SOURCE_EMPTY;

    const int steps = step_count(op);
    // Allows one round more than there are steps, since the last round only recognises the end. A
    // fresh move runs step 0 in round 0 and step 1 in round 1, and returns from round 2. The bound
    // also ends the loop if the slots stop advancing.
    for (int round = 0; round <= steps; ++round)
    {
        const int step = next_step(op);
        if (step < 0)
            return LOOPER_OPERATION_STALE;
        if (step >= steps)
        {
            // The target's previous song is gone with a move; its blocks
            // are free unless a slot still names them.
            std::bitset<3000> dropped;
            if (op.kind == SLOT_MOVE)
            {
                for (unsigned short block : op.target_song.chain)
                {
                    // A chain from a kept plan may name any 16-bit number, and bitset::set throws
                    // for a position beyond the table.
                    if (block < SONG_BLOCK_LIMIT)
                        dropped.set(block);
                }
            }
            // After a swap dropped is empty and nothing is freed, because both songs live on in
            // their own blocks.
            forget_unnamed(dropped);
            return ACTION_OK;
        }
        const ELooperActionResult result = run_step(op, step);
        if (result != ACTION_OK)
            return result;
    }
    return LOOPER_OPERATION_STALE;
}
