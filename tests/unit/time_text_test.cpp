// Time spans and calendar conversions shared by the reports.
#include <gtest/gtest.h>

#include "common/civil_time.h"
#include "common/duration_text.h"
#include "common/utf16_text.h"

namespace {

TEST(DurationText, SecondsForms) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 seconds"},
      {1, "1 second"},
      {59, "59 seconds"},
      {60, "1 minute"},
      {61, "1 minute, 1 second"},
      {3600, "1 hour, 0 minutes"},
      {3601, "1 hour, 0 minutes, 1 second"},
      {86400, "1 day, 0 hours, 0 minutes"},
      {2 * 86400 + 3 * 3600 + 60 + 5, "2 days, 3 hours, 1 minute, 5 seconds"},
      {UINT64_MAX, "213503982334601 days, 7 hours, 0 minutes, 15 seconds"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(cw::DurationSecondsText(seconds), text);
}

TEST(DurationText, MillisecondForms) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 milliseconds"},
      {1, "1 millisecond"},
      {1000, "1 second, 0 milliseconds"},
      {60000, "1 minute, 0 seconds, 0 milliseconds"},
      {86400001, "1 day, 0 hours, 0 minutes, 0 seconds, 1 millisecond"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(cw::DurationMillisecondsText(ms), text);
}

TEST(CivilTime, FileTimeAndSystemTimeRoundTrip) {
  cw::SystemTime st;
  ASSERT_TRUE(cw::FileTimeToSystemTime(133486382456780000ULL, &st));
  EXPECT_EQ(cw::FormatSystemTime(st, " UTC"), "2024-01-02 03:04:05.678 UTC");
  EXPECT_EQ(st.dayOfWeek, 2);  // a Tuesday
  uint64_t ft = 0;
  ASSERT_TRUE(cw::SystemTimeToFileTime(st, &ft));
  EXPECT_EQ(ft, 133486382456780000ULL);

  ASSERT_TRUE(cw::FileTimeToSystemTime(0, &st));
  EXPECT_EQ(cw::FormatSystemTime(st, ""), "1601-01-01 00:00:00.000");
  EXPECT_EQ(st.dayOfWeek, 1);
  EXPECT_EQ(cw::UnixSecondsToFileTime(0), 116444736000000000ULL);
  EXPECT_FALSE(cw::FileTimeToSystemTime(1ULL << 63, &st));
  EXPECT_EQ(st.year, 0);

  const cw::SystemTime leapDay{2024, 2, 0, 29, 23, 59, 59, 999};
  ASSERT_TRUE(cw::SystemTimeToFileTime(leapDay, &ft));
  ASSERT_TRUE(cw::FileTimeToSystemTime(ft, &st));
  EXPECT_EQ(cw::FormatSystemTime(st, ""), "2024-02-29 23:59:59.999");
}

TEST(CivilTime, RefusesFieldsOutOfRange) {
  const cw::SystemTime bad[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},  {2024, 13, 0, 1, 0, 0, 0, 0}, {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0, 0},   {2024, 1, 0, 1, 24, 0, 0, 0}, {2024, 1, 0, 1, 0, 60, 0, 0},
      {2024, 1, 0, 1, 0, 0, 60, 0},  {2024, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0},
  };
  for (const auto& st : bad) {
    uint64_t ft = 7;
    EXPECT_FALSE(cw::SystemTimeToFileTime(st, &ft));
  }
}

TEST(Utf16Text, ConvertsStopsAndCuts) {
  const uint8_t text[] = {'A', 0, 0xE4, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 'B', 0, 0, 0, 'C', 0};
  EXPECT_EQ(cw::Utf16LeToUtf8(text, 63), "A\xC3\xA4\xF0\x9F\x98\x80\xEF\xBF\xBD" "B");
  EXPECT_EQ(cw::Utf16LeToUtf8(text, 4), "A\xC3\xA4");  // never half a character
  EXPECT_EQ(cw::Utf16LeToUtf8(std::span<const uint8_t>(text, 3), 63), "A");
}

}  // namespace
