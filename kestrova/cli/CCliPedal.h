// The pedal the command line works on: the one pedal on the MIDI ports, or
// the one picked by name when several are connected (found as the window
// finds them, CPedalFinder). Virtual pedals whose flash is kept in files
// (created empty for a model when missing; the demo's file format) take
// the place of the MIDI ports; several may be plugged in at once.
//
// Ownership: owns the device object, the song store and, for virtual
// pedals, the pedals and the virtual MIDI system it installs as the backend.
// Thread: main thread. Failure: false with the window's words in error().
#pragma once

#include "device/CPedalFinder.h"
#include "device/CUSBConnect.h"
#include "song/CLooperSongData.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CVirtualMidiSystem;
class CVirtualPedal;
struct SModelInfo;

class CCliPedal
{
public:
    CCliPedal();
    ~CCliPedal();

    // Plugs in a virtual pedal of model_id kept in file, after those plugged
    // before. KESTROVA_VIRTUAL_LINK=usb in the environment makes it answer
    // at the speed of the real USB link (usb*N: N times that speed).
    bool use_virtual(const QString& file, unsigned int model_id);

    // The pedal connect() opens when several are connected: a name as
    // pedals() lists it, its number in that list (from 1) or its model's
    // name. Empty: there must be exactly one pedal.
    void set_wanted(const QString& name) { m_strWanted = name; }
    // Every pedal connected, each identified and closed again.
    bool pedals(std::vector<SPedalPort>& found);
    // One line per pedal: number, name, model, mode and port pair.
    static QString pedal_lines(const std::vector<SPedalPort>& pedals);
    static QString model_name(const SPedalPort& pedal);
    // The last pedals() stopped at a limit before every port was tried.
    bool search_cut() const { return m_bSearchCut; }

    // Opens the pedal (set_wanted). needUpdateMode: a pedal in app mode is
    // asked to enter update mode (as the window does) and the call fails.
    bool connect(bool needUpdateMode);
    // connect(true), then loads the song list of a model that has songs;
    // beforeLoad (when given) sees the store first, once the pedal is known.
    bool connect_songs(const std::function<void(CLooperSongData&)>& beforeLoad = {});

    // Saves the virtual pedal's flash when a command changed it; true when
    // there was nothing to do or the file was written whole.
    bool save();

    CUSBConnect& usb() { return m_usb; }
    // The port pair connect() opened.
    const SPedalPort& connected() const { return m_connected; }
    CLooperSongData& store() { return m_store; }
    const SModelInfo* model() const;
    const QString& error() const { return m_strError; }
    // The first virtual pedal plugged in, null when none.
    CVirtualPedal* virtual_pedal()
    {
        return m_vecVirtual.empty() ? nullptr : m_vecVirtual[0].pedal.get();
    }

private:
    struct SVirtual
    {
        std::unique_ptr<CVirtualPedal> pedal;
        QString file;
        unsigned long long flash_commands = 0;
        bool requested = false;
    };
    bool save(SVirtual& v);
    // The pedal to open among those found; false with the reason in error().
    bool pick(const std::vector<SPedalPort>& found, SPedalPort& chosen);

    CUSBConnect m_usb;
    CLooperSongData m_store;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::vector<SVirtual> m_vecVirtual;
    QString m_strWanted;
    SPedalPort m_connected;
    bool m_bSearchCut = false;
    QString m_strError;
};
