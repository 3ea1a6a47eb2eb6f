// The shipped MIDI backend: the system's MIDI ports through RtMidi.
//
// Ownership: each created port object owns its RtMidi object.
// Threads: as RtMidi; the input callback runs on RtMidi's own thread.
// Failure: every RtMidiError is rethrown as CMidiError with the same text;
// RtMidi's warnings are printed by RtMidi and change nothing.
#pragma once

#include "midi/CMidiPorts.h"

class CRtMidiBackend : public CMidiBackend
{
public:
    std::unique_ptr<CMidiInPort> create_in(const std::string& clientName,
                                           unsigned int queueSizeLimit) override;
    std::unique_ptr<CMidiOutPort> create_out(const std::string& clientName) override;
};
