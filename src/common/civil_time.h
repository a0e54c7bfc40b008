#pragma once
// Calendar arithmetic on Windows time forms, portable and independent of the machine's zone:
// FILETIME (100-ns units since 1601-01-01 UTC), SYSTEMTIME (broken-down) and Unix seconds.
#include <cstdint>
#include <string>

namespace cw {

struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1..12
  uint16_t dayOfWeek = 0;  // 0 = Sunday
  uint16_t day = 0;        // 1..31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

inline constexpr uint64_t kFileTimeUnixEpochSeconds = 11644473600ULL;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

inline uint64_t UnixSecondsToFileTime(uint64_t seconds) {
  return (seconds + kFileTimeUnixEpochSeconds) * kFileTimeTicksPerSecond;
}

// False (and st all zero) for values the Windows conversion refuses (top bit set).
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* st);
// False for fields out of range (month, day of that month, hour, minute, second, milliseconds,
// year 1601..30827); the day of week is ignored.
bool SystemTimeToFileTime(const SystemTime& st, uint64_t* fileTime);

// "%04d-%02d-%02d %02d:%02d:%02d.%03d" followed by the suffix as given (e.g. " UTC").
std::string FormatSystemTime(const SystemTime& st, const char* suffix);

}  // namespace cw
