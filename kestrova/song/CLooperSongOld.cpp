/*
 * Keeps one song slot whose directory is a fixed-size record that moves two pages up the
 * information block with each save until the block is full and starts again. load_song_info finds
 * the newest record and copies it into m_sRecord; existence, length and block chain are worked out
 * from those bytes, so a zeroed record means an empty slot. write_file stores the audio first and
 * then calls write_directory, which writes the new record and updates m_sRecord and m_iCurrentPage
 * on success. Load before writing, because the next page follows from m_iCurrentPage.
 */
#include "song/CLooperSongOld.h"

#include "device/CUSBConnect.h"
#include "song/SongDebug.h"
#include "util/CLogFile.h"
#include "util/TUVO.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace
{
const unsigned char s_szMarker[7] = {'l', 'o', 'o', 'p', 'e', 'r', 0};
// The chain starts at byte 16 and has room for 1300 two-byte entries; 16 + 2 * 1300 = 2616, so the
// second marker sits right behind the last entry.
constexpr unsigned int TAIL_MARKER_OFFSET = 2616;
constexpr unsigned int CHAIN_OFFSET = 16;
} // namespace

CLooperSongOld::CLooperSongOld() : m_sRecord(), m_iCurrentPage(-2)
{
    reset();
}

void CLooperSongOld::reset()
{
    // Two below page 0, so that the first write, which adds 2, lands on page 0.
    m_iCurrentPage = -2;
    std::memset(m_sRecord.bytes, 0, RECORD_SIZE);
}

unsigned long long CLooperSongOld::record_length() const
{
    const unsigned char* r = m_sRecord.bytes;
    if (std::memcmp(r, s_szMarker, sizeof(s_szMarker)) != 0 || r[8] == 0)
        return 0;
    // Bytes 12 to 15 name the last frame and are no count, hence frame + 1 below: block 0, page 0,
    // frame 0 means a song of one frame. The 64-bit type keeps a nonsense block number from
    // wrapping before load_song_info has compared it with the limit.
    const unsigned long long block = r[12] | (r[13] << 8);
    const unsigned long long page = r[14];
    const unsigned long long frame = r[15];
    return (block * m_sConfig.pages_per_block + page) * m_sConfig.page_data_size +
           (frame + 1) * m_sConfig.frame_size;
}

unsigned int CLooperSongOld::get_file_length()
{
    const unsigned long long length = record_length();
    // Capped instead of cut to 32 bits, since a cut value could pass for a plausible length.
    return length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(length);
}

bool CLooperSongOld::is_file_exist()
{
    return get_file_length() != 0;
}

unsigned short CLooperSongOld::chain_entry(unsigned int index) const
{
    // Entries are stored low byte first. The index is not checked here; index 1300 would already
    // read the tail marker as a block number.
    const unsigned char* p = m_sRecord.bytes + CHAIN_OFFSET + 2 * index;
    return static_cast<unsigned short>(p[0] | (p[1] << 8));
}

ELooperActionResult CLooperSongOld::load_song_info(std::bitset<3000>& used)
{
    reset();
    if (!can_read() || m_uInfoBlock == NO_INFO_BLOCK)
        return ACTION_READ_FAILED;

    const unsigned int page = find_info_saved_page(0, m_sConfig.pages_per_block - 2);
    if (page == FIND_FAILED)
        return ACTION_READ_FAILED;
    if (!read_info(page, 0, m_sRecord.bytes, RECORD_SIZE))
    {
        reset();
        return ACTION_READ_FAILED;
    }
    m_iCurrentPage = static_cast<int>(page);

    // A record may claim a position far past what a slot can hold; its chain
    // would then be walked past its end.
    const unsigned long long limit =
        static_cast<unsigned long long>(m_sConfig.max_song_blocks) * bytes_per_block();
    if (record_length() > limit)
    {
        // Clears the bytes but keeps m_iCurrentPage: the slot now reads as empty, while the next
        // write still goes to the page after this record.
        std::memset(m_sRecord.bytes, 0, RECORD_SIZE);
        return ACTION_CHECKSUM_ERROR;
    }

    const unsigned int count = get_block_used();
    for (unsigned int i = 0; i < count; ++i)
    {
        // The whole chain is checked before a block is marked, because std::bitset::set throws for
        // a position of 3000 or more.
        if (chain_entry(i) >= SONG_BLOCK_LIMIT)
        {
            TUVO::AfxMessageBox(QCoreApplication::translate("CLooperSongFile",
                                                            "Error:Block chain %1 greater than %2")
                                    .arg(i)
                                    .arg(SONG_BLOCK_LIMIT));
            // Keep what the chain can name reserved; the pedal may still play it.
            for (unsigned int k = 0; k < count; ++k)
            {
                if (chain_entry(k) < SONG_BLOCK_LIMIT)
                    used.set(chain_entry(k));
            }
            std::memset(m_sRecord.bytes, 0, RECORD_SIZE);
            // The load counts as good although the record was dropped: the slot shows as empty and
            // its nameable blocks stay marked in used.
            return ACTION_OK;
        }
    }
    for (unsigned int i = 0; i < count; ++i)
        used.set(chain_entry(i));
    return ACTION_OK;
}

