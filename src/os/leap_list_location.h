#pragma once
// Where the installed leap-seconds list lives. Windows: the system directory
// (GetSystemDirectoryA). Linux: /var/lib/chronwell, never the time-zone data's own copy.
// CHRONWELL_LEAP_DIR moves it on both, so tests work in a directory of their own.
#include <string>

namespace os {

// The full path of the installed copy, "<directory><separator>leap-seconds.list".
std::string LeapListPath();

}  // namespace os
