// The pedal's song store: one song object per slot of the connected model,
// the table of data blocks in use, and the choice of free blocks for a new
// song. Every song command of the window goes through here.
//
// Ownership: owns the song objects (replaced by every load); borrows the
// CUSBConnect, which must outlive the store.
// Thread: GUI thread only; reads and writes with a receiver post progress
// events to it and run the event loop, so the caller guards re-entry.
// Failure: every operation returns ELooperActionResult and shows nothing.
// Writes are refused (LOOPER_WRITE_REFUSED) until a load has read every
// slot, because the blocks of unread slots would look free; a write or a
// delete that fails leaves the flash unknown, so it too asks for a load.
#pragma once

#include "device/ModelInfo.h"
#include "song/CLooperSongBase.h"
#include "song/ELooperActionResult.h"

#include <QString>

#include <atomic>
#include <bitset>
#include <functional>
#include <vector>

class CUSBConnect;
class QObject;

class CLooperSongData
{
public:
    explicit CLooperSongData(CUSBConnect* connection);
    ~CLooperSongData();
    CLooperSongData(const CLooperSongData&) = delete;
    CLooperSongData& operator=(const CLooperSongData&) = delete;

    void release_song_buffer();
    void alloc_song_buffer(ELooperSongFormat format, unsigned int count);
    ELooperActionResult load_song_info();
    ELooperActionResult read_file(unsigned int index, unsigned char* buffer, unsigned int size,
                                  QObject* receiver);
    // An empty song (length 0) is refused with ACTION_WRITE_FAILED before
    // any flash traffic; the slot keeps its song.
    ELooperActionResult write_file(unsigned int index, unsigned char* data, unsigned int length,
                                   QObject* receiver);
    ELooperActionResult delete_file(unsigned int index);
    ELooperActionResult apply_space(unsigned int size, std::vector<unsigned short>& blocks);
    bool is_file_exist(unsigned int index);
    unsigned int get_file_length(unsigned int index);
    QString get_name(unsigned int index);
    void get_file_block_status_table(unsigned int index, std::bitset<3000>& table);

    unsigned int get_song_count() const { return static_cast<unsigned int>(m_vecSongs.size()); }
    // True once a load has read every slot (and no write or delete failed since).
    bool is_load_complete() const { return m_bLoadComplete; }
    // The slot the last load stopped at, -1 when it read them all.
    int get_failed_slot() const { return m_iFailedSlot; }
    const std::bitset<3000>& get_block_status_table() const { return m_bsBlockStatus; }
    CLooperSongBase* get_song(unsigned int index) const;

    // A flag that, once raised, stops the running read or write before its
    // next flash page (result LOOPER_CANCELLED). Borrowed; null for none.
    void set_cancel_flag(const std::atomic<bool>* flag);

    // Where apply_space takes its random start; TUVO::get_random_dword
    // unless a test pins it.
    void set_random_source(std::function<unsigned int()> source);

private:
    bool is_port_closed() const;

    std::vector<CLooperSongBase*> m_vecSongs;
    std::bitset<3000> m_bsBlockStatus;
    CUSBConnect* m_pUsbConnect;
    SNandFlashConfig m_sConfig;
    bool m_bLoadComplete;
    int m_iFailedSlot;
    std::function<unsigned int()> m_fnRandom;
    const std::atomic<bool>* m_pCancel = nullptr;
};
