// The kernel's clock discipline read as a Windows time adjustment.
#include <gtest/gtest.h>

#include <cstdlib>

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

// Every adjustment the kernel can take comes back unchanged through the forward mapping, with
// the coarse part in the tick and no more than half a tick step left for freq.
TEST(KernelClockRate, InverseRoundTripsEveryAdjustmentInRange) {
  // USER_HZ is 100 on every Linux architecture; the kernel tick (CONFIG_HZ) varies.
  for (int64_t tickNs : {1000000, 3333333, 4000000, 10000000}) {
    const os::KernelClockDiscipline base{10000, 0, 100, tickNs};
    const uint32_t increment = os::MapKernelClockDiscipline(base).legacy.increment;
    for (uint32_t a = increment * 9 / 10; a <= increment * 11 / 10; ++a) {
      os::KernelClockDiscipline d = base;
      ASSERT_TRUE(os::KernelDisciplineForRate(static_cast<double>(a) / increment, d)) << a;
      ASSERT_EQ(os::MapKernelClockDiscipline(d).legacy.adjustment, a) << "tick " << tickNs << " ns";
      // One tick step is 10^6 / tick ppm (100 at nominal): freq never holds more than half of it.
      ASSERT_LE(std::abs(d.frequency), int64_t{65536} * 1000000 / (2 * d.tickMicroseconds) + 1) << a;
    }
  }
}

TEST(KernelClockRate, InverseRefusesRatesBeyondTheKernelsRange) {
  constexpr int64_t kPpm = 65536;
  struct Edge {
    double rate;
    bool taken;
    int64_t tick, frequency;
  };
  const Edge edges[] = {
      {0.9, true, 9000, 0},
      {1.1, true, 11000, 0},
      {1.1 * 1.0005, true, 11000, 500 * kPpm},   // the last bit freq can add
      {0.9 * 0.9995, true, 9000, -500 * kPpm},
      {1.1 * 1.00051, false, 0, 0},
      {0.9 * 0.99949, false, 0, 0},
      {0.5, false, 0, 0},   // half speed
      {2.0, false, 0, 0},   // double speed
      {0.0, false, 0, 0},   // a stopped clock
      {-1.0, false, 0, 0},
  };
  for (const Edge& e : edges) {
    os::KernelClockDiscipline d{10000, 7, 100, 4000000};
    EXPECT_EQ(os::KernelDisciplineForRate(e.rate, d), e.taken) << e.rate;
    if (e.taken) {
      EXPECT_EQ(d.tickMicroseconds, e.tick) << e.rate;
      EXPECT_NEAR(static_cast<double>(d.frequency), static_cast<double>(e.frequency), 2.0) << e.rate;
    } else {
      EXPECT_EQ(d.tickMicroseconds, 10000) << "untouched";
      EXPECT_EQ(d.frequency, 7) << "untouched";
    }
  }
}

}  // namespace
