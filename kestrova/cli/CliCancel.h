// Ctrl-C for the command line: the first interrupt raises a flag that the
// song store reads before each flash page, so a transfer stops at the next
// command boundary; a second one ends the program at once. While a firmware
// update runs the interrupt is refused with a note instead.
//
// Thread: the flag may be raised from the signal handler (a lock-free
// atomic store is all it does besides write(2)) and read on any thread.
#pragma once

#include <atomic>

namespace CliCancel
{
// The flag the song store is given.
std::atomic<bool>& flag();
// Installs the handler; call once at start.
void install();
// While true an interrupt does not cancel but says why it cannot.
void set_refused(bool refused);
} // namespace CliCancel
