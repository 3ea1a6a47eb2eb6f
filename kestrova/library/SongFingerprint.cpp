/*
 * Describes a song in a device slot by its block chain and by checksums of its flash, and compares
 * those with bytes held on this side. slot_chain() hides the difference between the two song
 * layouts, and the fingerprint, the runs and the block sums all start from it. from_slot() and
 * block_sums() work from the song object alone, while add_flash_sums() and prove() send the
 * resulting address ranges over the link.
 */
#include "library/SongFingerprint.h"

#include "device/CUSBConnect.h"
#include "song/CLooperSongFile.h"
#include "song/CLooperSongOld.h"

#include <QCryptographicHash>

#include <algorithm>
#include <vector>

namespace
{
// Where the old layout's record keeps its chain.
constexpr unsigned int OLD_CHAIN_OFFSET = 16;
} // namespace

// Feeds each entry low byte first, so the hash does not depend on the host's byte order.
QByteArray SongFingerprint::chain_hash(const unsigned short* chain, unsigned int count)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (unsigned int i = 0; i < count; ++i)
    {
        const char entry[2] = {char(chain[i] & 0xFF), char(chain[i] >> 8)};
        hash.addData(QByteArray::fromRawData(entry, 2));
    }
    return hash.result().toHex();
}

namespace
{
// Copies the used part of the chain and the current page. The chain must come in empty, because
// the old layout's branch appends to it.
bool slot_chain(CLooperSongBase& song, std::vector<unsigned short>& chain, int& page)
{
    if (!song.is_file_exist())
        return false;
    const unsigned int used = song.get_block_used();
    if (auto* file = dynamic_cast<CLooperSongFile*>(&song))
    {
        // Checked before begin() + used is formed, which would otherwise point past the end of the
        // chain.
        if (used > file->get_chain().size())
            return false;
        chain.assign(file->get_chain().begin(), file->get_chain().begin() + used);
        page = file->get_current_page();
    }
    else if (auto* old = dynamic_cast<CLooperSongOld*>(&song))
    {
        if (used > CLooperSongOld::CHAIN_ENTRIES)
            return false;
        const unsigned char* p = old->get_record().bytes + OLD_CHAIN_OFFSET;
        // Entries are two bytes each, low byte first: entry 3 lies at bytes 22 and 23 of the
        // record.
        for (unsigned int i = 0; i < used; ++i)
            chain.push_back(static_cast<unsigned short>(p[2 * i] | (p[2 * i + 1] << 8)));
        page = old->get_current_page();
    }
    else
        return false;
    return true;
}
} // namespace

bool SongFingerprint::from_slot(CLooperSongBase& song, SSlotFingerprint& fingerprint)
{
    std::vector<unsigned short> chain;
    int page = -1;
    if (!slot_chain(song, chain, page))
        return false;
    // The page must be known to be 0 or more before the cast to unsigned below, where -1 would
    // become a huge page number.
    if (page < 0 || song.get_info_block() == CLooperSongBase::NO_INFO_BLOCK)
        return false;
    SSlotFingerprint f;
    f.bytes = song.get_file_length();
    f.chain_sha256 = chain_hash(chain.data(), static_cast<unsigned int>(chain.size()));
    f.info_address = song.page_address(song.get_info_block(), static_cast<unsigned int>(page));
    fingerprint = f;
    return true;
}

bool SongFingerprint::sum_runs(CLooperSongBase& song, QVector<SSumRun>& runs,
                               unsigned int& blockBytes)
{
    runs.clear();
    std::vector<unsigned short> chain;
    int page = -1;
    if (!slot_chain(song, chain, page) || chain.empty() ||
        chain.size() > size_t(SongLibrary::kMaxFlashSums))
        return false;
    // The block size is taken as the distance between the addresses of two neighbouring blocks.
    blockBytes = song.page_address(1, 0) - song.page_address(0, 0);
    if (blockBytes == 0 || blockBytes > CUSBConnect::MAX_SUM_LENGTH)
        return false;
    // Neighbouring blocks are joined up to what one checksum request can cover. With perSum 2, the
    // chain 5, 6, 7, 9 gives the runs {5, 2}, {7, 1} and {9, 1}; with 3 or more it gives {5, 3}
    // and {9, 1}.
    const unsigned int perSum = CUSBConnect::MAX_SUM_LENGTH / blockBytes;
    for (size_t i = 0; i < chain.size();)
    {
        unsigned int run = 1;
        while (i + run < chain.size() && run < perSum && chain[i + run] == chain[i] + run)
            ++run;
        runs.append({chain[i], run});
        i += run;
    }
    return true;
}

bool SongFingerprint::add_flash_sums(CLooperSongBase& song, CUSBConnect& link,
                                     SSlotFingerprint& fingerprint)
{
    // Emptied first and set only after every run has answered, so a failure leaves no partial list
    // behind.
    fingerprint.flash_sums.clear();
    QVector<SSumRun> runs;
    unsigned int blockBytes = 0;
    if (!sum_runs(song, runs, blockBytes))
        return false;
    QVector<quint16> sums;
    for (const SSumRun& run : runs)
    {
        unsigned int sum = 0;
        if (!link.flash_checksum(FLASH_TYPE_NAND, song.page_address(run.first, 0),
                                 run.count * blockBytes, sum))
            return false;
        sums.append(static_cast<quint16>(sum));
    }
    fingerprint.flash_sums = sums;
    return true;
}

