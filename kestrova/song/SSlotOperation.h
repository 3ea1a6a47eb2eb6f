// Moving and swapping songs between slots by their directories alone. The
// caller plans an operation, keeps the plan somewhere that survives a power
// cut, runs it, and forgets the plan once the run returns ACTION_OK. After a
// cut (or any failure) it reloads the song list and runs the kept plan again:
// the store works out from the slots how far the operation came and does
// the rest, or refuses when the slots no longer match the plan.
#pragma once

#include <vector>

// What a slot held when an operation was planned.
struct SSlotSong
{
    unsigned int length = 0;           // bytes; 0 for an empty slot
    std::vector<unsigned short> chain; // the data blocks used, in song order

    bool empty() const { return length == 0; }
    bool operator==(const SSlotSong& other) const
    {
        return length == other.length && chain == other.chain;
    }
    bool operator!=(const SSlotSong& other) const { return !(*this == other); }
};

enum ESlotOperation
{
    SLOT_MOVE = 0, // target takes the source's song, the source is emptied
    SLOT_SWAP = 1  // the two songs change places through an empty slot
};

// How far a planned operation has come, as the slots show it.
enum ESlotOperationState
{
    SLOT_OP_NOT_BEGUN = 0,
    SLOT_OP_INTERRUPTED = 1, // some steps done: two slots may name the same song
    SLOT_OP_DONE = 2,
    SLOT_OP_STALE = 3 // the slots hold something the plan cannot lead to
};

struct SSlotOperation
{
    static constexpr unsigned int NO_SLOT = 0xFFFFFFFF;

    ESlotOperation kind = SLOT_MOVE;
    unsigned int source = 0;
    unsigned int target = 0;
    unsigned int free_slot = NO_SLOT; // swap: the empty slot it passes through
    SSlotSong source_song;
    SSlotSong target_song;
};

// Two slots whose chains name a block in common.
struct SSharedChain
{
    unsigned int first;
    unsigned int second;
};
