/*
 * Reads and writes a slot's directory as pages appended to its information block, the last saved
 * page being the valid one. A load finds that page by bisection over the page markers, checks its
 * sum and its length, and turns it into a length and a chain of block numbers. A write stores the
 * audio first and then adds a directory page after m_iCurrentPage, restarting the block when its
 * pages are used up. The cached length, chain and page change only after the directory is written,
 * so they describe the last directory known to be good.
 */
#include "song/CLooperSongFile.h"

#include "device/CUSBConnect.h"
#include "song/SongDebug.h"
#include "util/TUVO.h"

#include <QCoreApplication>

#include <algorithm>

namespace
{
// A directory page's marker once the page is written.
bool is_saved(const unsigned char* marker)
{
    return marker[0] == 'H' && marker[1] == 'D';
}
} // namespace

// A current page of -1 means that no directory page is known, so the first directory written goes
// to page 0.
CLooperSongFile::CLooperSongFile() : m_iCurrentPage(-1), m_ucReserved(0xFF), m_uLength(0) {}

bool CLooperSongFile::is_file_exist()
{
    return m_uLength != 0;
}

unsigned int CLooperSongFile::get_file_length()
{
    return m_uLength;
}

unsigned int CLooperSongFile::get_block_used()
{
    return CLooperSongBase::get_block_used();
}

// Makes the next directory go to page 0, which suits only an information block that is erased or
// about to be loaded.
void CLooperSongFile::reset()
{
    m_uLength = 0;
    m_iCurrentPage = -1;
    m_vecChain.clear();
}

ELooperActionResult CLooperSongFile::load_song_info(std::bitset<3000>& used)
{
    reset();
    if (!can_read() || m_uInfoBlock == NO_INFO_BLOCK)
        return ACTION_READ_FAILED;

    // The hinted page is read whole when the search comes to it, so a hint
    // that holds saves the page's own read and nothing else: the search
    // reads every marker it reads without a hint, so a block whose pages
    // are out of order (a torn write) is answered as without one.
    const unsigned int entries = m_sConfig.max_song_blocks;
    std::vector<unsigned char> hinted;
    const unsigned int hint = hinted_page();
    unsigned char marker[2];
    if (!read_marker(0, hint, marker, hinted))
        return ACTION_READ_FAILED;
    // Pages fill from 0 upwards, so an erased marker on page 0 means an empty slot. The search
    // below never probes page 0 and relies on this check.
    if (marker[0] == 0xFF && marker[1] == 0xFF)
        return ACTION_OK;
    const unsigned int page = search_saved_page(0, m_sConfig.pages_per_block - 1, hint, hinted);
    if (page == FIND_FAILED)
        return ACTION_READ_FAILED;

    // Holds the page from byte 2 on, without the marker, so info[k] is page byte k + 2: one
    // reserved byte, four of frame count, two per chain entry and two of sum.
    std::vector<unsigned char> info(2 * entries + 7);
    if (page == hint && !hinted.empty())
        std::copy(hinted.begin() + 2, hinted.end(), info.begin());
    else if (!read_info(page, 2, info.data(), static_cast<unsigned int>(info.size())))
        return ACTION_READ_FAILED;

    unsigned int sum = 0;
    for (unsigned int i = 0; i < 2 * entries + 5; ++i)
        sum += info[i];
    const unsigned int stored = info[2 * entries + 5] | (info[2 * entries + 6] << 8);
    // Only the low 16 bits of the sum are stored, low byte first: a sum of 0x12345 is kept as
    // 0x45, 0x23 and compared as 0x2345.
    if ((sum & 0xFFFF) != stored)
        return ACTION_CHECKSUM_ERROR;

    const unsigned long long frames =
        info[1] | (info[2] << 8) | (info[3] << 16) | (static_cast<unsigned int>(info[4]) << 24);
    const unsigned long long length = frames * m_sConfig.frame_size;
    // A summed page can still claim more than a slot can hold; its chain
    // would then be walked past its end.
    if (length > static_cast<unsigned long long>(entries) * bytes_per_block())
        return ACTION_CHECKSUM_ERROR;

    m_iCurrentPage = static_cast<int>(page);
    m_ucReserved = info[0];
    m_uLength = static_cast<unsigned int>(length);
    m_vecChain.resize(entries);
    for (unsigned int i = 0; i < entries; ++i)
        m_vecChain[i] = static_cast<unsigned short>(info[5 + 2 * i] | (info[6 + 2 * i] << 8));

    const unsigned int count = get_block_used();
    for (unsigned int i = 0; i < count; ++i)
    {
        if (m_vecChain[i] >= SONG_BLOCK_LIMIT)
        {
            TUVO::AfxMessageBox(QCoreApplication::translate("CLooperSongFile",
                                                            "Error:Block chain %1 greater than %2")
                                    .arg(i)
                                    .arg(SONG_BLOCK_LIMIT));
            // The blocks the chain can name stay reserved: they may still be
            // what the pedal plays for this slot.
            for (unsigned int k = 0; k < count; ++k)
            {
                if (m_vecChain[k] < SONG_BLOCK_LIMIT)
                    used.set(m_vecChain[k]);
            }
            // The slot then reads as empty but the load goes on, so the other slots stay usable.
            // m_iCurrentPage is kept, so the next directory still goes to the page after this one.
            m_uLength = 0;
            m_vecChain.clear();
            return ACTION_OK;
        }
    }
    for (unsigned int i = 0; i < count; ++i)
        used.set(m_vecChain[i]);
    return ACTION_OK;
}

