// The pedal's shortest time-outs (50 to 200 ms) are real deadlines. On a
// machine loaded by parallel builds, or under ThreadSanitizer, the virtual
// pedal's thread may not get a processor that soon, and an answer that is
// on its way would count as lost. Tests that do not measure these time-outs
// lengthen them; the tests that do measure set their own.
#pragma once

#include "device/CUSBConnect.h"

inline void use_load_tolerant_timeouts()
{
    CUSBConnect::STimeouts t;
    t.query_open = 1000;
    t.ping_open = 1000;
    t.presence = 1000;
    t.register_read = 3000;
    CUSBConnect::set_default_timeouts(t);
}