unsigned int CLooperSongOld::find_info_saved_page(unsigned int /*first*/, unsigned int last)
{
    if (static_cast<int>(last) <= 0)
        return last;
    // Records are written upwards, so the first hit from the top is the newest one. With 64 pages
    // in a block the search starts at 62 and tries 60, 58 and so on down to 2.
    for (int page = static_cast<int>(last); page >= 2; page -= 2)
    {
        unsigned char marker[2];
        if (!read_info(static_cast<unsigned int>(page), 0, marker, 2))
        {
            CLogFile::get_instance()->log("CUSBConnect::flash_read failed");
            return FIND_FAILED;
        }
        if (marker[0] == 'l' && marker[1] == 'o')
        {
            qCDebug(lcSong, "%d used", page);
            return static_cast<unsigned int>(page);
        }
        qCDebug(lcSong, "%d not used", page);
    }
    // Page 0 is the answer without having been read. Whether it really holds a record shows later,
    // when record_length looks for the full marker.
    return 0;
}

ELooperActionResult CLooperSongOld::read_file(unsigned char* buffer, unsigned int size,
                                              QObject* receiver)
{
    const unsigned int length = get_file_length();
    if (size < length || (buffer == nullptr && length != 0))
        return ACTION_SPACE_NOT_ENOUGH;
    if (length == 0)
        return ACTION_OK;
    const unsigned int count = get_block_used();
    // A longer chain would run into the tail marker, so the song is refused before an entry is
    // read.
    if (count > CHAIN_ENTRIES)
        return ACTION_READ_FAILED;
    std::vector<unsigned short> chain(count);
    for (unsigned int i = 0; i < count; ++i)
        chain[i] = chain_entry(i);
    return read_chain(chain.data(), count, length, buffer, receiver);
}

void CLooperSongOld::length_convert(unsigned int length, t_time& position) const
{
    const unsigned int frame = m_sConfig.frame_size;
    // Rounds up, so a last frame that is partly filled still counts: 1 byte gives 1 frame.
    const unsigned int frames = frame == 0 ? 0 : (length + frame - 1) / frame;
    const unsigned int last = frames == 0 ? 0 : frames - 1;
    const unsigned int perPage = frame == 0 ? 1 : m_sConfig.page_data_size / frame;
    const unsigned int perBlock = perPage * m_sConfig.pages_per_block;
    // Also covers a frame larger than a page, where perPage is 0, so the divisions below never
    // divide by zero.
    if (perBlock == 0)
    {
        position = t_time{0, 0, 0};
        return;
    }
    // With 4 frames to a page and 64 pages to a block, perBlock is 256. A song of 1000 frames ends
    // at frame 999: block 3, r = 231, page 57, frame 3. record_length turns that back into 1000
    // frames.
    const unsigned int r = last % perBlock;
    position.block = static_cast<unsigned short>(last / perBlock);
    position.page = static_cast<unsigned char>(r / perPage);
    position.frame = static_cast<unsigned char>(r % perPage);
}

void CLooperSongOld::build_record(const std::vector<unsigned short>& blocks, unsigned int length,
                                  SOldLoopSongData& record) const
{
    unsigned char* r = record.bytes;
    // 0xFF is what erased flash holds, so bytes 7 and 9 and the unused chain entries look
    // unwritten; a spare entry reads as 0xFFFF.
    std::memset(r, 0xFF, RECORD_SIZE);
    std::memcpy(r, s_szMarker, sizeof(s_szMarker));
    std::memcpy(r + TAIL_MARKER_OFFSET, s_szMarker, sizeof(s_szMarker));
    r[8] = 1;
    r[10] = 0;
    r[11] = 0;
    t_time position;
    length_convert(length, position);
    r[12] = static_cast<unsigned char>(position.block);
    r[13] = static_cast<unsigned char>(position.block >> 8);
    r[14] = position.page;
    r[15] = position.frame;
    for (size_t i = 0; i < blocks.size() && i < CHAIN_ENTRIES; ++i)
    {
        r[CHAIN_OFFSET + 2 * i] = static_cast<unsigned char>(blocks[i]);
        r[CHAIN_OFFSET + 2 * i + 1] = static_cast<unsigned char>(blocks[i] >> 8);
    }
}

