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
#include "song/SSlotOperation.h"

#include <QString>

#include <atomic>
#include <bitset>
#include <functional>
#include <utility>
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
    // Where each slot's directory page was last seen (NAND addresses by
    // slot, CLooperSongBase::NO_HINT for none); every load from now on tries
    // them first. What a load finds does not depend on them.
    void set_page_hints(std::vector<unsigned int> addresses)
    {
        m_vecPageHints = std::move(addresses);
    }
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

    // Copy: the target gets its own copy of the source's song in fresh
    // blocks, through write_file, so a failure leaves it with its previous
    // song or the copy. cached, when not null, holds the source's bytes
    // (cachedLength of them) and saves the read; bytes of another length
    // than the slot's song are not taken. An occupied target is replaced
    // only with overwrite.
    ELooperActionResult copy_slot(unsigned int source, unsigned int target, bool overwrite,
                                  const unsigned char* cached, unsigned int cachedLength,
                                  QObject* receiver);

    // Move and swap rewrite directories only; the audio stays where it is.
    // A move writes the target's directory with the source's chain, then
    // erases the source's information block. A swap of A and B passes
    // through an empty slot F: F takes A's chain, A takes B's, B takes A's,
    // F is erased. Between the steps two slots name the same blocks, but
    // each song is always named by some slot.
    //
    // plan_* check the request against the loaded list and fill op; they
    // send nothing. A swap with one empty slot is planned as a move into it.
    // Planning is refused while two slots share blocks (an interrupted
    // operation has to be settled first).
    ELooperActionResult plan_move(unsigned int source, unsigned int target, bool overwrite,
                                  SSlotOperation& op);
    ELooperActionResult plan_swap(unsigned int a, unsigned int b, SSlotOperation& op);
    // Runs a planned operation, or finishes an interrupted one after a
    // reload: the remaining steps are taken from what the slots hold now.
    // LOOPER_OPERATION_STALE when they match no step of the plan; any other
    // failure leaves the list to be reloaded before the next run.
    ELooperActionResult run_slot_operation(const SSlotOperation& op);
    ESlotOperationState slot_operation_state(const SSlotOperation& op);

    // Pairs of loaded slots whose chains name a common block: what a cut
    // in a move or swap leaves behind. Settle each by running the kept
    // operation, or by deleting the slot that does not keep the song
    // (delete_file erases only its directory).
    std::vector<SSharedChain> find_shared_chains();
    SSlotSong get_slot_song(unsigned int index) const;

    // Where apply_space takes its random start; TUVO::get_random_dword
    // unless a test pins it.
    void set_random_source(std::function<unsigned int()> source);

private:
    bool is_port_closed() const;
    ELooperActionResult check_pair(unsigned int a, unsigned int b) const;
    // Next step of op (0 = first) given what the slots hold; -1 when they
    // match no step, step_count(op) when the operation is complete.
    int next_step(const SSlotOperation& op) const;
    static int step_count(const SSlotOperation& op) { return op.kind == SLOT_MOVE ? 2 : 4; }
    ELooperActionResult run_step(const SSlotOperation& op, int step);
    ELooperActionResult point_slot(unsigned int index, const SSlotSong& song);
    ELooperActionResult clear_slot(unsigned int index);
    // Clears the bits of blocks that no slot names any more.
    void forget_unnamed(const std::bitset<3000>& dropped);

    std::vector<CLooperSongBase*> m_vecSongs;
    std::vector<unsigned int> m_vecPageHints;
    std::bitset<3000> m_bsBlockStatus;
    CUSBConnect* m_pUsbConnect;
    SNandFlashConfig m_sConfig;
    bool m_bLoadComplete;
    int m_iFailedSlot;
    std::function<unsigned int()> m_fnRandom;
    const std::atomic<bool>* m_pCancel = nullptr;
};