// Turns the hinted address into a page number, or NO_PAGE when it is not the start of a page in
// this block. With 2048-byte pages, an address 6144 above the block's first page is page 3. The
// tests run in this order so that the subtraction cannot wrap and the divisor is not zero.
unsigned int CLooperSongFile::hinted_page() const
{
    const unsigned int first = page_address(m_uInfoBlock, 0);
    if (m_uPageHint == NO_HINT || m_uPageHint < first || m_sConfig.page_size == 0 ||
        (m_uPageHint - first) % m_sConfig.page_size != 0 ||
        (m_uPageHint - first) / m_sConfig.page_size >= m_sConfig.pages_per_block)
        return NO_PAGE;
    return (m_uPageHint - first) / m_sConfig.page_size;
}

bool CLooperSongFile::read_marker(unsigned int page, unsigned int hint, unsigned char* marker,
                                  std::vector<unsigned char>& hinted)
{
    if (page != hint)
        return read_info(page, 0, marker, 2);
    // The hinted page is read whole and kept for the caller. On failure the buffer is emptied,
    // because load_song_info takes a non-empty one as a page that was read.
    hinted.assign(info_page_size(m_sConfig.max_song_blocks), 0xFF);
    if (!read_info(page, 0, hinted.data(), static_cast<unsigned int>(hinted.size())))
    {
        hinted.clear();
        return false;
    }
    marker[0] = hinted[0];
    marker[1] = hinted[1];
    return true;
}

unsigned int CLooperSongFile::find_info_saved_page(unsigned int first, unsigned int last)
{
    std::vector<unsigned char> unused;
    return search_saved_page(first, last, NO_PAGE, unused);
}

unsigned int CLooperSongFile::search_saved_page(unsigned int first, unsigned int last,
                                                unsigned int hint,
                                                std::vector<unsigned char>& hinted)
{
    // Keeps the last saved page within first to last, given that saved pages come before unsaved
    // ones. With pages 0 to 2 of 64 saved it probes 32, 16, 8, 4, 2 and 3, and ends at 2. The
    // result is first itself if no probe finds a saved page.
    while (first != last)
    {
        // Rounds up so that mid is always above first. With first 3 and last 4, rounding down
        // would give 3 again and a saved page 3 would loop for ever.
        const unsigned int mid = (first + last + 1) / 2;
        unsigned char marker[2];
        if (!read_marker(mid, hint, marker, hinted))
            return FIND_FAILED;
        if (is_saved(marker))
        {
            qCDebug(lcSong, "Find between %d ~ %d; %d used", first, last, mid);
            first = mid;
        }
        else
        {
            qCDebug(lcSong, "Find between %d ~ %d; %d not used", first, last, mid);
            last = mid - 1;
        }
    }
    qCDebug(lcSong, "Find finished=%d", first);
    return first;
}

ELooperActionResult CLooperSongFile::read_file(unsigned char* buffer, unsigned int size,
                                               QObject* receiver)
{
    // An empty song passes with a null buffer, since there is nothing to copy.
    if (size < m_uLength || (buffer == nullptr && m_uLength != 0))
        return ACTION_SPACE_NOT_ENOUGH;
    if (m_uLength == 0)
        return ACTION_OK;
    return read_chain(m_vecChain.data(), get_block_used(), m_uLength, buffer, receiver);
}

