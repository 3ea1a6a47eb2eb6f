// The private folders and files of Kestrova's data (the library, its
// copies, the song cache, the log): only their owner may read them, since
// they tell which songs and pedals a user has.
//
// Thread: any. Failure: false; nothing is removed.
#pragma once

#include <QString>

namespace DataFolder
{
// "<generic data folder>/Kestrova" (the home folder's when the system
// names no data folder).
QString path();

// Makes folder and its parents; folder itself is owner-only (0700 on
// POSIX), and an existing one that is wider is tightened where the owner
// may. The parents keep the system's defaults. False when no folder is
// there afterwards.
bool make_private(const QString& folder);

// An existing file made owner-only (0600 on POSIX); true elsewhere.
bool tighten_file(const QString& file);

// Creates file empty and owner-only when it does not exist, tightens it
// when it does. False when it cannot be created or is not a regular file.
bool make_private_file(const QString& file);
} // namespace DataFolder
