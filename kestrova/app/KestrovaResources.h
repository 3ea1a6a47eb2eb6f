// Registers the window's compiled pictures (":/KestrovaQT/Resources/...").
// Safe to call more than once; main() calls it at start and the window's
// constructor again, so tests that link only the library find them too.
#pragma once

void kestrova_init_resources();
