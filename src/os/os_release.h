#pragma once
// The distribution's name from an os-release file (the Linux side of the system's name).
#include <string>
#include <string_view>

namespace os {

// PRETTY_NAME, else NAME, else "Linux". Shell-style quotes and backslash escapes are undone;
// control characters become blanks.
std::string OsReleaseName(std::string_view osRelease);

}  // namespace os
