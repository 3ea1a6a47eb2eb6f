// One song slot of the pedal's NAND song store. The slot's directory lives in
// its own information block; its audio in data blocks named by the chain.
// CLooperSongFile (current layout) and CLooperSongOld (old layout) give the
// directory format; the page order, padding, chain walk and the careful
// restart of a full information block are shared here.
//
// Ownership: owned by CLooperSongData; borrows the CUSBConnect.
// Thread: GUI thread only. Reads and writes given a receiver post progress
// events to it and run the event loop between pages or blocks.
// Failure: ELooperActionResult; nothing throws, nothing is retried except
// the directory write that follows an information-block erase (see .cpp).
#pragma once

#include "device/ModelInfo.h"
#include "song/ELooperActionResult.h"

#include <atomic>
#include <bitset>
#include <functional>
#include <vector>

class CUSBConnect;
class QObject;

// Block numbers from here on cannot be kept in a block status table.
constexpr unsigned int SONG_BLOCK_LIMIT = 3000;

class CLooperSongBase
{
public:
    // find_info_saved_page: a page could not be read.
    static constexpr unsigned int FIND_FAILED = 0xFFFFFFFF;
    static constexpr unsigned int NO_INFO_BLOCK = 0xFFFFFFFF;

    CLooperSongBase();
    virtual ~CLooperSongBase();

    virtual bool is_file_exist() = 0;
    virtual unsigned int get_file_length() = 0;
    virtual void set_nand_block(unsigned int block, const SNandFlashConfig& config,
                                CUSBConnect* connection);
    virtual unsigned int get_block_used();
    virtual ELooperActionResult load_song_info(std::bitset<3000>& used) = 0;
    virtual unsigned int find_info_saved_page(unsigned int first, unsigned int last) = 0;
    virtual ELooperActionResult read_file(unsigned char* buffer, unsigned int size,
                                          QObject* receiver) = 0;
    virtual ELooperActionResult write_file(std::vector<unsigned short> blocks, unsigned char* data,
                                           unsigned int length, QObject* receiver) = 0;
    virtual ELooperActionResult delete_file();
    virtual void get_block_status_table(std::bitset<3000>& table) = 0;
    virtual void reset() = 0;

    // Points the slot at a song already on the flash: writes a new directory
    // naming blocks (in song order) and length, without touching the data
    // blocks. length must be whole frames. The directory goes where the next
    // write's would, so a failure leaves the previous one valid (except for
    // the full-information-block case of restart_info_block).
    virtual ELooperActionResult write_directory(const std::vector<unsigned short>& blocks,
                                                unsigned int length) = 0;
    // The data blocks the song uses, in song order; empty for an empty slot.
    virtual std::vector<unsigned short> used_chain() = 0;

    unsigned int get_info_block() const { return m_uInfoBlock; }

    // NAND address of the directory page the slot was last seen at, or
    // NO_HINT. A layout whose pages fill in order reads that page whole
    // when its search comes to it, so a hint that holds saves the page's
    // own read. The search itself reads what it reads without a hint: on
    // any block, torn writes included, the load finds the same page.
    static constexpr unsigned int NO_HINT = 0xFFFFFFFF;
    void set_page_hint(unsigned int address) { m_uPageHint = address; }

    // Where the slot's NAND reads go: the pedal over the connection, unless
    // a reader is given (a NAND image in memory, so the directory decoding
    // can be fed bytes). Writes and erases always go to the connection.
    using FNandRead =
        std::function<bool(unsigned int address, unsigned char* buffer, unsigned int length)>;
    void set_nand_reader(FNandRead read) { m_fnNandRead = std::move(read); }

    // Raised from any thread (or a signal handler) to stop a read or write
    // before its next page; the flag is borrowed and may be null.
    void set_cancel_flag(const std::atomic<bool>* flag) { m_pCancel = flag; }

    // Audio bytes one data block holds (0 before set_nand_block).
    unsigned int bytes_per_block() const;
    // NAND address of a page; pages of the first chain block are rotated:
    // audio page 0 sits in the last physical page, audio page k in page k - 1.
    unsigned int page_address(unsigned int block, unsigned int page) const;
    unsigned int physical_page(bool firstBlock, unsigned int audioPage) const;

protected:
    // Reads length bytes of the song whose chain is given into buffer.
    ELooperActionResult read_chain(const unsigned short* chain, unsigned int chainCount,
                                   unsigned int length, unsigned char* buffer, QObject* receiver);
    // Erases each block just before writing it; verify uses the flash sum
    // check per page. Returns 0, 4 or 9.
    ELooperActionResult write_chain(const std::vector<unsigned short>& blocks,
                                    const unsigned char* data, unsigned int length,
                                    QObject* receiver, bool verify);
    // Refuses block lists that cannot hold length bytes or that name blocks
    // outside the data area, before any flash traffic.
    ELooperActionResult check_blocks(const std::vector<unsigned short>& blocks,
                                     unsigned int length) const;
    // Erases the full information block and writes dir at page 0.
    // validPage/markerLen: where the present directory's marker is, to tell
    // whether an erase that answered a failure happened all the same.
    ELooperActionResult restart_info_block(const unsigned char* dir, unsigned int dirLen,
                                           int validPage, unsigned int markerLen);
    bool read_info(unsigned int page, unsigned int offset, unsigned char* buffer,
                   unsigned int length);
    bool is_erased(unsigned int address, unsigned int length);
    bool nand_read(unsigned int address, unsigned char* buffer, unsigned int length);
    bool can_read() const { return m_pUsbConnect != nullptr || m_fnNandRead; }

    static void post_progress(QObject* receiver, unsigned long long done, unsigned long long total);
    bool cancelled() const { return m_pCancel != nullptr && m_pCancel->load(); }

    unsigned int m_uInfoBlock;
    unsigned int m_uPageHint = NO_HINT;
    SNandFlashConfig m_sConfig;
    CUSBConnect* m_pUsbConnect;
    const std::atomic<bool>* m_pCancel = nullptr;
    FNandRead m_fnNandRead;
};
