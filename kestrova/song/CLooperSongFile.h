// A song slot in the current layout: the information block holds one
// checksummed information page per write ("HD", reserved byte, length in
// frames, the block chain, a 16-bit sum), filled from page 0 upwards; the
// highest page beginning with "HD" is the valid one.
//
// Ownership, thread and failures: as CLooperSongBase. The only message the
// user sees is the one for a chain entry that cannot be represented.
#pragma once

#include "song/CLooperSongBase.h"

class CLooperSongFile : public CLooperSongBase
{
public:
    CLooperSongFile();

    bool is_file_exist() override;
    unsigned int get_file_length() override;
    unsigned int get_block_used() override;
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

    int get_current_page() const { return m_iCurrentPage; }
    const std::vector<unsigned short>& get_chain() const { return m_vecChain; }

    // Bytes of an information page for max_song_blocks chain entries.
    static unsigned int info_page_size(unsigned int maxBlocks) { return 9 + 2 * maxBlocks; }

private:
    // The page of the block the hint names, NO_PAGE when it names none.
    static constexpr unsigned int NO_PAGE = 0xFFFFFFFE;
    unsigned int hinted_page() const;
    // A page's marker; the hinted page is read whole into hinted.
    bool read_marker(unsigned int page, unsigned int hint, unsigned char* marker,
                     std::vector<unsigned char>& hinted);
    // The plain search's bisection, reading the hinted page whole.
    unsigned int search_saved_page(unsigned int first, unsigned int last, unsigned int hint,
                                   std::vector<unsigned char>& hinted);

    std::vector<unsigned char> build_info_page(const std::vector<unsigned short>& blocks,
                                               unsigned int length) const;

    int m_iCurrentPage;
    unsigned char m_ucReserved;
    unsigned int m_uLength;
    std::vector<unsigned short> m_vecChain;
};
