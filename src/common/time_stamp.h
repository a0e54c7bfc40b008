#pragma once
// Time-stamps as the whole program keeps them: Windows FILETIME values, unsigned counts of
// 100-ns units ("hns") since 1601-01-01 UTC; their conversion to and from Unix time, their
// calendar breakdown, and the date text every report prints.
#include <cstdint>
#include <string>

#include "os/file_time.h"

namespace cw {

// Whole seconds since 1970 (rounded down; negative before 1970).
int64_t UnixSecondsFromFileTime(uint64_t fileTime);

// The calendar fields of a file time (Windows SYSTEMTIME; dayOfWeek 0 = Sunday).
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};
// False (and all fields 0) for values of 2^63 and above, which Windows refuses too.
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime& out);
// False for fields out of range (month 1-12, day within the month, hour < 24, minute and second
// < 60, milliseconds < 1000, year 1601-30827); dayOfWeek is ignored.
bool SystemTimeToFileTime(const SystemTime& time, uint64_t& fileTime);

// A UTC file time as local time, with the zone offset in force at that instant. False (and
// `local` = `utc`) when the system cannot tell or the result would leave the range.
bool LocalFileTime(uint64_t utc, uint64_t& local);

// "%04d-%02d-%02d %02d:%02d:%02d.%03d" of the fields as they are (a SYSTEMTIME from the wire
// may hold any values), followed by the suffix as given (e.g. " UTC").
std::string FormatSystemTime(const SystemTime& time, const char* suffix);

// "%04d-%02d-%02d %02d:%02d:%02d.%03d" followed by " UTC", or, with `local`, the local time and
// no suffix. A value that cannot be broken down prints as all zeros.
std::string DateTimeText(uint64_t fileTime, bool local);

}  // namespace cw
