// Time spans and calendar conversions shared by the reports.
#include <gtest/gtest.h>

#include "common/time_stamp.h"
#include "common/duration_text.h"
#include "os/utf16_text.h"

namespace {

// Every unit from the largest present down to minutes is shown, zero or not. Seconds appear only
// when they are nonzero or the total is under a minute, so 3600 ends at "0 minutes" and 3601 adds
// "1 second". Singular and plural follow each count, and UINT64_MAX is handled without overflow.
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

// Unlike the seconds form, every unit from the largest present down to milliseconds is always
// written. So 60000 spells out "0 seconds, 0 milliseconds".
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

// A SYSTEMTIME from the wire is shown as it came, whatever its fields hold.
TEST(FormatSystemTime, ShowsTheFieldsAsTheyAre) {
  // Fields are printed with no range check. The dayOfWeek field is not printed. Padding is a
  // minimum width, so millisecond 1000 prints four digits and day 0 prints "00".
  EXPECT_EQ(cw::FormatSystemTime({2024, 1, 2, 2, 3, 4, 5, 678}, " UTC"), "2024-01-02 03:04:05.678 UTC");
  EXPECT_EQ(cw::FormatSystemTime({65535, 13, 9, 0, 99, 60, 61, 1000}, ""),
            "65535-13-00 99:60:61.1000");
}

// The second argument caps the conversion. A small cap ends the text at a character boundary,
// never mid-character. A span with an odd byte count drops the trailing half unit.
TEST(Utf16Text, ConvertsStopsAndCuts) {
  const uint8_t text[] = {'A', 0, 0xE4, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 'B', 0, 0, 0, 'C', 0};
  EXPECT_EQ(cw::Utf16LeToUtf8(text, 63), "A\xC3\xA4\xF0\x9F\x98\x80\xEF\xBF\xBD" "B");
  EXPECT_EQ(cw::Utf16LeToUtf8(text, 4), "A\xC3\xA4");  // never half a character
  EXPECT_EQ(cw::Utf16LeToUtf8(std::span<const uint8_t>(text, 3), 63), "A");
}

}  // namespace
