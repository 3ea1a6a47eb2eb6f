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

// The proof that a slot holds a song whose bytes Kestrova has: one flash
// sum per block of the slot's chain, over exactly the flash that block
// holds of the song (two ranges for a first block the song does not fill:
// its audio page 0 lies in its last page), each compared with the sum
// Kestrova computes from the bytes. The bytes between a page's audio and
// the next page are counted as erased, as every write leaves them; a pedal
// that writes them makes the proof fail, and the song is read instead.
struct SBlockSum
{
    unsigned int address;
    unsigned int length;
    quint16 expected;
};
// The ranges and sums for bytes in the slot's chain; false for an empty
// slot, a length other than the slot's, or a layout this does not know.
bool block_sums(CLooperSongBase& song, const QByteArray& bytes, QVector<SBlockSum>& sums);

enum EProof
{
    PROOF_HOLDS = 0,    // every block's sum agrees
    PROOF_DIFFERS = 1,  // a sum differs, or the slot cannot hold these bytes
    PROOF_NO_ANSWER = 2 // the pedal did not answer a sum: nothing is known
};
// Asks the pedal each block's sum in chain order and stops at the first
// that differs. exchanges, when given, receives the sums asked.
EProof prove(CLooperSongBase& song, CUSBConnect& link, const QByteArray& bytes,
             int* exchanges = nullptr);
} // namespace SongFingerprint