ELooperActionResult CLooperSongOld::write_file(std::vector<unsigned short> blocks,
                                               unsigned char* data, unsigned int length,
                                               QObject* receiver)
{
    if (m_pUsbConnect == nullptr || m_uInfoBlock == NO_INFO_BLOCK || m_sConfig.frame_size == 0)
        return ACTION_WRITE_FAILED;
    // The record always names at least one frame: a song without audio
    // would read back as a frame the caller never gave.
    if (data == nullptr || length == 0)
        return ACTION_WRITE_FAILED;
    const ELooperActionResult fit = check_blocks(blocks, length);
    if (fit != ACTION_OK)
        return fit;

    // The audio goes out before the record. If it fails here, no new record is written and
    // m_sRecord still describes the earlier song.
    const ELooperActionResult written = write_chain(blocks, data, length, receiver, true);
    if (written != ACTION_OK)
        return written;
    return write_directory(blocks, length);
}

ELooperActionResult CLooperSongOld::write_directory(const std::vector<unsigned short>& blocks,
                                                    unsigned int length)
{
    if (m_pUsbConnect == nullptr || m_uInfoBlock == NO_INFO_BLOCK || m_sConfig.frame_size == 0 ||
        length == 0)
        return ACTION_WRITE_FAILED;
    const ELooperActionResult fit = check_blocks(blocks, length);
    if (fit != ACTION_OK)
        return fit;

    SOldLoopSongData record;
    build_record(blocks, length, record);
    // After a reset this is page 0. With 64 pages in a block, a record on page 62 leads to 64,
    // which is past the end, so the block is started afresh with the record on page 0.
    int page = m_iCurrentPage + 2;
    ELooperActionResult result = ACTION_OK;
    if (page >= static_cast<int>(m_sConfig.pages_per_block))
    {
        result = restart_info_block(record.bytes, RECORD_SIZE, m_iCurrentPage, 2);
        // This failure returns at once, before the song-file flag is touched.
        if (result == ACTION_FLASH_ERASE_FAILED)
            return result;
        page = 0;
    }
    else if (!m_pUsbConnect->flash_write(FLASH_TYPE_NAND, page_address(m_uInfoBlock, page),
                                         record.bytes, RECORD_SIZE, nullptr))
        result = ACTION_WRITE_FAILED;

    if (result == ACTION_OK)
    {
        // Memory follows the flash only after a good write; until then the length and the chain
        // describe the earlier record.
        m_sRecord = record;
        m_iCurrentPage = page;
        qCDebug(lcSong, "File FAT Page=%d", page);
    }
    // The flag is rewritten whatever became of the record, but 11 means
    // "stored, flag failed": a record that failed is reported as such.
    const bool flagged = write_song_file_flag();
    if (result != ACTION_OK)
        return result;
    return flagged ? ACTION_OK : ACTION_WRITE_FLAG_FAILED;
}

std::vector<unsigned short> CLooperSongOld::used_chain()
{
    const unsigned int count = std::min(get_block_used(), CHAIN_ENTRIES);
    std::vector<unsigned short> chain(count);
    for (unsigned int i = 0; i < count; ++i)
        chain[i] = chain_entry(i);
    return chain;
}

bool CLooperSongOld::write_song_file_flag()
{
    // Clears 16 sectors of 0x800 bytes, 0x10000 to 0x17FFF, before the two flag bytes go to the
    // start of that range. The first failed erase stops it with no flag written. m_pUsbConnect
    // must be set, which write_directory has checked.
    for (unsigned int i = 0; i < FLAG_SECTORS; ++i)
    {
        const unsigned int address = FLAG_ADDRESS + i * FLAG_SECTOR_SIZE;
        if (!m_pUsbConnect->flash_erase(FLASH_TYPE_SYSTEM, address))
        {
            qCDebug(lcSong, "write_song_file_flag erase failed,Addr=0x%.8x", address);
            return false;
        }
    }
    const unsigned char flag[2] = {0x00, 0x00};
    return m_pUsbConnect->flash_write(FLASH_TYPE_SYSTEM, FLAG_ADDRESS, flag, 2, nullptr);
}

void CLooperSongOld::get_block_status_table(std::bitset<3000>& table)
{
    table.reset();
    const unsigned int count = get_block_used();
    for (unsigned int i = 0; i < count && i < CHAIN_ENTRIES; ++i)
    {
        // Entries at or above the limit are skipped without a message, as setting them could
        // throw.
        if (chain_entry(i) < SONG_BLOCK_LIMIT)
            table.set(chain_entry(i));
    }
}
