// Checks the blocks of a validated pack before anything is erased: each
// block's layout text must be readable, load as a layout and hold a first
// sector; its image must restore and fit the layout.
//
// Stateless; GUI thread (it uses the pack's shared buffer and may show the
// open-failure message of the file helpers). Failure: the result names the
// step and carries the text to show: empty when there is nothing more to
// say (a failed restoration, or a failed open whose message was shown).
#pragma once

#include "firmware/CFlashConfig.h"

#include <QString>

class CPackFile;

class CPackCheck
{
public:
    enum EResult
    {
        CHECK_OK,
        CHECK_NO_CONFIG, // the layout text cannot be read or saved
        CHECK_LAYOUT,    // the layout file does not load
        CHECK_NO_SECTOR, // the layout holds no flash group
        CHECK_RESTORE,   // the image does not restore
        CHECK_SPACE      // the image is larger than the layout
    };

    struct SBlock
    {
        EResult result = CHECK_OK;
        QString error;
        CFlashConfig layout;     // as loaded (valid when the layout step passed)
        uint32_t image_size = 0; // restored size (valid after the restore step)
    };

    // Writes the layout text of block index to layout_path and loads it.
    static SBlock check_layout(CPackFile& pack, unsigned index, const QString& layout_path);

    // check_layout, then restores the image and checks that it fits.
    static SBlock check_block(CPackFile& pack, unsigned index, const QString& layout_path);

    // Writes the layout text of block index to layout_path; false when the
    // text cannot be read (error: the pack's reason) or the file written
    // (error empty: the open-failure message was shown).
    static bool write_layout(CPackFile& pack, unsigned index, const QString& layout_path,
                             QString& error);
};
