// Test wiring: a virtual MIDI system with one virtual pedal plugged in, and
// a scripted prompt that records every message box. Declare the rig before
// the CUSBConnect so the connection goes first.
#pragma once

#include "device/tests/LoadTolerance.h"
#include "util/CLogFile.h"
#include "util/CScriptedPrompt.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QFile>

#include <memory>

struct SPedalRig
{
    explicit SPedalRig(const SVirtualPedalConfig& config)
    {
        use_load_tolerant_timeouts();
        CMidiBackend::set_instance(&sys);
        CPrompt::set_instance(&prompt);
        pedal = std::make_unique<CVirtualPedal>(config);
        sys.plug(pedal.get());
    }
    ~SPedalRig()
    {
        sys.unplug(pedal.get());
        CPrompt::set_instance(nullptr);
        CMidiBackend::set_instance(nullptr);
    }

    CVirtualMidiSystem sys;
    CScriptedPrompt prompt;
    std::unique_ptr<CVirtualPedal> pedal;
};

inline QByteArray log_contents()
{
    QFile f(CLogFile::get_instance()->path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// How many times line appears in the log.
inline int log_count(const QByteArray& line)
{
    return log_contents().count("{" + line + "}");
}
