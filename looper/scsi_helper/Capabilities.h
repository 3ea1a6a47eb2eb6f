// The helper's start: it must not run set-user-ID or set-group-ID, keeps CAP_SYS_RAWIO (when
// the file gave it) as its only capability in the permitted and effective sets, empties the
// inheritable and ambient sets, trims the bounding set where it may, and can gain nothing
// more (no_new_privs) nor be traced by the user (not dumpable).
// Thread: call once, first thing in main, before any other thread exists.
#pragma once

#include <string>

// False with a reason when any step fails; the helper must then stop.
bool keep_only_raw_io(std::string& error);
