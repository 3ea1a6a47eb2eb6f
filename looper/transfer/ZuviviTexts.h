// Every text the Zuvivi tool shows, in one place so that tests compare them exactly.
#pragma once

namespace ZuviviTexts
{
constexpr const char* TITLE = "Zuvivi";
constexpr const char* QUESTION_TITLE = " ";
constexpr const char* ABOUT_TITLE = "关于 Zuvivi";
constexpr const char* ABOUT_MENU = "关于 Zuvivi(&A)...";
constexpr const char* ABOUT_VERSION = "Zuvivi，9.0 版";
constexpr const char* ABOUT_OK = "确定";

constexpr const char* WAVE_FILTER = "WAVE Files (*.wav))|*.wav||";
constexpr const char* EXPORT_NAME = "Zuvivi";
constexpr const char* EXPORT_SUFFIX = "wav";

constexpr const char* DEVICE_OPEN_ERROR = "Device Open Error";
constexpr const char* FIRMWARE_QUESTION =
    "The looper pedal does not match the software. Do you want to update?";
constexpr const char* IMPORT_WARNING =
    "Warning: It will delete the existing content of looper. Do you want to continue?";
constexpr const char* EXPORT_NOT_FOUND = "Export file not found";
constexpr const char* FILE_CREATION_ERROR = "File Creation Error";
constexpr const char* RECEIVE_COMPLETE = "Receive Complete";
constexpr const char* CANT_OPEN_FILE = "Can't open the file";
constexpr const char* FORMAT_WRONG = "The file format is wrong";
constexpr const char* SEND_COMPLETE = "Send Complete";

// Failures the tool reports in addition to the ones above.
constexpr const char* FIRMWARE_VERSION_ERROR =
    "The looper pedal did not report its firmware version";
constexpr const char* FIRMWARE_UPDATE_FAILED = "Firmware Update Failed";
constexpr const char* RECEIVE_FAILED =
    "Receive Failed: the looper pedal stopped answering. No file was written.";
constexpr const char* SEND_FAILED =
    "Send Failed: the looper pedal stopped answering. The song on the looper may be incomplete.";
constexpr const char* NO_AUDIO_DATA = "The file holds no audio data";
constexpr const char* FILE_WRITE_ERROR = "File Write Error";
constexpr const char* FILE_READ_ERROR = "File Read Error";
constexpr const char* SONG_TOO_LONG = "The song is too long for a WAV file";
constexpr const char* FILE_TOO_LONG = "The file is too long for the looper pedal";

// The dialog's own words: the picture buttons' tooltips and the note shown
// while no pedal is connected.
constexpr const char* EXPORT_TIP = "Export the song to a WAV file";
constexpr const char* IMPORT_TIP = "Import a WAV file into the pedal";
constexpr const char* NO_PEDAL = "No pedal connected";
} // namespace ZuviviTexts
