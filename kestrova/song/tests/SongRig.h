// Test rig for the song store: a virtual pedal of one model plugged into a
// virtual MIDI system, an open CUSBConnect, a scripted prompt and a store.
// Also a small reader that decodes a slot straight from the pedal's NAND,
// written from the on-flash layout alone (it shares no code with the store).
#pragma once

#include "device/CUSBConnect.h"
#include "device/ModelInfo.h"
#include "song/CLooperSongData.h"
#include "util/CScriptedPrompt.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deterministic song bytes: byte i of song seed.
inline unsigned char song_byte(unsigned int seed, unsigned int i)
{
    unsigned int x = (i + 1) * 2654435761u ^ (seed * 40503u);
    x ^= x >> 15;
    return static_cast<unsigned char>(x ^ (x >> 8));
}
std::vector<unsigned char> make_song(unsigned int seed, unsigned int length);

struct SSongRig
{
    explicit SSongRig(unsigned int model);
    ~SSongRig();

    bool reopen(); // as the window does after a replug
    // Restores power and stops the helper that ends the host's waits.
    void power_on();
    // Cuts power after n more commands; while it is off the host's pending
    // reads are ended at once instead of after their long time-outs.
    void power_cut_after(unsigned int n);

    const SNandFlashConfig& cfg() const { return *model->nand_config; }
    unsigned int per_block() const { return cfg().pages_per_block * cfg().page_data_size; }

    const SModelInfo* model;
    CVirtualMidiSystem sys;
    std::unique_ptr<CVirtualPedal> pedal;
    CUSBConnect conn;
    CScriptedPrompt prompt;
    std::unique_ptr<CLooperSongData> store;

private:
    std::atomic<bool> m_bKick{false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_kickMutex;
    std::thread m_kicker;
};

// What the NAND says about a slot.
struct SNandSlot
{
    bool empty = true;
    int page = -1;                     // page of the valid directory
    unsigned int length = 0;           // song length in bytes as the layout defines it
    unsigned int used = 0;             // blocks the length needs
    std::vector<unsigned short> chain; // every block the directory lists
    QString error;                     // layout rule broken, empty when none
};
SNandSlot decode_slot(const CVirtualPedal& pedal, const SModelInfo& model, unsigned int slot);

// Walks chain as the layout orders pages and compares what was written for a
// source of sourceLength bytes: the source, zeros up to a whole frame, the
// rest of every page erased. Empty when all is well, else the first fault.
QString check_nand_song(const CVirtualPedal& pedal, const SNandFlashConfig& cfg,
                        const std::vector<unsigned short>& chain, unsigned int seed,
                        unsigned int sourceLength);

// The bytes of a decoded slot, page by page in the layout's order (the
// first block's audio page 0 lies in its last page).
std::vector<unsigned char> read_nand_song(const CVirtualPedal& pedal, const SNandFlashConfig& cfg,
                                          const SNandSlot& slot);

// Directory images for crafting NAND contents.
std::vector<unsigned char> make_info_page(const SNandFlashConfig& cfg,
                                          const std::vector<unsigned short>& chain,
                                          unsigned int frames);
std::vector<unsigned char> make_old_record(const std::vector<unsigned short>& chain,
                                           unsigned short block, unsigned char page,
                                           unsigned char frame, unsigned char valid = 1);
unsigned int nand_address(const SNandFlashConfig& cfg, unsigned int block, unsigned int page);

// Collects the song store's debug lines while alive.
struct SDebugCapture
{
    SDebugCapture();
    ~SDebugCapture();
    QStringList lines;
};
