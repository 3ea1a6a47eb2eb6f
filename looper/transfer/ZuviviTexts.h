// Every text the Zuvivi tool shows, in one place so that tests compare them exactly.
// The English ones are translated where they are shown (context "ZuviviTexts");
// the Chinese ones and the program's name are the same in every language.
#pragma once

#include <QtGlobal>

namespace ZuviviTexts
{
constexpr const char* TITLE = "Zuvivi";
constexpr const char* QUESTION_TITLE = " ";
constexpr const char* ABOUT_TITLE = "关于 Zuvivi";
constexpr const char* ABOUT_MENU = "关于 Zuvivi(&A)...";
constexpr const char* ABOUT_VERSION = "Zuvivi，9.0 版";
constexpr const char* ABOUT_OK = "确定";

constexpr const char* WAVE_FILTER = QT_TRANSLATE_NOOP("ZuviviTexts", "WAVE Files (*.wav))|*.wav||");
constexpr const char* EXPORT_NAME = "Zuvivi";
constexpr const char* EXPORT_SUFFIX = "wav";

constexpr const char* DEVICE_OPEN_ERROR = QT_TRANSLATE_NOOP("ZuviviTexts", "Device Open Error");
constexpr const char* FIRMWARE_QUESTION = QT_TRANSLATE_NOOP(
    "ZuviviTexts", "The looper pedal does not match the software. Do you want to update?");
constexpr const char* IMPORT_WARNING = QT_TRANSLATE_NOOP(
    "ZuviviTexts",
    "Warning: It will delete the existing content of looper. Do you want to continue?");
constexpr const char* EXPORT_NOT_FOUND = QT_TRANSLATE_NOOP("ZuviviTexts", "Export file not found");
constexpr const char* FILE_CREATION_ERROR = QT_TRANSLATE_NOOP("ZuviviTexts", "File Creation Error");
constexpr const char* RECEIVE_COMPLETE = QT_TRANSLATE_NOOP("ZuviviTexts", "Receive Complete");
constexpr const char* CANT_OPEN_FILE = QT_TRANSLATE_NOOP("ZuviviTexts", "Can't open the file");
constexpr const char* FORMAT_WRONG = QT_TRANSLATE_NOOP("ZuviviTexts", "The file format is wrong");
constexpr const char* SEND_COMPLETE = QT_TRANSLATE_NOOP("ZuviviTexts", "Send Complete");

// Failures the tool reports in addition to the ones above.
// %1: the file's name.
constexpr const char* EXPORT_REPLACE_QUESTION =
    QT_TRANSLATE_NOOP("ZuviviTexts", "%1 already exists. Do you want to replace it?");
constexpr const char* FIRMWARE_VERSION_ERROR =
    QT_TRANSLATE_NOOP("ZuviviTexts", "The looper pedal did not report its firmware version");
// %1: the pedal's firmware version as a number.
constexpr const char* FIRMWARE_NONE_CARRIED = QT_TRANSLATE_NOOP(
    "ZuviviTexts",
    "This pedal has firmware %1; this copy of Zuvivi carries none to update it with.");
// Carried images refused before anything is offered.
constexpr const char* FIRMWARE_BAD_SIGNATURE =
    QT_TRANSLATE_NOOP("ZuviviTexts", "The firmware this copy of Zuvivi carries for this pedal is "
                                     "not signed by the release key. Nothing was written.");
// %1: the model the image is signed for, %2: the pedal's model.
constexpr const char* FIRMWARE_OTHER_MODEL =
    QT_TRANSLATE_NOOP("ZuviviTexts", "The firmware this copy of Zuvivi carries is signed for %1, "
                                     "not for this pedal (%2). Nothing was written.");
// %1: the image's size, %2: the size the pedal takes, both in bytes.
constexpr const char* FIRMWARE_WRONG_SIZE =
    QT_TRANSLATE_NOOP("ZuviviTexts", "The firmware this copy of Zuvivi carries has %1 bytes; this "
                                     "pedal takes %2. Nothing was written.");
constexpr const char* FIRMWARE_UPDATE_FAILED =
    QT_TRANSLATE_NOOP("ZuviviTexts", "Firmware Update Failed");
constexpr const char* RECEIVE_FAILED = QT_TRANSLATE_NOOP(
    "ZuviviTexts", "Receive Failed: the looper pedal stopped answering. No file was written.");
constexpr const char* SEND_FAILED = QT_TRANSLATE_NOOP(
    "ZuviviTexts",
    "Send Failed: the looper pedal stopped answering. The song on the looper may be incomplete.");
constexpr const char* NO_AUDIO_DATA =
    QT_TRANSLATE_NOOP("ZuviviTexts", "The file holds no audio data");
constexpr const char* FILE_WRITE_ERROR = QT_TRANSLATE_NOOP("ZuviviTexts", "File Write Error");
constexpr const char* FILE_READ_ERROR = QT_TRANSLATE_NOOP("ZuviviTexts", "File Read Error");
constexpr const char* SONG_TOO_LONG =
    QT_TRANSLATE_NOOP("ZuviviTexts", "The song is too long for a WAV file");
constexpr const char* FILE_TOO_LONG =
    QT_TRANSLATE_NOOP("ZuviviTexts", "The file is too long for the looper pedal");

// The dialog's own words: the picture buttons' tooltips and the note shown
// while no pedal is connected.
constexpr const char* EXPORT_TIP =
    QT_TRANSLATE_NOOP("ZuviviTexts", "Export the song to a WAV file");
constexpr const char* IMPORT_TIP =
    QT_TRANSLATE_NOOP("ZuviviTexts", "Import a WAV file into the pedal");
constexpr const char* NO_PEDAL = QT_TRANSLATE_NOOP("ZuviviTexts", "No pedal connected");
} // namespace ZuviviTexts
