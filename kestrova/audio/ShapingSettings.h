// The shaping options remembered between imports, in the settings file
// under "/Shaping/": Trim, Normalize, Loudness (dBFS, dBFS, LUFS), FadeIn,
// FadeOut, Seam (ms), Channels (left, right, sum or both), Bpm, Bars, Beats,
// Fit (stretch, or empty for cut). The loop's start is the file's own and
// is not kept.
// An empty or absent key is a step that is off; so is a value that is not a
// number within its bounds (a hand-edited file cannot make an import fail),
// and a tempo needs both Bpm and Bars. Normalize wins over Loudness.
//
// Thread: the GUI thread, as CSettings.
#pragma once

#include "audio/CSongShaper.h"

SShapingOptions read_shaping_settings();
void write_shaping_settings(const SShapingOptions& options);
