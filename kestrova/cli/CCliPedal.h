// The pedal the command line works on: the first pedal on the MIDI ports,
// found as the window finds it, or a virtual pedal whose flash is kept in a
// file (created empty for a model when missing; the demo's file format).
//
// Ownership: owns the device object, the song store and, for a virtual
// pedal, the pedal and the virtual MIDI system it installs as the backend.
// Thread: main thread. Failure: false with the window's words in error().
#pragma once

#include "device/CUSBConnect.h"
#include "song/CLooperSongData.h"

#include <QString>

#include <memory>

class CVirtualMidiSystem;
class CVirtualPedal;
struct SModelInfo;

class CCliPedal
{
public:
    CCliPedal();
    ~CCliPedal();

    // A virtual pedal of model_id kept in file. KESTROVA_VIRTUAL_LINK=usb in
    // the environment makes it answer at the speed of the real USB link
    // (usb*N: N times that speed).
    bool use_virtual(const QString& file, unsigned int model_id);

    // Opens the first pedal. needUpdateMode: a pedal in app mode is asked to
    // enter update mode (as the window does) and the call fails.
    bool connect(bool needUpdateMode);
    // connect(true), then loads the song list of a model that has songs.
    bool connect_songs();

    // Saves the virtual pedal's flash when a command changed it; true when
    // there was nothing to do or the file was written whole.
    bool save();

    CUSBConnect& usb() { return m_usb; }
    CLooperSongData& store() { return m_store; }
    const SModelInfo* model() const;
    const QString& error() const { return m_strError; }
    CVirtualPedal* virtual_pedal() { return m_pPedal.get(); }

private:
    CUSBConnect m_usb;
    CLooperSongData m_store;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    QString m_strFile;
    unsigned long long m_nFlashCommands = 0;
    bool m_bRequested = false;
    QString m_strError;
};
