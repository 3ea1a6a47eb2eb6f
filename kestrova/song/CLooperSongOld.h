// A song slot in the old layout: a 2624-byte record ("looper", valid flag,
// position of the last frame, block chain) written at every second page of
// the information block; the highest even page from the top down to 2 that
// begins with "lo" holds the valid record, page 0 when none does. Data pages
// are written with verification, and each song write rewrites the pedal's
// song-file flag in system flash.
//
// Ownership, thread and failures: as CLooperSongBase; a failed song-file
// flag gives ACTION_WRITE_FLAG_FAILED although the song is stored.
#pragma once

#include "song/CLooperSongBase.h"

class CLooperSongOld : public CLooperSongBase
{
public:
    static constexpr unsigned int RECORD_SIZE = 2624;
    static constexpr unsigned int CHAIN_ENTRIES = 1300;
    static constexpr unsigned int FLAG_ADDRESS = 0x10000;
    static constexpr unsigned int FLAG_SECTOR_SIZE = 0x800;
    static constexpr unsigned int FLAG_SECTORS = 16;

    struct t_time
    {
        unsigned short block;
        unsigned char page;
        unsigned char frame;
    };

    struct SOldLoopSongData
    {
        unsigned char bytes[RECORD_SIZE];
    };

    CLooperSongOld();

    bool is_file_exist() override;
    unsigned int get_file_length() override;
    ELooperActionResult load_song_info(std::bitset<3000>& used) override;
    unsigned int find_info_saved_page(unsigned int first, unsigned int last) override;
    ELooperActionResult read_file(unsigned char* buffer, unsigned int size,
                                  QObject* receiver) override;
    ELooperActionResult write_file(std::vector<unsigned short> blocks, unsigned char* data,
                                   unsigned int length, QObject* receiver) override;
    void get_block_status_table(std::bitset<3000>& table) override;
    void reset() override;
    ELooperActionResult write_directory(const std::vector<unsigned short>& blocks,
                                        unsigned int length) override;
    std::vector<unsigned short> used_chain() override;

    void length_convert(unsigned int length, t_time& position) const;
    bool write_song_file_flag();

    int get_current_page() const { return m_iCurrentPage; }
    const SOldLoopSongData& get_record() const { return m_sRecord; }

private:
    unsigned long long record_length() const;
    unsigned short chain_entry(unsigned int index) const;
    void build_record(const std::vector<unsigned short>& blocks, unsigned int length,
                      SOldLoopSongData& record) const;

    SOldLoopSongData m_sRecord;
    int m_iCurrentPage;
};
