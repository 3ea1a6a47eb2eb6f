// The shipped MIDI backend: the system's MIDI ports through RtMidi.
//
// The MIDI system is chosen once per process by the setting
// "/Config/MidiApi": "alsa", "jack", or empty (or anything else) for
// RtMidi's own choice.
//
// JACK never gives an input and an output port the same name, so the pedal's
// pair cannot be found by equal names there: on JACK a port's pair name is
// its name with the direction words (in, out, input, output, capture,
// playback, standing as whole words between non-letters) taken out.
// "a2j:PULSE TRACK [20] (capture): PULSE TRACK MIDI 1" and
// "a2j:PULSE TRACK [20] (playback): PULSE TRACK MIDI 1" then form a pair, and
// so do "system:midi_capture_1" and "system:midi_playback_1". On ALSA the
// pair name is the port name itself.
//
// Ownership: each created port object owns its RtMidi object.
// Threads: as RtMidi; the input callback runs on RtMidi's own thread. Port
// objects may be created on several threads at once.
// Failure: every RtMidi error is thrown as CMidiError with RtMidi's text.
// Nothing goes to stderr: RtMidi's messages, warnings included, and the
// messages of the ALSA and JACK libraries are written to the log file, each
// distinct text once per process.
#pragma once

#include "midi/CMidiPorts.h"

#include <QString>

class CRtMidiBackend : public CMidiBackend
{
public:
    enum EApi
    {
        API_DEFAULT, // RtMidi's own choice
        API_ALSA,
        API_JACK
    };

    explicit CRtMidiBackend(EApi api = API_DEFAULT);

    // "alsa" or "jack" (any case, blanks around ignored); anything else is
    // API_DEFAULT.
    static EApi api_from_setting(const QString& text);
    // The pair name of a JACK port (see above).
    static std::string jack_pair_name(const std::string& portName);

    EApi api() const { return m_eApi; }

    std::unique_ptr<CMidiInPort> create_in(const std::string& clientName,
                                           unsigned int queueSizeLimit) override;
    std::unique_ptr<CMidiOutPort> create_out(const std::string& clientName) override;

    // Writes text to the log file unless the same text was logged before in
    // this process. Returns whether it was written. Any thread.
    static bool log_once(const std::string& text);

private:
    const EApi m_eApi;
};
