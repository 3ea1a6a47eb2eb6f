#include "song/CLooperSongData.h"

#include "device/CUSBConnect.h"
#include "song/CLooperSongFile.h"
#include "song/CLooperSongOld.h"
#include "song/SongDebug.h"
#include "util/TUVO.h"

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

void CLooperSongData::release_song_buffer()
{
    for (CLooperSongBase* song : m_vecSongs)
        delete song;
    m_vecSongs.clear();
    m_bLoadComplete = false;
}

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
        m_vecSongs[i]->set_nand_block(m_sConfig.info_block_start + i, m_sConfig, m_pUsbConnect);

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
    const unsigned long long padded = (length + frame - 1) / frame * frame;
    if (padded > 0xFFFFFFFFull)
        return ACTION_FILE_TOO_LARGE;

    std::vector<unsigned short> blocks;
    const ELooperActionResult space = apply_space(static_cast<unsigned int>(padded), blocks);
    if (space != ACTION_OK)
        return space;

    CLooperSongBase* song = m_vecSongs[index];
    std::bitset<3000> previous;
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
    if (hadSong)
        m_bsBlockStatus &= ~previous;
    for (unsigned short block : blocks)
        m_bsBlockStatus.set(block);
    return ACTION_OK;
}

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

ELooperActionResult CLooperSongData::apply_space(unsigned int size,
                                                 std::vector<unsigned short>& blocks)
{
    const unsigned long long perBlock =
        static_cast<unsigned long long>(m_sConfig.pages_per_block) * m_sConfig.page_data_size;
    blocks.clear();
    if (perBlock == 0 || m_sConfig.info_block_start == 0)
        return ACTION_SPACE_NOT_ENOUGH;
    const unsigned long long needed = (size + perBlock - 1) / perBlock;
    if (needed > m_sConfig.max_song_blocks)
        return ACTION_FILE_TOO_LARGE;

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
    return QString::asprintf("Song %.3d -- (%.2f  MB)", index + 1,
                             get_file_length(index) / 1048576.0);
}

void CLooperSongData::get_file_block_status_table(unsigned int index, std::bitset<3000>& table)
{
    if (index < m_vecSongs.size())
        m_vecSongs[index]->get_block_status_table(table);
}
