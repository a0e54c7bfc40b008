// The kernel's clock discipline read as a Windows time adjustment.
#include <gtest/gtest.h>

#include "os/kernel_clock_rate.h"

namespace {

struct RateCase {
  const char* what;
  os::KernelClockDiscipline in;
  uint32_t adjustment, increment;
  uint64_t preciseAdjustment, preciseIncrement;
  bool disabled;
};

TEST(KernelClockRate, AdjustmentOverIncrementIsTheRate) {
  constexpr int64_t kPpm = 65536;  // timex.freq units per ppm
  const RateCase cases[] = {
      {"nominal", {10000, 0, 100, 4000000}, 40000, 40000, 4000000, 4000000, true},
      {"+100 ppm by freq", {10000, 100 * kPpm, 100, 4000000}, 40004, 40000, 4000400, 4000000, false},
      {"-500 ppm by freq", {10000, -500 * kPpm, 100, 4000000}, 39980, 40000, 3998000, 4000000, false},
      {"+100 ppm by tick", {10001, 0, 100, 4000000}, 40004, 40000, 4000400, 4000000, false},
      {"tick and freq", {9999, 50 * kPpm, 100, 1000000}, 9999, 10000, 999950, 1000000, false},
      {"HZ 1000 kernel", {1000, 0, 1000, 1000000}, 10000, 10000, 1000000, 1000000, true},
      {"0.5 ppm rounds", {10000, kPpm / 2, 100, 4000000}, 40000, 40000, 4000002, 4000000, false},
  };
  for (const auto& c : cases) {
    os::MappedTimeAdjustment m = os::MapKernelClockDiscipline(c.in);
    EXPECT_EQ(m.legacy.adjustment, c.adjustment) << c.what;
    EXPECT_EQ(m.legacy.increment, c.increment) << c.what;
    EXPECT_EQ(m.legacy.disabled, c.disabled) << c.what;
    EXPECT_EQ(m.precise.adjustment, c.preciseAdjustment) << c.what;
    EXPECT_EQ(m.precise.increment, c.preciseIncrement) << c.what;
    EXPECT_EQ(m.precise.disabled, c.disabled) << c.what;
  }
}

TEST(KernelClockRate, ImpossibleInputsKeepTheNominalRate) {
  os::MappedTimeAdjustment m = os::MapKernelClockDiscipline({0, 0, 0, 0});
  EXPECT_DOUBLE_EQ(m.rate, 1.0);
  EXPECT_EQ(m.legacy.increment, 100000u);  // 1/USER_HZ at the default of 100
  EXPECT_EQ(m.legacy.adjustment, m.legacy.increment);
}

}  // namespace
