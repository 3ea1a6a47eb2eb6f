// The firmware update of a connected pedal from one pack file: read the pack
// once and validate it, match its product id, place every block by its
// layout, check the whole pack (types, images, overlaps), erase all blocks'
// sectors in rising address order, then write and verify the blocks in
// falling order, the first sector of a system-flash block last (a write that
// breaks off leaves the boot sector erased, and the same update run again
// repairs the pedal).
//
// Nothing is erased before the whole pack has passed, and after the check
// the update works only from the pack and layouts held in memory: no file
// is read or written between the first erase and the last write.
//
// Ownership: borrows the connection and the pack reader for its lifetime;
// owns nothing. Thread: GUI thread; the flash commands and TUVO::PeekAndPump
// let other events run, so the caller holds a busy work state meanwhile.
// Failure: false after the message of the failing step has been shown
// (through TUVO::AfxMessageBox); the caller shows the final result with
// show_result. The downloaded pack is removed after the update from it.
#pragma once

#include "device/CUSBConnect.h"
#include "firmware/CPackCheck.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class CPackFile;
class QObject;

class CFirmwareUpdater
{
public:
    // (data block index, start address of the block's first sector)
    using SBlockOrder = std::pair<unsigned, unsigned>;

    // receiver gets the flash write's progress events (may be null).
    // app_folder ends in "/"; empty means the executable's folder.
    CFirmwareUpdater(CUSBConnect* connect, CPackFile* pack, QObject* receiver,
                     const QString& app_folder = QString());

    // Called with the progress bar value the update sets itself: 0..80
    // while erasing, 100 after each block's write.
    void set_progress_setter(std::function<void(int)> setter) { m_fnProgress = std::move(setter); }

    // shift_held tells whether the user holds Shift, accepting a pack for
    // another product. It is asked at the product check, after any download,
    // so a Shift pressed while the pack downloads counts.
    using ShiftReader = std::function<bool()>;
    bool update_from_pack(const QString& path, const ShiftReader& shift_held);
    // Downloads url to "~webfirmware.dat", updates from it, removes it.
    bool update_from_web(const QString& url, const ShiftReader& shift_held);
    // The same with the keyboard's state known beforehand.
    bool update_from_pack(const QString& path, bool shift_held)
    {
        return update_from_pack(path, ShiftReader([shift_held] { return shift_held; }));
    }
    bool update_from_web(const QString& url, bool shift_held)
    {
        return update_from_web(url, ShiftReader([shift_held] { return shift_held; }));
    }

    bool order_blocks_by_address(std::vector<SBlockOrder>& out);
    bool erase_block_sectors(const CFlashConfig& layout, unsigned size);
    bool write_block(const CFlashConfig& layout, const unsigned char* image, unsigned size);
    // The same from a layout file (its load failure is shown).
    bool erase_block_sectors(const QString& layout_path, unsigned size);
    bool write_block(const QString& layout_path, const unsigned char* image, unsigned size);
    unsigned write_first_sector_last(EFlashType type, unsigned start, unsigned first_sector_size,
                                     const unsigned char* image, unsigned size);

    // Version word from a list entry such as fw_V1.0.5 or fw-v2.1.0_beta.
    static unsigned get_version_from_file_name(const QString& name);
    // Asks "Update" when the entry is not newer than the pedal; true to go on.
    static bool confirm_version(const QString& entry_name, unsigned device_version);
    // "Successful!" or "Failed!".
    static void show_result(bool ok);

    QString web_pack_path() const { return m_strAppFolder + "~webfirmware.dat"; }

private:
    // The blocks in erase order, each checked with its layout and image size.
    bool check_pack(const std::vector<SBlockOrder>& order, std::vector<CPackCheck::SBlock>& plan);
    bool run_passes(const std::vector<CPackCheck::SBlock>& plan);
    void set_progress(int value);

    CUSBConnect* m_pConnect;
    CPackFile* m_pPack;
    QObject* m_pReceiver;
    QString m_strAppFolder;
    std::function<void(int)> m_fnProgress;
};
