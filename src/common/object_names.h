#pragma once
// Names of shared kernel objects (events, mappings).
#include <string>

namespace cw {

// A name that begins with neither "Global\\" nor "Local\\" (any case) gets "Global\\" in front, so
// the object is shared across sessions; the result is cut to 260 characters.
std::string KernelObjectName(const std::string& name);

}  // namespace cw