std::vector<unsigned char>
CLooperSongFile::build_info_page(const std::vector<unsigned short>& blocks,
                                 unsigned int length) const
{
    const unsigned int entries = m_sConfig.max_song_blocks;
    // Filling with 0xFF leaves unused chain entries as 0xFFFF. They are part of the sum, so a load
    // must add them up too.
    std::vector<unsigned char> page(info_page_size(entries), 0xFF);
    page[0] = 'H';
    page[1] = 'D';
    page[2] = 0xFF;
    const unsigned int frames = length / m_sConfig.frame_size;
    for (int i = 0; i < 4; ++i)
        page[3 + i] = static_cast<unsigned char>(frames >> (8 * i));
    for (size_t i = 0; i < blocks.size() && i < entries; ++i)
    {
        // Entries are stored low byte first, as load_song_info reads them: block 0x0123 becomes
        // 0x23, 0x01.
        page[7 + 2 * i] = static_cast<unsigned char>(blocks[i]);
        page[8 + 2 * i] = static_cast<unsigned char>(blocks[i] >> 8);
    }
    unsigned int sum = 0;
    for (unsigned int i = 2; i < 7 + 2 * entries; ++i)
        sum += page[i];
    page[7 + 2 * entries] = static_cast<unsigned char>(sum);
    page[8 + 2 * entries] = static_cast<unsigned char>(sum >> 8);
    return page;
}

ELooperActionResult CLooperSongFile::write_file(std::vector<unsigned short> blocks,
                                                unsigned char* data, unsigned int length,
                                                QObject* receiver)
{
    if (m_pUsbConnect == nullptr || m_uInfoBlock == NO_INFO_BLOCK || m_sConfig.frame_size == 0)
        return ACTION_WRITE_FAILED;
    // No song is stored without audio (see CLooperSongData::write_file).
    if (data == nullptr || length == 0)
        return ACTION_WRITE_FAILED;
    const ELooperActionResult fit = check_blocks(blocks, length);
    if (fit != ACTION_OK)
        return fit;

    // All audio goes to free blocks first; the slot switches to the new song
    // only when its information page is written.
    const ELooperActionResult written = write_chain(blocks, data, length, receiver, false);
    if (written != ACTION_OK)
        return written;
    return write_directory(blocks, length);
}

ELooperActionResult CLooperSongFile::write_directory(const std::vector<unsigned short>& blocks,
                                                     unsigned int length)
{
    if (m_pUsbConnect == nullptr || m_uInfoBlock == NO_INFO_BLOCK || m_sConfig.frame_size == 0 ||
        length == 0)
        return ACTION_WRITE_FAILED;
    const ELooperActionResult fit = check_blocks(blocks, length);
    if (fit != ACTION_OK)
        return fit;

    const std::vector<unsigned char> info = build_info_page(blocks, length);
    // With 64 pages and the current directory on page 63, the next page would be 64, which is
    // outside the block, so the block is erased and the directory starts again at page 0.
    int page = m_iCurrentPage + 1;
    if (page >= static_cast<int>(m_sConfig.pages_per_block))
    {
        const ELooperActionResult restarted = restart_info_block(
            info.data(), static_cast<unsigned int>(info.size()), m_iCurrentPage, 2);
        if (restarted != ACTION_OK)
            return restarted;
        page = 0;
    }
    else if (!m_pUsbConnect->flash_write(FLASH_TYPE_NAND, page_address(m_uInfoBlock, page),
                                         info.data(), static_cast<unsigned int>(info.size()),
                                         nullptr))
        return ACTION_WRITE_FAILED;

    // The page records whole frames only, so the cached length is cut the same way and matches
    // what a reload would give. The chain is likewise padded with 0xFFFF like the page.
    m_uLength = length / m_sConfig.frame_size * m_sConfig.frame_size;
    m_ucReserved = 0xFF;
    m_vecChain.assign(m_sConfig.max_song_blocks, 0xFFFF);
    std::copy(blocks.begin(), blocks.end(), m_vecChain.begin());
    m_iCurrentPage = page;
    qCDebug(lcSong, "File FAT Page=%d", page);
    return ACTION_OK;
}

std::vector<unsigned short> CLooperSongFile::used_chain()
{
    // Bounded by the chain's size because reset empties the chain, and the copy below must not run
    // past its end.
    const size_t count = std::min<size_t>(get_block_used(), m_vecChain.size());
    return std::vector<unsigned short>(m_vecChain.begin(), m_vecChain.begin() + count);
}

// An empty slot leaves the table as it was given, so a caller that does not check for a song first
// has to pass a cleared one.
void CLooperSongFile::get_block_status_table(std::bitset<3000>& table)
{
    if (m_uLength == 0)
        return;
    table.reset();
    const unsigned int count = get_block_used();
    for (unsigned int i = 0; i < count && i < m_vecChain.size(); ++i)
    {
        if (m_vecChain[i] < SONG_BLOCK_LIMIT)
            table.set(m_vecChain[i]);
    }
}
