// The counter tests' arithmetic over recorded readings: counts, boot options, the -qpc2 judge,
// the -sps summary and the -mstest line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock/counter_figures.h"

namespace {

using cw::TickCount;

// Empty or unreadable text gives the fallback, a count of 0 becomes 1, and anything above the
// maximum becomes the maximum. The 20-digit row is too large for 64 bits and still comes out as
// 120, neither wrapping nor falling back.
TEST(CounterTestCount, DefaultsAndClamps) {
  struct Case {
    const char* text;
    uint32_t fallback, maximum, expected;
  };
  const Case cases[] = {
      {"", 10, 120, 10},     {"0", 10, 120, 1},         {"500", 10, 120, 120},
      {"7", 10, 120, 7},     {"0", 120, 10000, 1},      {"10001", 120, 10000, 10000},
      {"x", 5, 120, 5},      {"99999999999999999999", 5, 120, 120},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cw::CounterTestCount(c.text, c.fallback, c.maximum), c.expected) << c.text;
}

// Only whole space-separated words count. nohz=off sets disableDynamicTick and clocksource=hpet or
// acpi_pm sets usePlatformClock. xnohz=off, hpetx, nohz=offx and clocksource=tsc set neither, and
// a trailing newline still ends the last word.
TEST(BootOptions, WholeWordsOnly) {
  struct Case {
    const char* line;
    bool dynamicTickOff, platformClock;
  };
  const Case kernelLines[] = {
      {"BOOT_IMAGE=/vmlinuz root=/dev/sda1 nohz=off quiet", true, false},
      {"clocksource=hpet", false, true},
      {"ro clocksource=acpi_pm\n", false, true},
      {"xnohz=off clocksource=hpetx nohz=offx clocksource=tsc", false, false},
      {"", false, false},
  };
  for (const Case& c : kernelLines) {
    cw::BootOptions o = cw::ParseKernelCommandLine(c.line);
    EXPECT_EQ(o.disableDynamicTick, c.dynamicTickOff) << c.line;
    EXPECT_EQ(o.usePlatformClock, c.platformClock) << c.line;
  }
  // The Windows words are found among other options and around extra blanks. NODISABLEDYNAMICTICK
  // is a different word, so it leaves the dynamic tick alone.
  cw::BootOptions w = cw::ParseWindowsStartOptions(" NOEXECUTE=OPTIN  DISABLEDYNAMICTICK USEPLATFORMCLOCK=YES");
  EXPECT_TRUE(w.disableDynamicTick);
  EXPECT_TRUE(w.usePlatformClock);
  EXPECT_FALSE(cw::ParseWindowsStartOptions(" NODISABLEDYNAMICTICK").disableDynamicTick);
}

TEST(RateStep, TicksAndReversalsFromRecordedReadings) {
  // One backward step: a reversal, not a tick, and the reading after it that passes the last
  // forward one is one tick.
  TickCount c = cw::CountTicks(1000, {1000, 1100, 1100, 1050, 1100, 1200});
  // Traced from 1000: the first 1100 is tick 1 and the repeated 1100 is nothing. 1050 is the
  // reversal, the next 1100 does not pass 1100 and is nothing, and 1200 is tick 2.
  EXPECT_EQ(c.ticks, 2u);
  EXPECT_EQ(c.reversals, 1u);
}

TEST(RateStep, AnomalyTable) {
  struct Case {
    uint64_t u;
    int32_t delta;
    int64_t elapsed;
    TickCount count;
    const char* anomalies;
  };
  // Missed Ticks is ticks minus u (63 - 64 = -1), singular only for +1. The Bad Count rows match
  // elapsed minus u × (156250 + delta), e.g. 10000000 - 64 × 156251 = -64, and read n/a when ticks
  // or u is 0.
  const Case cases[] = {
      // 64 updates of 156250 hns: the integers agree although Km × ticks would not rebuild
      // them exactly for every elapsed time.
      {64, 0, 10000000, {64, 0}, "None"},
      {64, 0, 10000000 - 156250, {63, 0}, "Missed Ticks (-1), Bad Count (-156250 hns)"},
      {64, 0, 10000000 + 156250, {65, 0}, "Missed Tick (1), Bad Count (+156250 hns)"},
      {64, 0, 10000000, {64, 1}, "Reversal (1)"},
      {64, 0, 10000000, {64, 3}, "Reversals (3)"},
      {64, 1, 10000000, {64, 0}, "Bad Count (-64 hns)"},
      {64, 0, 0, {0, 0}, "Missed Ticks (-64), Bad Count (n/a)"},
      {0, 0, 10000000, {64, 0}, "Missed Ticks (64), Bad Count (n/a)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cw::JudgeRateStep(c.u, c.delta, c.elapsed, c.count).anomalies, c.anomalies) << c.elapsed;
}

TEST(RateStep, BlockPrintsNaForZeroTicks) {
  cw::RateStepFigures f = cw::JudgeRateStep(64, -2, 0, TickCount{0, 0});
  // Expected Rate: 64 × 156248 = 9999872 hns per 10^7, so 0.9999872 secs/sec. With no ticks every
  // measured figure is n/a.
  EXPECT_EQ(cw::FormatRateStep(-2, 156248, 1.0, 0.0, f),
            "\nTimeAdjustment: -2 (156248)\n"
            "   Elapsed QPC:    1.0000000 seconds\n"
            "   Elapsed TOD:    0.0000000 seconds\n"
            "   Expected Rate:  64 ticks of 156248, 0.9999872 secs/sec (9999872 hns)\n"
            "   Measured Rate:  0 ticks of n/a, n/a secs/sec (n/a hns)\n"
            "   Anomalies:      Missed Ticks (-64), Bad Count (n/a)\n");
}

TEST(SpsSummary, OverTheSamplesTaken) {
  // Two samples of a 10^9 counter; the clock adds 40000 hns per update, 250 updates a second.
  std::vector<cw::SpsSample> samples = {{0, 1000000000, 0, 10000000}, {0, 1000000020, 0, 9999900}};
  // Each sample expects 10^9 counts and 250 × 40000 = 10^7 hns, so two samples give 2000000000 and
  // 20000000. The TOD readings sum to 19999900, which is 100 short and 0.9999950 secs/sec.
  EXPECT_EQ(cw::FormatSpsSummary(samples, 1000000000, 40000u, 250.0),
            "\n\n"
            "  QPC Expected: 2000000000, 1.0000000 secs/sec\n"
            "  QPC Measured: 2000000020, 1.0000000 secs/sec (      +20)\n"
            "  TOD Expected:  20000000, 1.0000000 secs/sec\n"
            "  TOD Measured:  19999900, 0.9999950 secs/sec (     -100)\n");
  EXPECT_EQ(cw::FormatSpsSummary({}, 1000000000, 40000u, 250.0), "");
  EXPECT_NE(cw::FormatSpsSummary(samples, 1000000000, std::nullopt, 250.0).find("TOD Expected:       n/a"),
            std::string::npos);
  // A zero rate has no per-update figure. 100001 / 2 = 50000.5, which rounds up to 50001.
  EXPECT_EQ(cw::HnsPerClockUpdate(156250, 0.0), std::nullopt);
  EXPECT_EQ(cw::HnsPerClockUpdate(156251, 1.0), 156251u);
  EXPECT_EQ(cw::HnsPerClockUpdate(100001, 2.0), 50001u);  // rounded up
}

TEST(InterpolatorLine, RateErrorAndZeroCounter) {
  EXPECT_EQ(cw::FormatInterpolatorLine(10000100, 1000000000, 1000000000), "10000100\t10000000\t100     \t100.000000\n");
  EXPECT_EQ(cw::FormatInterpolatorLine(5, 0, 1000000000), "5       \t0       \t5       \tn/a\n");
  cw::Bracket b{7, 3, 9, 6, 7};
  EXPECT_TRUE(b.Valid());
  EXPECT_EQ(b.Midpoint(), 4u);
  // The all-maximum bracket's midpoint stays UINT64_MAX rather than wrapping.
  EXPECT_EQ((cw::Bracket{UINT64_MAX, UINT64_MAX, 0, UINT64_MAX, 0}.Midpoint()), UINT64_MAX);
}

}  // namespace
