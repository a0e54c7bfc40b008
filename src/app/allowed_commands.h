#pragma once
// The message types that -cmd= accepts by name, in the order the help lists them.
#include <cstdint>
#include <string_view>
#include <vector>

namespace cw {

// The 20 default entries.
const std::vector<uint32_t>& DefaultAllowedCommands();

// Looks a command name up, case-insensitively against the display (spaced) and the compact name
// of each entry of `allowed`, in list order; true with the type when found.
bool LookUpCommandName(const std::vector<uint32_t>& allowed, std::string_view name, uint32_t& type);

}  // namespace cw
