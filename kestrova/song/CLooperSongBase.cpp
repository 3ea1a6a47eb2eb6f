/*
 * Moves a looper song between memory and the pedal's NAND flash. set_nand_block has to come first:
 * it supplies the information block, the flash geometry and the connection that the address
 * arithmetic and the transfers use. Audio lies in a chain of blocks whose page order read_chain
 * and write_chain share through physical_page; check_blocks tests a block list before write_chain
 * erases anything in it. The slot's directory lives in the information block, which
 * restart_info_block erases and rewrites. Long transfers poll cancelled() and report through
 * post_progress.
 */
#include "song/CLooperSongBase.h"

#include "device/CUSBConnect.h"
#include "song/SongDebug.h"
#include "util/CEventBase.h"
#include "util/TUVO.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcSong, "kestrova.song")

CLooperSongBase::CLooperSongBase()
    : m_uInfoBlock(NO_INFO_BLOCK), m_sConfig(), m_pUsbConnect(nullptr)
{
}

CLooperSongBase::~CLooperSongBase() = default;

// The configuration is copied, but the connection is only pointed to and not deleted here, so it
// must outlive its use by this object.
void CLooperSongBase::set_nand_block(unsigned int block, const SNandFlashConfig& config,
                                     CUSBConnect* connection)
{
    m_uInfoBlock = block;
    m_sConfig = config;
    m_pUsbConnect = connection;
}

unsigned int CLooperSongBase::bytes_per_block() const
{
    return m_sConfig.pages_per_block * m_sConfig.page_data_size;
}

// Rounds up in 64-bit arithmetic. With 64 pages of 2048 bytes a block holds 131072, so 131072
// bytes need 1 block, 131073 need 2 and an empty file needs 0.
unsigned int CLooperSongBase::get_block_used()
{
    const unsigned int perBlock = bytes_per_block();
    if (perBlock == 0)
        return 0;
    const unsigned long long length = get_file_length();
    return static_cast<unsigned int>((length + perBlock - 1) / perBlock);
}

// Erases the information block alone; the audio blocks keep their contents.
ELooperActionResult CLooperSongBase::delete_file()
{
    // Without a block number the erase would hit data block 0.
    if (m_pUsbConnect == nullptr || m_uInfoBlock == NO_INFO_BLOCK)
        return ACTION_FLASH_ERASE_FAILED;
    if (!m_pUsbConnect->flash_erase(FLASH_TYPE_NAND, page_address(m_uInfoBlock, 0)))
        return ACTION_FLASH_ERASE_FAILED;
    return ACTION_OK;
}

// Pages lie page_size apart, while the transfers count page_data_size bytes of audio in each.
unsigned int CLooperSongBase::page_address(unsigned int block, unsigned int page) const
{
    return block * m_sConfig.block_size + page * m_sConfig.page_size + m_sConfig.base_address;
}

// In the first block audio page 0 sits on the last physical page and the others move down by one:
// with 64 pages, 0 goes to 63, 1 to 0 and 63 to 62. Reading and writing must use the same mapping,
// or songs come back out of order.
unsigned int CLooperSongBase::physical_page(bool firstBlock, unsigned int audioPage) const
{
    if (!firstBlock)
        return audioPage;
    return audioPage == 0 ? m_sConfig.pages_per_block - 1 : audioPage - 1;
}

void CLooperSongBase::post_progress(QObject* receiver, unsigned long long done,
                                    unsigned long long total)
{
    if (receiver == nullptr)
        return;
    // Qt owns a posted event and deletes it after delivery. With no receiver the pumping below is
    // skipped as well.
    QCoreApplication::postEvent(
        receiver, new CEventBase(static_cast<QEvent::Type>(EVENT_TYPE_PROGRESS), done, total));
    TUVO::PeekAndPump();
}

// The buffer must hold length bytes. With 2048-byte pages a 5000-byte song is read as 2048, 2048
// and 904.
ELooperActionResult CLooperSongBase::read_chain(const unsigned short* chain,
                                                unsigned int chainCount, unsigned int length,
                                                unsigned char* buffer, QObject* receiver)
{
    const unsigned int pageData = m_sConfig.page_data_size;
    unsigned int done = 0;
    for (unsigned int i = 0; i < chainCount && done < length; ++i)
    {
        qCDebug(lcSong, "Read file block=%d", chain[i]);
        for (unsigned int page = 0; page < m_sConfig.pages_per_block; ++page)
        {
            if (cancelled())
                return LOOPER_CANCELLED;
            const unsigned int address = page_address(chain[i], physical_page(i == 0, page));
            const unsigned int missing = length - done;
            // An exactly full last page ends here too. The return skips post_progress, so the
            // receiver gets no event with done equal to length.
            if (missing <= pageData)
            {
                // The last page: only the song's own bytes are fetched, so
                // the caller's buffer is never overrun.
                if (!nand_read(address, buffer + done, missing))
                    return ACTION_READ_FAILED;
                return ACTION_OK;
            }
            if (!nand_read(address, buffer + done, pageData))
                return ACTION_READ_FAILED;
            done += pageData;
            post_progress(receiver, done, length);
        }
    }
    // Reached with length 0, which is a success, or when the chain ends before the song does.
    return done >= length ? ACTION_OK : ACTION_READ_FAILED;
}

