// The directory part of a slot's fingerprint, taken from what the song list
// load already read: the song length, a hash of the block chain and the
// address of the valid directory page. The directory page moves on with
// every write of the slot in both layouts, so a song written on the pedal
// behind Kestrova's back changes the fingerprint even where its length and
// blocks happen to agree. The flash sums are the caller's to add.
//
// Thread and ownership: free functions over a loaded song object.
#pragma once

#include "library/SongLibraryTypes.h"

class CLooperSongBase;
class CUSBConnect;

namespace SongFingerprint
{
// SHA-256 (hex) of the chain entries, each as two bytes little-endian.
QByteArray chain_hash(const unsigned short* chain, unsigned int count);

// False for an empty slot, a slot with no known directory page, or a
// layout this does not know; fingerprint is then unchanged.
bool from_slot(CLooperSongBase& song, SSlotFingerprint& fingerprint);

// Adds the pedal's flash sums over the song's blocks: one sum per run of
// consecutive chain blocks (as long as one answer can name), so a song
// written in one piece costs one or a few exchanges; its audio stays on
// the pedal. False, with flash_sums left empty, when a sum is not had.
bool add_flash_sums(CLooperSongBase& song, CUSBConnect& link, SSlotFingerprint& fingerprint);

// The ranges add_flash_sums sums, in chain order: (first block, blocks),
// each at most CUSBConnect::MAX_SUM_LENGTH bytes. False for an empty slot.
struct SSumRun
{
    unsigned int first;
    unsigned int count;
};
bool sum_runs(CLooperSongBase& song, QVector<SSumRun>& runs, unsigned int& blockBytes);
} // namespace SongFingerprint
