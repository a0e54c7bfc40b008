// File times, their calendar breakdown and the date text, against dates worked out by hand.
#include <gtest/gtest.h>

#include "common/time_stamp.h"

namespace {

using cw::FileTimeFromUnix;
using cw::SystemTime;

// FileTimeFromUnix counts 100-ns units from 1601, so the Unix epoch lands at 11644473600 s × 10^7.
// Nanoseconds are cut to whole units: 1 s + 999999999 ns gives 10000000 + 9999999 = 19999999
// units. Instants before 1601 clamp to 0, and INT64_MAX saturates to UINT64_MAX.
// UnixSecondsFromFileTime drops the fraction, so 1.5 s past the epoch reads back as 1.
TEST(TimeStamp, UnixAndFileTimeMeetAtTheEpochs) {
  EXPECT_EQ(FileTimeFromUnix(0), 116444736000000000ull);
  EXPECT_EQ(FileTimeFromUnix(1, 999999999), 116444736000000000ull + 19999999);  // ns truncated
  EXPECT_EQ(FileTimeFromUnix(-11644473600), 0u);                                 // 1601-01-01
  EXPECT_EQ(FileTimeFromUnix(-11644473601), 0u);                                 // before: 0
  EXPECT_EQ(FileTimeFromUnix(INT64_MAX), UINT64_MAX);
  EXPECT_EQ(cw::UnixSecondsFromFileTime(116444736000000000ull + 15000000), 1);
  EXPECT_EQ(cw::UnixSecondsFromFileTime(0), -11644473600);
}

// One row of the calendar table. The expected SystemTime is written in field order year, month,
// dayOfWeek, day, hour, minute, second, milliseconds, which is the order the checks below compare.
struct CalendarCase {
  int64_t unixSeconds;
  uint32_t nanoseconds;
  SystemTime expected;
};

// The day of week counts Monday as 1 and Thursday as 4, as the case comments show. The cases reach
// both ends of the 400-year leap rule and the last millisecond of a year. Each breakdown is also
// turned back into a FILETIME.
TEST(TimeStamp, BreakdownMatchesTheCalendar) {
  const CalendarCase cases[] = {
      {-11644473600, 0, {1601, 1, 1, 1, 0, 0, 0, 0}},               // a Monday
      {0, 0, {1970, 1, 4, 1, 0, 0, 0, 0}},                          // a Thursday
      {951782400, 0, {2000, 2, 2, 29, 0, 0, 0, 0}},                 // leap day of a 400-year
      {1735689599, 999999999, {2024, 12, 2, 31, 23, 59, 59, 999}},  // last ms of a leap year
      {4102444800, 0, {2100, 1, 5, 1, 0, 0, 0, 0}},                 // 2100 is no leap year
      {4107542400, 0, {2100, 3, 1, 1, 0, 0, 0, 0}},                 // ...so March follows Feb 28
  };
  for (const auto& c : cases) {
    SystemTime t;
    uint64_t ft = FileTimeFromUnix(c.unixSeconds, c.nanoseconds);
    ASSERT_TRUE(cw::FileTimeToSystemTime(ft, t)) << c.unixSeconds;
    EXPECT_EQ(t.year, c.expected.year) << c.unixSeconds;
    EXPECT_EQ(t.month, c.expected.month) << c.unixSeconds;
    EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek) << c.unixSeconds;
    EXPECT_EQ(t.day, c.expected.day) << c.unixSeconds;
    EXPECT_EQ(t.hour, c.expected.hour) << c.unixSeconds;
    EXPECT_EQ(t.minute, c.expected.minute) << c.unixSeconds;
    EXPECT_EQ(t.second, c.expected.second) << c.unixSeconds;
    EXPECT_EQ(t.milliseconds, c.expected.milliseconds) << c.unixSeconds;

    uint64_t back = 0;
    ASSERT_TRUE(cw::SystemTimeToFileTime(t, back));
    // The breakdown keeps only milliseconds, so the round trip loses the rest. For example,
    // 999999999 ns is 9999999 units, and that floors to 9990000.
    EXPECT_EQ(back, ft / 10000 * 10000) << c.unixSeconds;  // to the millisecond
  }
}

// A failed breakdown leaves the year at 0. The reverse conversion refuses dates the calendar
// lacks, years before 1601, month 13 and hour 24, but it takes a real leap day.
TEST(TimeStamp, OutOfRangeValuesAreRefused) {
  SystemTime t;
  EXPECT_FALSE(cw::FileTimeToSystemTime(1ull << 63, t));
  EXPECT_EQ(t.year, 0);
  uint64_t ft = 0;
  EXPECT_FALSE(cw::SystemTimeToFileTime({1900, 2, 0, 29, 0, 0, 0, 0}, ft));  // no Feb 29 in 1900
  EXPECT_FALSE(cw::SystemTimeToFileTime({1600, 12, 0, 31, 0, 0, 0, 0}, ft));
  EXPECT_FALSE(cw::SystemTimeToFileTime({2024, 13, 0, 1, 0, 0, 0, 0}, ft));
  EXPECT_FALSE(cw::SystemTimeToFileTime({2024, 1, 0, 1, 24, 0, 0, 0}, ft));
  EXPECT_TRUE(cw::SystemTimeToFileTime({2024, 2, 0, 29, 0, 0, 0, 0}, ft));
}

// The flag set to false gives UTC text with a " UTC" suffix. UINT64_MAX cannot be broken down, so
// it prints as all-zero fields, not as an error.
TEST(TimeStamp, DateTextInUtc) {
  EXPECT_EQ(cw::DateTimeText(FileTimeFromUnix(1735689599, 999999999), false),
            "2024-12-31 23:59:59.999 UTC");
  EXPECT_EQ(cw::DateTimeText(0, false), "1601-01-01 00:00:00.000 UTC");
  EXPECT_EQ(cw::DateTimeText(UINT64_MAX, false), "0000-00-00 00:00:00.000 UTC");
}

}  // namespace
