#include "song/LooperResultText.h"

QString looper_result_text(ELooperActionResult result)
{
    const char* text = "Failed !";
    switch (result)
    {
    case ACTION_OK:
        text = "Successful !";
        break;
    case ACTION_DEVICE_NOT_OPEN:
        text = "Device not open !";
        break;
    case ACTION_DEVICE_NOT_SUPPORT:
        text = "Device not support !";
        break;
    case ACTION_READ_FAILED:
        text = "Read data failed!";
        break;
    case ACTION_WRITE_FAILED:
        text = "Write data failed!";
        break;
    case ACTION_CHECKSUM_ERROR:
        text = "Checksum error!";
        break;
    case ACTION_SPACE_NOT_ENOUGH:
    case ACTION_BAD_INDEX:
        text = "Space not enough!";
        break;
    case ACTION_FILE_TOO_LARGE:
        text = "File too large!";
        break;
    case ACTION_FLASH_ERASE_FAILED:
        text = "FLASH erase failed!";
        break;
    case ACTION_INFO_ERASE_FAILED:
        text = "File info erase failed!";
        break;
    case ACTION_WRITE_FLAG_FAILED:
        text = "Write wav flag failed!";
        break;
    case LOOPER_WRITE_REFUSED:
        text = "Nothing was written: the song list could not be read completely from the pedal, "
               "so a new song could overwrite one that was not read. Replug the pedal to read "
               "the song list again.";
        break;
    case LOOPER_CANCELLED:
        text = "Cancelled.";
        break;
    case LOOPER_TARGET_OCCUPIED:
        text = "The target slot holds a song; nothing was changed.";
        break;
    case LOOPER_SOURCE_EMPTY:
        text = "The source slot holds no song.";
        break;
    case LOOPER_NO_FREE_SLOT:
        text = "A swap needs one empty slot on the pedal; there is none.";
        break;
    case LOOPER_OPERATION_STALE:
        text = "The slots changed on the pedal since the operation began; nothing was changed. "
               "Check which slot keeps the song.";
        break;
    case LOOPER_SHARED_CHAINS:
        text = "Two slots hold the same song after an interrupted move or swap; settle which "
               "slot keeps it first.";
        break;
    }
    return QString::fromLatin1(text);
}
