// Registers the window's compiled pictures (":/KestrovaQT/Resources/...").
// Safe to call more than once; main() calls it at start and the window's
// constructor again, so tests that link only the library find them too.
#pragma once

void kestrova_init_resources();

// Sharp pictures on scaled screens: Qt's high-DPI scaling and the pictures'
// @2x variants. Call before the QApplication is made (Qt 6 has both on).
void kestrova_init_high_dpi();
