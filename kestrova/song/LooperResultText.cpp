/*
 * Turns the result of a song store action into a sentence for the user. A switch picks an English
 * literal, and a single lookup at the end translates it, so the cases themselves do no
 * translating. The literal is both the text and the key of the translation, so the wording here
 * and in the translation files has to change together.
 */
#include "song/LooperResultText.h"

#include <QCoreApplication>

// A new enumerator needs its own case here. Without one it still compiles and the user reads only
// the general failure text.
QString looper_result_text(ELooperActionResult result)
{
    // The starting value serves each result that has no case below, so text is never null at the
    // lookup. QT_TRANSLATE_NOOP only marks a literal for Qt's extraction tool and yields it
    // unchanged; its context must equal the one given to translate() at the end, or the lookup
    // finds nothing and returns the English.
    const char* text = QT_TRANSLATE_NOOP("LooperResult", "Failed !");
    switch (result)
    {
    case ACTION_OK:
        text = QT_TRANSLATE_NOOP("LooperResult", "Successful !");
        break;
    case ACTION_DEVICE_NOT_OPEN:
        text = QT_TRANSLATE_NOOP("LooperResult", "Device not open !");
        break;
    case ACTION_DEVICE_NOT_SUPPORT:
        text = QT_TRANSLATE_NOOP("LooperResult", "Device not support !");
        break;
    case ACTION_READ_FAILED:
        text = QT_TRANSLATE_NOOP("LooperResult", "Read data failed!");
        break;
    case ACTION_WRITE_FAILED:
        text = QT_TRANSLATE_NOOP("LooperResult", "Write data failed!");
        break;
    case ACTION_CHECKSUM_ERROR:
        text = QT_TRANSLATE_NOOP("LooperResult", "Checksum error!");
        break;
    // Two results share one sentence, so the shown text alone does not tell which of them
    // occurred.
    case ACTION_SPACE_NOT_ENOUGH:
    case ACTION_BAD_INDEX:
        text = QT_TRANSLATE_NOOP("LooperResult", "Space not enough!");
        break;
    case ACTION_FILE_TOO_LARGE:
        text = QT_TRANSLATE_NOOP("LooperResult", "File too large!");
        break;
    case ACTION_FLASH_ERASE_FAILED:
        text = QT_TRANSLATE_NOOP("LooperResult", "FLASH erase failed!");
        break;
    case ACTION_INFO_ERASE_FAILED:
        text = QT_TRANSLATE_NOOP("LooperResult", "File info erase failed!");
        break;
    case ACTION_WRITE_FLAG_FAILED:
        text = QT_TRANSLATE_NOOP("LooperResult", "Write wav flag failed!");
        break;
    case LOOPER_WRITE_REFUSED:
        text = QT_TRANSLATE_NOOP(
            "LooperResult",
            "Nothing was written: the song list could not be read completely from the pedal, "
            "so a new song could overwrite one that was not read. Replug the pedal to read "
            "the song list again.");
        break;
    case LOOPER_CANCELLED:
        text = QT_TRANSLATE_NOOP("LooperResult", "Cancelled.");
        break;
    case LOOPER_TARGET_OCCUPIED:
        text =
            QT_TRANSLATE_NOOP("LooperResult", "The target slot holds a song; nothing was changed.");
        break;
    case LOOPER_SOURCE_EMPTY:
        text = QT_TRANSLATE_NOOP("LooperResult", "The source slot holds no song.");
        break;
    case LOOPER_NO_FREE_SLOT:
        text = QT_TRANSLATE_NOOP("LooperResult",
                                 "A swap needs one empty slot on the pedal; there is none.");
        break;
    case LOOPER_OPERATION_STALE:
        text = QT_TRANSLATE_NOOP(
            "LooperResult",
            "The slots changed on the pedal since the operation began; nothing was changed. "
            "Check which slot keeps the song.");
        break;
    case LOOPER_SHARED_CHAINS:
        text = QT_TRANSLATE_NOOP(
            "LooperResult",
            "Two slots hold the same song after an interrupted move or swap; settle which "
            "slot keeps it first.");
        break;
    }
    // The command line installs no translator, so it keeps the English words.
    return QCoreApplication::translate("LooperResult", text);
}
