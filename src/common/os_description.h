#pragma once
// The one-line description of the operating system shown in the banner.
#include <string>

#include "os/system_facts.h"

namespace cw {

// "64-bit (x64) ", "32-bit (x86) ", ... "Unknown ".
const char* ProcessorWord(os::ProcessorArch arch);

// The processor word followed by the system's name, at most 255 characters.
std::string OsDescription(const os::OsFacts& facts);

}  // namespace cw
