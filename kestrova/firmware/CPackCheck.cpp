#include "firmware/CPackCheck.h"

#include "firmware/CPackFile.h"
#include "util/TUVO.h"

bool CPackCheck::write_layout(CPackFile& pack, unsigned index, const QString& layout_path,
                              QString& error)
{
    unsigned size = 0;
    // The pack's own reason is the one to show. A failed open leaves it
    // untouched after showing its message, so it starts empty here.
    pack.m_strError.clear();
    const unsigned char* text = pack.get_file_config(index, size);
    // Without its own text a block would silently take over the layout of
    // the block handled before it.
    if (!text)
    {
        error = pack.m_strError;
        return false;
    }
    // A failed save has shown the open-failure message already.
    if (!TUVO::WriteFile(layout_path, const_cast<unsigned char*>(text), size))
    {
        error.clear();
        return false;
    }
    return true;
}

CPackCheck::SBlock CPackCheck::check_layout(CPackFile& pack, unsigned index,
                                            const QString& layout_path)
{
    SBlock block;
    if (!write_layout(pack, index, layout_path, block.error))
    {
        block.result = CHECK_NO_CONFIG;
        return block;
    }
    if (!block.layout.load_flash_config(layout_path))
    {
        block.result = CHECK_LAYOUT;
        block.error = block.layout.m_strError;
        return block;
    }
    if (block.layout.m_vecSector.empty())
    {
        block.result = CHECK_NO_SECTOR;
        block.error = QString::asprintf("Data%u layout has no FLASH group", index + 1);
    }
    return block;
}

CPackCheck::SBlock CPackCheck::check_block(CPackFile& pack, unsigned index,
                                           const QString& layout_path)
{
    SBlock block = check_layout(pack, index, layout_path);
    if (block.result != CHECK_OK)
        return block;
    unsigned size = 0;
    if (!pack.get_file_data(index, size))
    {
        block.result = CHECK_RESTORE;
        return block;
    }
    block.image_size = size;
    if (size > block.layout.m_nTotalSize)
    {
        block.result = CHECK_SPACE;
        block.error = "Space not enough !";
    }
    return block;
}
