#pragma once
// The one-line description of the operating system shown in the banner.
#include <string>
#include <string_view>

#include "os/system_facts.h"

namespace cw {

// "64-bit (x64) ", "32-bit (x86) ", ... "Unknown ".
const char* ProcessorWord(os::ProcessorArch arch);

// The processor word followed by the system's name, at most 255 characters.
std::string OsDescription(const os::OsFacts& facts);

// The distribution's name from the text of an os-release file: PRETTY_NAME, else NAME, else
// "Linux". Shell-style quotes and backslash escapes are undone.
std::string OsReleaseName(std::string_view osRelease);

}  // namespace cw
