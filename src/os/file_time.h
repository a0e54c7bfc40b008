#pragma once
// FILETIME values (unsigned counts of 100-ns units, "hns", since 1601-01-01 UTC) from Unix time:
// the form in which the clock facility hands out the time.
#include <cstdint>

namespace cw {

inline constexpr uint64_t kHnsPerSecond = 10000000;
inline constexpr uint64_t kHnsPerMillisecond = 10000;
// Seconds from 1601-01-01 to 1970-01-01, and the same instant as a file time.
inline constexpr uint64_t kUnixEpochSeconds = 11644473600ull;
inline constexpr uint64_t kUnixEpochFileTime = kUnixEpochSeconds * kHnsPerSecond;

// Unix time (seconds and nanoseconds since 1970) as a file time; 0 for instants before 1601,
// the largest value for instants beyond the file time's range. Nanoseconds are truncated to hns.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);

}  // namespace cw
