#pragma once
// Time spans as the reports write them: "1 day, 0 hours, 5 minutes, 3 seconds".
#include <cstdint>
#include <string>

namespace cw {

// "s" unless the number is exactly 1.
inline const char* PluralS(uint64_t n) { return n == 1 ? "" : "s"; }
inline const char* PluralS(int64_t n) { return n == 1 ? "" : "s"; }

// A span in seconds: days when not 0; hours once days were written or when not 0; minutes once
// days or hours were written or when not 0; seconds when not 0; "0 seconds" for 0.
std::string DurationSecondsText(uint64_t seconds);

// A span in milliseconds: from the largest unit that is not 0 down to milliseconds, every unit
// written, zeros included; "0 milliseconds" for 0.
std::string DurationMillisecondsText(uint64_t milliseconds);

// Magnitude of a signed value without overflow at the most negative one.
inline uint64_t Magnitude(int64_t v) {
  return v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
}

}  // namespace cw
