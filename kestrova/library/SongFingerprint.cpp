#include "library/SongFingerprint.h"

#include "device/CUSBConnect.h"
#include "song/CLooperSongFile.h"
#include "song/CLooperSongOld.h"

#include <QCryptographicHash>

#include <vector>

namespace
{
// Where the old layout's record keeps its chain.
constexpr unsigned int OLD_CHAIN_OFFSET = 16;
} // namespace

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
bool slot_chain(CLooperSongBase& song, std::vector<unsigned short>& chain, int& page)
{
    if (!song.is_file_exist())
        return false;
    const unsigned int used = song.get_block_used();
    if (auto* file = dynamic_cast<CLooperSongFile*>(&song))
    {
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
    blockBytes = song.page_address(1, 0) - song.page_address(0, 0);
    if (blockBytes == 0 || blockBytes > CUSBConnect::MAX_SUM_LENGTH)
        return false;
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
