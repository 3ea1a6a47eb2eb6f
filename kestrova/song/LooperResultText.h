// The words the user reads for each song store result, shared by the window
// and the command line so both say the same thing.
#pragma once

#include "song/ELooperActionResult.h"

#include <QString>

QString looper_result_text(ELooperActionResult result);
