// Debug output of the song store: flash traffic traces for developers, on
// the platform's debug output under the category "kestrova.song".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSong)
