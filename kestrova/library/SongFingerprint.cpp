#include "library/SongFingerprint.h"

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
        hash.addData(entry, 2);
    }
    return hash.result().toHex();
}

bool SongFingerprint::from_slot(CLooperSongBase& song, SSlotFingerprint& fingerprint)
{
    if (!song.is_file_exist())
        return false;
    const unsigned int used = song.get_block_used();
    int page = -1;
    std::vector<unsigned short> chain;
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
    if (page < 0 || song.get_info_block() == CLooperSongBase::NO_INFO_BLOCK)
        return false;
    SSlotFingerprint f;
    f.bytes = song.get_file_length();
    f.chain_sha256 = chain_hash(chain.data(), static_cast<unsigned int>(chain.size()));
    f.info_address = song.page_address(song.get_info_block(), static_cast<unsigned int>(page));
    fingerprint = f;
    return true;
}
