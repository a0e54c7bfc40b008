/*
 * Converts between FILETIME tick counts and SystemTime fields through day counts relative to 1970,
 * using only integer arithmetic and no zone or system call. Ticks are split into whole days and
 * milliseconds of the day, and CivilFromDays supplies the date. The reverse direction validates
 * every field first and then counts days with DaysFromCivil.
 */
#include "common/civil_time.h"

#include "common/print.h"

namespace cw {
namespace {

// 369 years of 365 days plus 89 leap days: every fourth year from 1604 to 1968, minus 1700, 1800
// and 1900.
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so each year starts in March and
  // the leap day falls at its end.
  y -= m <= 2;
  // An era is 400 years, or 146097 days; subtracting 399 makes the division round down for
  // negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The day of the year counts from March 1; March 1 gives (0 + 2) / 5 + 1 - 1 = 0.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves the origin from the era's March-based start to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  // This is the inverse of DaysFromCivil: z is shifted to the era origin and split into a 400-year
  // era and a day of the era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The subtractions remove the leap days inside the era, so that yoe runs from 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March, with 0 for March and 11 for February; below it is mapped back to
  // 1..12, and January and February move into the next year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table index assumes m is 1..12.
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* st) {
  *st = SystemTime{};
  // For a rejected value, st has already been zeroed above.
  if (fileTime >> 63) return false;
  // Ticks below a millisecond are dropped. A value of 0 gives day 0, which is 1601-01-01 with
  // dayOfWeek 1.
  const uint64_t totalMs = fileTime / 10000;
  const auto days = static_cast<int64_t>(totalMs / 86400000);
  const uint64_t msOfDay = totalMs % 86400000;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days - kDaysFrom1601To1970, &y, &m, &d);
  st->year = static_cast<uint16_t>(y);
  st->month = static_cast<uint16_t>(m);
  st->day = static_cast<uint16_t>(d);
  st->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->hour = static_cast<uint16_t>(msOfDay / 3600000);
  st->minute = static_cast<uint16_t>(msOfDay / 60000 % 60);
  st->second = static_cast<uint16_t>(msOfDay / 1000 % 60);
  st->milliseconds = static_cast<uint16_t>(msOfDay % 1000);
  return true;
}

bool SystemTimeToFileTime(const SystemTime& st, uint64_t* fileTime) {
  // The month is checked before DaysInMonth is called, so the short-circuit keeps its table index
  // within 1..12.
  if (st.year < 1601 || st.year > 30827 || st.month < 1 || st.month > 12 || st.day < 1 ||
      st.day > DaysInMonth(st.year, st.month) || st.hour > 23 || st.minute > 59 ||
      st.second > 59 || st.milliseconds > 999) {
    return false;
  }
  // A year of 1601 or later makes days zero or positive, so the unsigned conversion below is
  // exact.
  const int64_t days = DaysFromCivil(st.year, st.month, st.day) + kDaysFrom1601To1970;
  const uint64_t ms = static_cast<uint64_t>(days) * 86400000ULL + st.hour * 3600000ULL +
                      st.minute * 60000ULL + st.second * 1000ULL + st.milliseconds;
  *fileTime = ms * 10000;
  return true;
}

std::string FormatSystemTime(const SystemTime& st, const char* suffix) {
  // The uint16 fields are promoted to int, which matches %d.
  return Format("%04d-%02d-%02d %02d:%02d:%02d.%03d%s", st.year, st.month, st.day, st.hour,
                st.minute, st.second, st.milliseconds, suffix);
}

}  // namespace cw
