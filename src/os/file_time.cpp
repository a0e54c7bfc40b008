/*
 * Turns Unix seconds and nanoseconds into a FILETIME, clamping rather than wrapping: 0 before the
 * FILETIME origin, UINT64_MAX too far ahead.
 */
#include "os/file_time.h"

namespace cw {

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  constexpr int64_t kFirst = -static_cast<int64_t>(kUnixEpochSeconds);
  // The -1 keeps one second of room for the sub-second part.
  constexpr int64_t kLast = static_cast<int64_t>((UINT64_MAX - kUnixEpochFileTime) / kHnsPerSecond) - 1;
  if (seconds < kFirst) return 0;
  if (seconds > kLast) return UINT64_MAX;
  uint64_t whole = static_cast<uint64_t>(seconds - kFirst);
  return whole * kHnsPerSecond + nanoseconds / 100;
}

}  // namespace cw
