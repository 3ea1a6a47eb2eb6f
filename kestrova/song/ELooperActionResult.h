// Result of every song store operation. The window turns each value into
// its message; the numbers are shown to nobody but must not move.
#pragma once

enum ELooperActionResult
{
    ACTION_OK = 0,
    ACTION_DEVICE_NOT_OPEN = 1,
    ACTION_DEVICE_NOT_SUPPORT = 2,
    ACTION_READ_FAILED = 3,
    ACTION_WRITE_FAILED = 4,
    ACTION_CHECKSUM_ERROR = 5,
    ACTION_SPACE_NOT_ENOUGH = 6,
    ACTION_FILE_TOO_LARGE = 7,
    ACTION_BAD_INDEX = 8,
    ACTION_FLASH_ERASE_FAILED = 9,
    ACTION_INFO_ERASE_FAILED = 10, // kept for its number; the store never produces it
    ACTION_WRITE_FLAG_FAILED = 11,
    // The last load stopped at a slot it could not read, so the blocks of the
    // slots after it are unknown and a write could land on them.
    LOOPER_WRITE_REFUSED = 12,
    // A cancel request was honoured between two flash commands: a read gave
    // no song, a write left the slot's directory as it was.
    LOOPER_CANCELLED = 13,
    // Copy, move and swap: the target holds a song and the caller did not
    // say it may be replaced.
    LOOPER_TARGET_OCCUPIED = 14,
    // The source slot holds no song.
    LOOPER_SOURCE_EMPTY = 15,
    // A swap needs a third, empty slot to pass through and there is none.
    LOOPER_NO_FREE_SLOT = 16,
    // The slots no longer hold what the operation found when it was planned
    // (a song was recorded on the pedal meanwhile); nothing was changed.
    LOOPER_OPERATION_STALE = 17,
    // Two slots name the same song blocks after an interrupted move or swap;
    // that has to be settled before another one starts.
    LOOPER_SHARED_CHAINS = 18
};