ELooperActionResult CLooperSongBase::check_blocks(const std::vector<unsigned short>& blocks,
                                                  unsigned int length) const
{
    if (blocks.size() > m_sConfig.max_song_blocks)
        return ACTION_FILE_TOO_LARGE;
    for (unsigned short block : blocks)
    {
        if (block >= m_sConfig.info_block_start)
            return ACTION_BAD_INDEX;
    }
    const unsigned long long room =
        static_cast<unsigned long long>(blocks.size()) * bytes_per_block();
    if (room < length)
        return ACTION_SPACE_NOT_ENOUGH;
    return ACTION_OK;
}

// Expects a list that check_blocks has accepted, since it does not measure the room itself.
ELooperActionResult CLooperSongBase::write_chain(const std::vector<unsigned short>& blocks,
                                                 const unsigned char* data, unsigned int length,
                                                 QObject* receiver, bool verify)
{
    const unsigned int pageData = m_sConfig.page_data_size;
    const unsigned int frame = m_sConfig.frame_size;
    std::vector<unsigned char> tail;
    unsigned int done = 0;
    for (size_t i = 0; i < blocks.size() && done < length; ++i)
    {
        qCDebug(lcSong, "Write file block=%d", blocks[i]);
        // Only blocks no directory names are touched here, so stopping
        // leaves the slot with the song it had.
        if (cancelled())
            return LOOPER_CANCELLED;
        if (!m_pUsbConnect->flash_erase(FLASH_TYPE_NAND, page_address(blocks[i], 0)))
            return ACTION_FLASH_ERASE_FAILED;
        for (unsigned int page = 0; page < m_sConfig.pages_per_block && done < length; ++page)
        {
            if (cancelled())
                return LOOPER_CANCELLED;
            const unsigned int address = page_address(blocks[i], physical_page(i == 0, page));
            unsigned int chunk = std::min(pageData, length - done);
            const unsigned char* source = data + done;
            // Counts song bytes without the padding, so done cannot pass length.
            const unsigned int written = chunk;
            // A frame_size of 0 turns padding off. With 6-byte frames, a last chunk of 904 bytes
            // leaves 4 over and grows to 906.
            if (frame != 0 && chunk % frame != 0)
            {
                // The last page is padded with silence to a whole frame.
                tail.assign(chunk + frame - chunk % frame, 0);
                std::memcpy(tail.data(), source, chunk);
                source = tail.data();
                chunk = static_cast<unsigned int>(tail.size());
            }
            if (verify)
            {
                if (m_pUsbConnect->flash_write_and_verify(FLASH_TYPE_NAND, address, source, chunk,
                                                          nullptr) != 1)
                    return ACTION_WRITE_FAILED;
            }
            else if (!m_pUsbConnect->flash_write(FLASH_TYPE_NAND, address, source, chunk, nullptr))
                return ACTION_WRITE_FAILED;
            done += written;
        }
        post_progress(receiver, done, length);
    }
    return ACTION_OK;
}

bool CLooperSongBase::read_info(unsigned int page, unsigned int offset, unsigned char* buffer,
                                unsigned int length)
{
    return nand_read(page_address(m_uInfoBlock, page) + offset, buffer, length);
}

// A read function, when set, takes the place of the connection; erases and writes go to the
// connection regardless.
bool CLooperSongBase::nand_read(unsigned int address, unsigned char* buffer, unsigned int length)
{
    if (m_fnNandRead)
        return m_fnNandRead(address, buffer, length);
    return m_pUsbConnect->flash_read(FLASH_TYPE_NAND, address, buffer, length);
}

// A failed read counts as not erased, so an unreadable page does not pass for a blank one.
bool CLooperSongBase::is_erased(unsigned int address, unsigned int length)
{
    std::vector<unsigned char> bytes(length);
    if (!nand_read(address, bytes.data(), length))
        return false;
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0xFF; });
}

// Between the erase of a full information block and the write of its page 0
// the slot has no directory at all. A pedal that answers a failure may still
// have done the work, so both steps look at the flash before giving up:
// an erase that really happened must be followed by the directory, and a
// directory write that failed on a still-erased page is tried once more.
// Only a pedal that stops answering inside this window leaves the slot empty.
ELooperActionResult CLooperSongBase::restart_info_block(const unsigned char* dir,
                                                        unsigned int dirLen, int validPage,
                                                        unsigned int markerLen)
{
    const unsigned int page0 = page_address(m_uInfoBlock, 0);
    if (!m_pUsbConnect->flash_erase(FLASH_TYPE_NAND, page0))
    {
        // The marker on validPage must now read as 0xFF, and so must the area for the directory. A
        // negative validPage names no page to check, so the reported failure stands.
        const bool gone = validPage >= 0 &&
                          is_erased(page_address(m_uInfoBlock, validPage), markerLen) &&
                          is_erased(page0, dirLen);
        if (!gone)
            return ACTION_FLASH_ERASE_FAILED;
    }
    if (m_pUsbConnect->flash_write(FLASH_TYPE_NAND, page0, dir, dirLen, nullptr))
        return ACTION_OK;

    // The read-back decides: matching bytes mean the write worked despite the reported failure,
    // and a blank area allows one more try.
    std::vector<unsigned char> back(dirLen);
    if (!nand_read(page0, back.data(), dirLen))
        return ACTION_WRITE_FAILED;
    if (std::memcmp(back.data(), dir, dirLen) == 0)
        return ACTION_OK;
    // A partly written page is not written again, because NAND needs an erase before it can be
    // programmed anew.
    if (!std::all_of(back.begin(), back.end(), [](unsigned char b) { return b == 0xFF; }))
        return ACTION_WRITE_FAILED;
    return m_pUsbConnect->flash_write(FLASH_TYPE_NAND, page0, dir, dirLen, nullptr)
               ? ACTION_OK
               : ACTION_WRITE_FAILED;
}
