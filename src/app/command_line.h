#pragma once
// The command line: switches, their values and the target name, into the CheckSettings record.
#include <cstdint>
#include <string_view>

#include "app/check_settings.h"

namespace cw {

// Fills the record from argv[1..argc-1]. Returns 0, or 87 (invalid parameter) after printing the
// reason: an unknown switch, an unknown -cmd= name, or a value that is not a number where one is
// needed.
uint32_t ParseCommandLine(CheckSettings& settings, int argc, const char* const* argv);

// An unsigned 32-bit number: decimal, "0x" hexadecimal or leading-0 octal (automatic base), or
// decimal only. The whole text must be the number; false for anything else, an empty text or a
// value above 0xFFFFFFFF.
bool ParseUnsigned(std::string_view text, bool decimalOnly, uint32_t& out);

}  // namespace cw
