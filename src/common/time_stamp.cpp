/*
 * Converts between FILETIME counts and calendar fields with integer day counts based at
 * 0000-03-01, shifts UTC to local time by the system's zone offset, and formats the report's date
 * text. DateTimeText ties these together: it applies the local shift, breaks the value down and
 * formats it, then registers the text with its UTC instant in the shown-times map.
 */
#include "common/time_stamp.h"

#include <cstdio>

#include "common/print.h"
#include "common/shown_times.h"
#include "os/clock.h"

namespace cw {

namespace {

constexpr uint64_t kHnsPerDay = 86400 * kHnsPerSecond;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr int64_t kDaysTo1601 = 584694;

// Civil date from days since 0000-03-01 (H. Hinnant's algorithm).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Days are grouped into 400-year eras of 146097 days; the adjustment makes the division round
  // toward minus infinity for a negative z.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Counting from March puts February last, so month indexes 10 and 11 are January and February of
  // the following year, which the ++y below accounts for.
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The reverse of the step in CivilFromDays: January and February count as the end of the
  // previous March-based year.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe);
}

bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int64_t UnixSecondsFromFileTime(uint64_t fileTime) {
  return static_cast<int64_t>(fileTime / kHnsPerSecond) - static_cast<int64_t>(kUnixEpochSeconds);
}

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime& out) {
  out = SystemTime{};
  if (fileTime >= (1ull << 63)) return false;
  uint64_t days = fileTime / kHnsPerDay;
  uint64_t rest = fileTime % kHnsPerDay;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(static_cast<int64_t>(days) + kDaysTo1601, y, m, d);
  out.year = static_cast<uint16_t>(y);
  out.month = static_cast<uint16_t>(m);
  out.day = static_cast<uint16_t>(d);
  // Day 0 is a Monday, so (days + 1) % 7 gives 1 for it, with 0 as Sunday; for example, days = 6
  // gives 0, a Sunday.
  out.dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  out.hour = static_cast<uint16_t>(rest / (3600 * kHnsPerSecond));
  out.minute = static_cast<uint16_t>(rest / (60 * kHnsPerSecond) % 60);
  out.second = static_cast<uint16_t>(rest / kHnsPerSecond % 60);
  out.milliseconds = static_cast<uint16_t>(rest / kHnsPerMillisecond % 1000);
  return true;
}

bool SystemTimeToFileTime(const SystemTime& t, uint64_t& fileTime) {
  static constexpr unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.hour > 23 ||
      t.minute > 59 || t.second > 59 || t.milliseconds > 999 || t.day < 1)
    return false;
  // For 2024-02-29, LeapYear(2024) adds the extra day and 29 passes; 1900 is divisible by 100 but
  // not by 400, so 1900-02-29 is refused.
  unsigned monthDays = kMonthDays[t.month - 1] + (t.month == 2 && LeapYear(t.year) ? 1 : 0);
  if (t.day > monthDays) return false;
  int64_t days = DaysFromCivil(t.year, t.month, t.day) - kDaysTo1601;
  fileTime = static_cast<uint64_t>(days) * kHnsPerDay +
             ((t.hour * 60ull + t.minute) * 60ull + t.second) * kHnsPerSecond +
             t.milliseconds * kHnsPerMillisecond;
  return true;
}

bool LocalFileTime(uint64_t utc, uint64_t& local) {
  local = utc;
  int32_t offset = 0;
  if (!os::LocalTimeOffset(UnixSecondsFromFileTime(utc), offset)) return false;
  int64_t shift = static_cast<int64_t>(offset) * static_cast<int64_t>(kHnsPerSecond);
  // Both checks keep utc + shift within 0..UINT64_MAX; on failure, local still holds utc from the
  // first line.
  if (shift < 0 && utc < static_cast<uint64_t>(-shift)) return false;
  if (shift > 0 && utc > UINT64_MAX - static_cast<uint64_t>(shift)) return false;
  local = utc + static_cast<uint64_t>(shift);
  return true;
}

std::string FormatSystemTime(const SystemTime& t, const char* suffix) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d.%03d%s", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.milliseconds, suffix);
}

std::string DateTimeText(uint64_t fileTime, bool local) {
  uint64_t shown = fileTime;
  if (local) LocalFileTime(fileTime, shown);
  SystemTime t;
  FileTimeToSystemTime(shown, t);
  std::string text = FormatSystemTime(t, local ? "" : " UTC");
  RememberShownTime(text, fileTime);
  return text;
}

}  // namespace cw
