// The shaping options of kestrova-cli import: --trim DB, --normalize DB,
// --loudness LUFS, --fade MS, --seam MS, --channels left|right|sum|both,
// --bpm X --bars N [--beats N], --fit cut|stretch. Each value is bounded as SShapingOptions
// bounds it; a bad one gets a message naming the option and its range.
//
// Thread: any. Failure: false with the message in error; rest and the
// options are then unspecified.
#pragma once

#include "audio/CSongShaper.h"

#include <QString>
#include <QStringList>

// Takes the shaping options (each with its value) out of rest, wherever they
// stand, and sets them in options; the other arguments stay in order.
// detecting: the tempo will be heard, so --bpm and --bars may each stand
// alone (the estimate gives the other) and --fit needs neither.
bool take_shaping_args(QStringList& rest, SShapingOptions& options, QString& error,
                       bool detecting = false);
