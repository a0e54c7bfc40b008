#pragma once
// The argument of -ssta: a value, optionally followed by a comma and a flag character.
//   +n / -n          the start-up adjustment plus or minus n
//   n                n itself
//   default[+n|-n]   the start-up increment (plus or minus n); the word in any case
// Numbers take C's automatic base (0x hexadecimal, a leading 0 octal) and end at the first
// character that is not a digit. They are read in 64 bits: a value that would wrap, 0 (which
// would stop the clock) or one beyond 32 bits is refused, never cut down.
#include <cstdint>
#include <string_view>

#include "os/clock.h"

namespace cw {

enum class AdjustmentArgumentError { None, Flag, Value };

struct AdjustmentRequest {
  uint32_t adjustment = 0;
  bool disabled = false;
  AdjustmentArgumentError error = AdjustmentArgumentError::None;
};

inline constexpr char kAdjustmentFlagUsage[] = "Use /ssta=x,True or /ssta=x,False\n";
inline constexpr char kAdjustmentValueUsage[] =
    "Was expecting /ssta=x where x is +- the amount to change\n"
    "(example +1), the word \"default\", or an integer.\n";

AdjustmentRequest ParseAdjustmentArgument(std::string_view text, const os::TimeAdjustment& startup);

// The leading number of `text` in C's automatic base; false without a digit or beyond 64 bits.
// `used` gets the characters read.
bool ReadAutoBaseNumber(std::string_view text, uint64_t& value, size_t& used);

}  // namespace cw
