#include "midi/CMidiPorts.h"
#include "midi/CRtMidiBackend.h"
#include "util/CSettings.h"

#include <atomic>

namespace
{
// Read by the port-count polling thread while the GUI thread may install a
// backend, hence atomic.
std::atomic<CMidiBackend*> s_pInstalled{nullptr};
} // namespace

CMidiBackend* CMidiBackend::instance()
{
    if (CMidiBackend* installed = s_pInstalled.load(std::memory_order_acquire))
        return installed;
    // Built on first use only, so a process that installs another backend
    // never touches the system's MIDI service.
    static CRtMidiBackend s_rtMidi(
        CRtMidiBackend::api_from_setting(CSettings::read(QStringLiteral("/Config/MidiApi"))));
    return &s_rtMidi;
}

void CMidiBackend::set_instance(CMidiBackend* backend)
{
    s_pInstalled.store(backend, std::memory_order_release);
}