namespace
{
// Adds up the bytes on top of start and keeps the low 16 bits. Wrapping at 32 bits does no harm,
// as 2^32 is a multiple of 2^16.
quint16 byte_sum(const char* data, unsigned int length, quint32 start)
{
    quint32 total = start;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (unsigned int i = 0; i < length; ++i)
        total += p[i];
    return static_cast<quint16>(total);
}
} // namespace

// Works out which flash ranges the song's bytes should occupy and what each should sum to, without
// asking the device.
bool SongFingerprint::block_sums(CLooperSongBase& song, const QByteArray& bytes,
                                 QVector<SBlockSum>& sums)
{
    sums.clear();
    std::vector<unsigned short> chain;
    int page = -1;
    if (!slot_chain(song, chain, page) || chain.empty() ||
        song.get_file_length() != unsigned(bytes.size()))
        return false;
    // The distance between two page addresses includes the part of a page that holds no audio; gap
    // below is that part.
    const unsigned int perPage = song.page_address(0, 1) - song.page_address(0, 0);
    const unsigned int pages =
        perPage ? (song.page_address(1, 0) - song.page_address(0, 0)) / perPage : 0;
    const unsigned int pageData = pages ? song.bytes_per_block() / pages : 0;
    if (pageData == 0 || pageData > perPage || pages < 2)
        return false;
    const unsigned int length = unsigned(bytes.size());
    const unsigned int perBlock = pageData * pages;
    const unsigned int gap = perPage - pageData;
    // Multiplied in 64 bits so that a long chain cannot wrap and seem too short.
    if (quint64(chain.size()) * perBlock < length)
        return false;
    const char* data = bytes.constData();
    for (size_t i = 0; i < chain.size(); ++i)
    {
        const unsigned int offset = unsigned(i) * perBlock;
        if (offset >= length)
            break;
        const unsigned int inBlock = std::min(perBlock, length - offset);
        // Rounds up to whole pages: 10 bytes at 4 per page use 3.
        const unsigned int used = (inBlock + pageData - 1) / pageData;
        // Physical pages 0 .. k hold audio pages in order: all of them, or
        // from audio page 1 on in the first block (audio page 0 lies last).
        const unsigned int firstAudio = i == 0 ? 1 : 0;
        // A first block with a single audio page has nothing in this range; without the test
        // lastAudio - 1 would wrap below zero.
        if (used > firstAudio)
        {
            const unsigned int lastAudio = used - 1;
            const unsigned int tail = inBlock - lastAudio * pageData;
            const unsigned int lastPhysical = i == 0 ? lastAudio - 1 : lastAudio;
            const unsigned int start = song.page_address(chain[i], 0);
            const unsigned int end = song.page_address(chain[i], lastPhysical) + tail;
            // The range runs across the gaps between its pages, and each gap byte is counted as
            // FF. Take the first block with 10 bytes, 4 per page and a gap of 2: audio pages 1 and
            // 2 lie in physical pages 0 and 1, the range is 4 + 2 + 2 = 8 bytes long, and the sum
            // starts at 255 * 2 * 1 = 510 before bytes 4 to 9 are added.
            quint32 erased = 0xFFu * gap * lastPhysical;
            const unsigned int from = offset + firstAudio * pageData;
            sums.append(
                {start, end - start, byte_sum(data + from, offset + inBlock - from, erased)});
        }
        if (i == 0)
        {
            const unsigned int first = std::min(pageData, inBlock);
            // Audio page 0 is a range of its own in the block's last physical page; it crosses no
            // gap, so its sum starts at 0.
            sums.append({song.page_address(chain[0], pages - 1), first, byte_sum(data, first, 0)});
        }
    }
    return true;
}

// Stops at the first range that fails. PROOF_DIFFERS also covers a song whose length or layout
// does not fit the bytes, in which case nothing is sent.
SongFingerprint::EProof SongFingerprint::prove(CLooperSongBase& song, CUSBConnect& link,
                                               const QByteArray& bytes, int* exchanges)
{
    if (exchanges != nullptr)
        *exchanges = 0;
    QVector<SBlockSum> sums;
    if (!block_sums(song, bytes, sums))
        return PROOF_DIFFERS;
    for (const SBlockSum& s : sums)
    {
        unsigned int answer = 0;
        // Counted before the request, so one that gets no answer is included.
        if (exchanges != nullptr)
            ++*exchanges;
        if (!link.flash_checksum(FLASH_TYPE_NAND, s.address, s.length, answer))
            return PROOF_NO_ANSWER;
        // The expected sum has only 16 bits, so the answer is cut to the same width.
        if ((answer & 0xFFFF) != s.expected)
            return PROOF_DIFFERS;
    }
    return PROOF_HOLDS;
}
