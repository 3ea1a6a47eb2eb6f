// Finds pedals among the computer's MIDI ports, for the window and the
// command line alike.
//
// A candidate is an input port and an output port that share a pair name
// (CMidiPortBase::getPairName). Each candidate is opened with the device
// object, which identifies what answers; an input port is paired with the
// first output that answers, and an output that already answered as a
// pedal is not tried again for later inputs (two pedals of one name would
// otherwise cost a lost answer each). The search is bounded: at most
// max_candidates pairs are opened, and none is opened once time_ms have
// passed, so a computer with many silent devices of equal names cannot keep
// the caller waiting for long.
//
// Ownership: borrows the device object, which must outlive the finder.
// Thread: the device object's thread. Failure: a MIDI system that cannot
// list its ports makes scan() false with the system's text in error();
// nothing throws.
#pragma once

#include "device/CUSBConnect.h"

#include <QString>

#include <chrono>
#include <string>
#include <vector>

// One pedal as it answered on its port pair.
struct SPedalPort
{
    unsigned int in_index = 0;
    unsigned int out_index = 0;
    std::string name; // the pair name both ports share
    SDeviceInfo info{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EUsbTransferMode mode = TRANSFER_MODE_CLOSED; // 8BIT: update mode, 7BIT: app mode

    unsigned int port_pair() const { return (out_index << 16) | (in_index & 0xFFFF); }
    // The name for a terminal or a label: control characters shown as '?'
    // and at most 200 characters, whatever the MIDI system reports.
    QString display_name() const;
};

class CPedalFinder
{
public:
    struct SLimits
    {
        unsigned int max_candidates = 32; // port pairs opened in one search
        unsigned int time_ms = 15000;     // no pair is opened after this
    };

    explicit CPedalFinder(CUSBConnect& usb);
    CPedalFinder(CUSBConnect& usb, const SLimits& limits);

    // Lists the ports and starts the search from the first input port.
    bool scan();
    // Opens the next pair that answers and leaves the device object open on
    // it (described by current()); false when no candidate is left or a
    // limit was reached. The caller may close the device before the next
    // call; the search goes on with the next input port.
    bool open_next();
    const SPedalPort& current() const { return m_current; }

    // Every pedal, each opened, identified and closed again; nothing is
    // asked of a pedal beyond its identity. False when scan() failed.
    bool find_all(std::vector<SPedalPort>& pedals);

    // A limit ended the search before every candidate was tried.
    bool stopped_early() const { return m_bStoppedEarly; }
    const QString& error() const { return m_strError; }

private:
    CUSBConnect& m_usb;
    SLimits m_limits;
    std::vector<std::string> m_vecInNames;
    std::vector<std::string> m_vecOutNames;
    std::vector<bool> m_vecOutTaken;
    unsigned int m_nNextIn = 0;
    unsigned int m_nOpened = 0;
    std::chrono::steady_clock::time_point m_start;
    SPedalPort m_current;
    bool m_bStoppedEarly = false;
    QString m_strError;
};
