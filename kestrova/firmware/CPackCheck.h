// Checks a validated pack before anything is erased: each block's layout
// text must load as a layout with a first sector of a flash type the pedal
// has; its image must restore, hold at least one byte and fit the layout;
// and no two blocks may erase or write the same bytes.
//
// Stateless; GUI thread (it uses the pack's shared buffer). Works on the
// pack's bytes in memory, never on files. Failure: the result names the
// step and carries the text to show (empty for a failed restoration, which
// shows no message of its own).
#pragma once

#include "firmware/CFlashConfig.h"

#include <QString>

#include <vector>

class CPackFile;

class CPackCheck
{
public:
    enum EResult
    {
        CHECK_OK,
        CHECK_NO_CONFIG, // the layout text cannot be read
        CHECK_LAYOUT,    // the layout text does not load
        CHECK_NO_SECTOR, // the layout holds no flash group
        CHECK_TYPE,      // the layout names a flash the pedal does not have
        CHECK_RESTORE,   // the image does not restore
        CHECK_EMPTY,     // the image holds no byte
        CHECK_SPACE,     // the image is larger than the layout
        CHECK_OVERLAP    // two blocks erase or write the same bytes
    };

    struct SBlock
    {
        unsigned index = 0; // data block number from 0, in file order
        EResult result = CHECK_OK;
        QString error;
        CFlashConfig layout;     // as loaded (valid when the layout step passed)
        uint32_t image_size = 0; // restored size (valid after the restore step)

        // Sectors the update erases for the image (valid after check_block).
        unsigned erase_count() const
        {
            return layout.envaluate_sector_count_to_save_data(image_size);
        }
    };

    // Loads the layout text of block index and checks its flash type.
    static SBlock check_layout(CPackFile& pack, unsigned index);

    // check_layout, then restores the image and checks that it is not empty
    // and fits.
    static SBlock check_block(CPackFile& pack, unsigned index);

    // Blocks that passed check_block: the first pair (in the order given)
    // whose erased sectors or written bytes meet in the same flash; result
    // CHECK_OVERLAP with the text to show, or CHECK_OK.
    static SBlock check_overlaps(const std::vector<SBlock>& blocks);
};
