// CSystemClock against a ProviderCounters section the test publishes itself, the calibration and
// its overrides, and the formatters.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>

#include "clock/provider_counters.h"
#include "clock/system_clock.h"
#include "common/time_stamp.h"
#include "os/clock.h"
#include "os/scheduling.h"

namespace {

using cw::CSystemClock;

// Returns 0, after recording a failure, if the counter frequency cannot be read.
uint64_t SystemCounterFrequency() {
  uint64_t frequency = 0;
  EXPECT_EQ(os::CounterFrequency(frequency), 0u);
  return frequency;
}

// True only in a Windows build whose ntdll exports wine_get_version; in any other build it is
// false.
bool RunningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A timing context that changes nothing on this machine.
const cw::TimingSystem kQuietSystem{
    [] { return uint32_t{2}; },
    [](uint64_t& process, uint64_t& system) {
      process = system = 0x3;
      return uint32_t{0};
    },
    [](os::PriorityClass) { return uint32_t{0}; },
    [] { return os::ThreadPriority{}; },
    [](const os::ThreadPriority&) { return uint32_t{0}; },
    [](uint64_t) { return uint32_t{0}; },
    &os::CurrentThreadId,
    [](uint32_t& minimum, uint32_t& maximum) {
      minimum = maximum = 1;
      return uint32_t{0};
    },
    [](uint32_t) { return uint32_t{0}; },
    [](uint32_t) { return uint32_t{0}; },
};

// A time far from now, so that a reading taken from it is told apart from the system time.
constexpr uint64_t kServiceTime = 125911584000000000ull;  // 2000-01-01

// Absolute difference, worked out without unsigned wrap-around.
uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

std::string UniqueSectionName() {
  std::random_device random;
  // A new random name on each call, so each test publishes into a section of its own.
  return "Global\\cwtest-" + std::to_string(random()) + "-provider-counters";
}

class PublishedCounters : public ::testing::Test {
 protected:
  // Every fixture test starts with a section that is created and active; TearDown removes it by
  // name.
  void SetUp() override {
    name_ = UniqueSectionName();
    ASSERT_EQ(publisher_.Create(name_), 0u);
    publisher_.SetActive(true);
  }
  void TearDown() override { os::SharedSection::Remove(name_); }

  // A clock without a precise entry, so that Now interpolates.
  CSystemClock& OpenClock(bool integral) {
    // clock_ owns the clock, so the returned reference stays valid for the whole test; the
    // settings are applied before Open.
    clock_ = std::make_unique<CSystemClock>(nullptr, timing_, name_);
    cw::ClockSettings settings;
    settings.integralMath = integral;
    clock_->ApplySettings(settings);
    EXPECT_EQ(clock_->Open(), 0u);
    return *clock_;
  }

  std::string name_;
  cw::ProviderCountersPublisher publisher_;
  cw::CCriticalTiming timing_{kQuietSystem};
  std::unique_ptr<CSystemClock> clock_;
};

TEST_F(PublishedCounters, IntegralFormulaInterpolatesFromTheNewestPair) {
  // After two publishes the newest pair is not in slot 0, so a clock that read slot 0 would land
  // far from kServiceTime.
  publisher_.Publish(1, 1);  // an older pair in slot 0
  uint64_t q0 = os::CounterNow() - 500000000;  // half a second ago
  publisher_.Publish(q0, kServiceTime);
  CSystemClock& clock = OpenClock(true);
  ASSERT_TRUE(clock.ServiceActive());
  // Now divides by the counter frequency plus the measured call cost, so the bounds below use that
  // same divisor.
  const uint64_t divisor = clock.CounterFrequency() + static_cast<uint64_t>(clock.CallCost());

  uint64_t before = os::CounterNow();
  uint64_t now = clock.Now();
  uint64_t after = os::CounterNow();
  // Counter readings taken just before and just after Now bracket the elapsed counts that Now
  // used.
  EXPECT_GE(now, kServiceTime + cw::IntegralElapsed(before - q0, divisor));
  EXPECT_LE(now, kServiceTime + cw::IntegralElapsed(after - q0, divisor));
  // 4999000 hns is just under half a second at 10^7 hns per second.
  EXPECT_GE(now - kServiceTime, 4999000u);  // about half a second in hns
}

TEST_F(PublishedCounters, DoubleFormulaFollowsTheClockRate) {
  uint64_t q0 = os::CounterNow() - 500000000;
  publisher_.Publish(q0, kServiceTime);
  CSystemClock& clock = OpenClock(false);
  const uint64_t divisor = clock.CounterFrequency() + static_cast<uint64_t>(clock.CallCost());
  // The precise pair where the system has it (Wine has only the ordinary one).
  double rate = 0;
  os::PreciseTimeAdjustment precise;
  os::TimeAdjustment ordinary;
  // In either branch the rate is the adjustment divided by the increment, the factor that Now
  // applies to elapsed time.
  if (os::PreciseAdjustmentAvailable()) {
    ASSERT_EQ(os::QueryTimeAdjustmentPrecise(precise), 0u);
    rate = static_cast<double>(precise.adjustment) / static_cast<double>(precise.increment);
  } else {
    ASSERT_EQ(os::QueryTimeAdjustment(ordinary), 0u);
    rate = static_cast<double>(ordinary.adjustment) / static_cast<double>(ordinary.increment);
  }

  uint64_t before = os::CounterNow();
  uint64_t now = clock.Now();
  uint64_t after = os::CounterNow();
  uint64_t low = 0, high = 0;
  ASSERT_TRUE(cw::ScaledElapsed(before - q0, divisor, rate, low));
  ASSERT_TRUE(cw::ScaledElapsed(after - q0, divisor, rate, high));
  EXPECT_GE(now, kServiceTime + low);
  // One hns of slack for rounding in the double formula.
  EXPECT_LE(now, kServiceTime + high + 1);
}

TEST_F(PublishedCounters, PairAheadOfTheCounterGivesExactlyItsTime) {
  // A pair 10^12 counts ahead of the counter would mean negative elapsed time; both formulas
  // return the pair's own time exactly instead.
  publisher_.Publish(os::CounterNow() + 1000000000000ull, kServiceTime);
  EXPECT_EQ(OpenClock(true).Now(), kServiceTime);
  clock_->ApplySettings(cw::ClockSettings{});  // the double formula too
  EXPECT_EQ(clock_->Now(), kServiceTime);
}

TEST_F(PublishedCounters, InactiveServiceGivesPlainTimeAndA607OnTheSecondOpen) {
  publisher_.Publish(os::CounterNow(), kServiceTime);
  publisher_.SetActive(false);
  CSystemClock& clock = OpenClock(true);  // mapped: the first Open succeeds
  EXPECT_FALSE(clock.ServiceActive());
  // The second Open sees the inactive flag and refuses with kStatusNoCounter, while Now falls back
  // to system time, within one second (10^7 hns).
  EXPECT_EQ(clock.Open(), cw::kStatusNoCounter);
  EXPECT_LT(Distance(clock.Now(), os::SystemFileTime()), 10000000u);

  publisher_.SetActive(true);
  // Once the service is active again, Open succeeds and Now follows the published pair.
  EXPECT_EQ(clock.Open(), 0u);
  EXPECT_LT(Distance(clock.Now(), kServiceTime), 10000000u);
}

TEST_F(PublishedCounters, IndexOutsideTheTableMeansNoData) {
  publisher_.Publish(os::CounterNow(), kServiceTime);
  CSystemClock& clock = OpenClock(true);
  // An index just past the table and the largest possible index are both treated as no data, so
  // Now reads system time.
  for (uint32_t index : {1024u, 0xFFFFFFFFu}) {
    publisher_.SetIndex(index);
    EXPECT_LT(Distance(clock.Now(), os::SystemFileTime()), 10000000u) << index;
  }
}

TEST_F(PublishedCounters, CloseStopsTheInterpolation) {
  publisher_.Publish(os::CounterNow(), kServiceTime);
  CSystemClock& clock = OpenClock(true);
  clock.Close();
  EXPECT_FALSE(clock.ServiceActive());
  EXPECT_LT(Distance(clock.Now(), os::SystemFileTime()), 10000000u);
}

TEST_F(PublishedCounters, PreciseTimeWinsOverTheService) {
  publisher_.Publish(os::CounterNow(), kServiceTime);
  // Given a precise time entry, Now follows that entry even though an active pair far in the past
  // is published.
  CSystemClock clock(os::PreciseTimeEntry(), timing_, name_);
  EXPECT_EQ(clock.Open(), 0u);
  ASSERT_TRUE(clock.PreciseTimeAvailable());
  EXPECT_LT(Distance(clock.Now(), clock.PreciseNow()), 10000000u);
}

TEST(SystemClockOpen, WithoutAServiceNowFallsBack) {
  cw::CCriticalTiming timing(kQuietSystem);
  const std::string name = UniqueSectionName();
  CSystemClock plain(nullptr, timing, name);
  // Open reports the missing section but still sets up the counter and its call cost; with no
  // precise entry, PreciseNow is 0.
  EXPECT_EQ(plain.Open(), 2u);  // no section: ERROR_FILE_NOT_FOUND, and only that
  EXPECT_TRUE(plain.CounterAvailable());
  EXPECT_EQ(plain.CounterFrequency(), SystemCounterFrequency());
  EXPECT_GE(plain.CallCost(), 1);
  EXPECT_EQ(plain.PreciseNow(), 0u);
  EXPECT_LT(Distance(plain.Now(), os::SystemFileTime()), 10000000u);

  CSystemClock precise(os::PreciseTimeEntry(), timing, name);
  EXPECT_EQ(precise.Open(), 2u);
  // PreciseNow is read first, so Now may be later but never earlier, and by less than a second.
  uint64_t a = precise.PreciseNow();
  uint64_t b = precise.Now();
  EXPECT_GE(b, a);
  EXPECT_LT(b - a, 10000000u);
}

TEST(SystemClockOpen, ASectionTooSmallIsRefusedNotMapped) {
  const std::string name = UniqueSectionName();
  os::SharedSection small;
  // A 32-byte section is too small, so Open returns 13 and maps nothing.
  ASSERT_EQ(os::SharedSection::Create(name, 32, os::SectionAccess::ReadWrite, small), 0u);
  cw::CCriticalTiming timing(kQuietSystem);
  CSystemClock clock(nullptr, timing, name);
  EXPECT_EQ(clock.Open(), 13u);
  EXPECT_FALSE(clock.ServiceActive());
  // Removed by hand, because this test has no fixture TearDown.
  os::SharedSection::Remove(name);
}

TEST(SystemClockOpen, FrequencyFactorScalesTheCounterFrequency) {
  cw::CCriticalTiming timing(kQuietSystem);
  CSystemClock clock(nullptr, timing, UniqueSectionName());
  clock.Open();
  cw::ClockSettings settings;
  const uint64_t raw = SystemCounterFrequency();  // 10^9 on Linux, 10^7 on current Windows
  // The factor is held to 0.01..10.
  for (auto [factor, frequency] : {std::pair{2.0, raw * 2}, {0.001, raw / 100},
                                   {50.0, raw * 10}, {NAN, raw}}) {
    settings.frequencyFactor = factor;
    clock.ApplySettings(settings);
    EXPECT_EQ(clock.CounterFrequency(), frequency) << factor;
    EXPECT_EQ(clock.RawCounterFrequency(), static_cast<double>(raw));
  }
}

TEST(SystemClockCalibrate, TickIsTheCoarseClockStep) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine's ordinary system time does not step in timer ticks";
  cw::CCriticalTiming timing(kQuietSystem);
  CSystemClock clock(nullptr, timing, UniqueSectionName());
  clock.Open();
  ASSERT_TRUE(clock.Calibrated());
  os::TimerResolutions resolutions;
  ASSERT_EQ(os::QueryTimerResolutions(resolutions), 0u);
  // The coarse clock steps once per kernel tick; a busy machine may let the measurement miss
  // a step or two, and the tick is normalised to whole updates per second.
  double ticks = static_cast<double>(clock.ClockTick()) / resolutions.maximum;
  EXPECT_GE(std::round(ticks), 1.0) << clock.ClockTick();
  EXPECT_LT(std::fabs(ticks - std::round(ticks)), 0.05) << clock.ClockTick();
  // Updates per second are 10^7 divided by the tick, rounded to the nearest whole number: a tick
  // of 156250 gives 64.
  EXPECT_EQ(clock.UpdatesPerSecond(), std::floor(1e7 / static_cast<double>(clock.ClockTick()) + 0.5));
  EXPECT_DOUBLE_EQ(clock.IncrementRatio(),
                   clock.TimeAdjustment().increment / static_cast<double>(clock.ClockTick()));
}

TEST(SystemClockCalibrate, OverridesApplyOnlyInsideTheirBounds) {
  // Each override applies only strictly inside its bounds, updates per second between 1 and 100000
  // and the tick between 0 and 10^7; the last case sets both, and both apply.
  struct {
    std::optional<double> updates;
    std::optional<uint64_t> tick;
    bool updatesApplies, tickApplies;
  } cases[] = {
      {1.0, std::nullopt, false, false},       {100000.0, std::nullopt, false, false},
      {1.0000001, std::nullopt, true, false},  {99999.9, std::nullopt, true, false},
      {std::nullopt, 0, false, false},         {std::nullopt, 10000000, false, false},
      {std::nullopt, 1, false, true},          {std::nullopt, 9999999, false, true},
      {250.5, 40001, true, true},
  };
  cw::CCriticalTiming timing(kQuietSystem);
  for (const auto& c : cases) {
    // A fresh clock per case, with the settings applied before Open so that calibration sees the
    // overrides.
    CSystemClock clock(nullptr, timing, UniqueSectionName());
    cw::ClockSettings settings;
    settings.overrideUpdatesPerSecond = c.updates;
    settings.overrideTick = c.tick;
    clock.ApplySettings(settings);
    clock.Open();
    const double updates = clock.UpdatesPerSecond();
    if (c.updatesApplies) {
      EXPECT_EQ(updates, *c.updates);
    } else {  // measured: a whole number of updates
      EXPECT_EQ(updates, std::floor(updates));
      EXPECT_GE(updates, 1.0);
    }
    if (c.tickApplies) {
      EXPECT_EQ(clock.ClockTick(), static_cast<int64_t>(*c.tick));
      EXPECT_DOUBLE_EQ(clock.IncrementRatio(),
                       clock.TimeAdjustment().increment / static_cast<double>(*c.tick));
    } else if (!c.updatesApplies) {
      EXPECT_EQ(clock.ClockTick(), 10000000 / static_cast<int64_t>(updates));
    }
  }
}

TEST(Interpolation, FormulasHoldForLongGapsAndFollowTheRate) {
  // An hour at 10^9 counts per second: counts × 10^7 would not fit in 64 bits.
  EXPECT_EQ(cw::IntegralElapsed(3600000000000ull, 1000000000), 36000000000ull);
  // 999 counts at 1000000025 per second are 9.99 hns, truncated to 9; a divisor of 0 gives 0.
  EXPECT_EQ(cw::IntegralElapsed(999, 1000000025), 9u);
  EXPECT_EQ(cw::IntegralElapsed(5, 0), 0u);
  uint64_t elapsed = 0;
  ASSERT_TRUE(cw::ScaledElapsed(1000000000, 1000000000, 1.0001, elapsed));
  EXPECT_EQ(elapsed, 10001000u);  // a clock running fast has advanced more
  ASSERT_TRUE(cw::ScaledElapsed(1000000000, 1000000000, 0.9995, elapsed));
  EXPECT_EQ(elapsed, 9995000u);
  // UINT64_MAX counts at 1 per second overflow the result, so ScaledElapsed reports failure.
  EXPECT_FALSE(cw::ScaledElapsed(UINT64_MAX, 1, 1.0, elapsed));
}

TEST(SystemClockFormat, UnixSecondsInTheCLocale) {
  EXPECT_EQ(CSystemClock::FormatUnixSeconds(0, false), "Thu Jan 01 1970 00:00:00 UTC");
  EXPECT_EQ(CSystemClock::FormatUnixSeconds(951825599, false), "Tue Feb 29 2000 11:59:59 UTC");
  // 0xFFFFFFFF is the last second that a 32-bit count reaches.
  EXPECT_EQ(CSystemClock::FormatUnixSeconds(0xFFFFFFFFu, false), "Sun Feb 07 2106 06:28:15 UTC");
  // Lease times past 2106 are 64-bit and are not wrapped to 1970.
  EXPECT_EQ(CSystemClock::FormatUnixSeconds(4300000000, false), "Tue Apr 06 2106 12:26:40 UTC");
  std::string local = CSystemClock::FormatUnixSeconds(0, true);
  // The local form carries no zone and falls on either side of the epoch's midnight, depending on
  // the machine's offset.
  EXPECT_TRUE(std::regex_match(local, std::regex("(Wed Dec 31 1969|Thu Jan 01 1970) \\d\\d:\\d\\d:\\d\\d")))
      << local;
}

TEST(SystemClockFormat, FileTimeAsLocalDate) {
  std::string text = CSystemClock::FormatFileTime(os::PreciseTimeEntry()());
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}")))
      << text;
  // A time the formatter cannot convert comes out as an all-zero date.
  EXPECT_EQ(CSystemClock::FormatFileTime(UINT64_MAX), "0000-00-00 00:00:00.000");
}

// The kernel derives its "nonstop_tsc" flag from the same CPUID bit.
TEST(SystemClockCpu, InvariantTscAgreesWithTheKernel) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  bool sawFlags = false, nonstop = false;
  while (std::getline(cpuinfo, line)) {
    // Only the first line that starts with flags is read; the leading space in the search keeps a
    // name that merely ends in nonstop_tsc from matching.
    if (line.rfind("flags", 0) == 0) {
      sawFlags = true;
      nonstop = line.find(" nonstop_tsc") != std::string::npos;
      break;
    }
  }
  // Without a flags line there is nothing to compare against.
  if (!sawFlags) GTEST_SKIP() << "no x86 /proc/cpuinfo here";
  EXPECT_EQ(CSystemClock::HasInvariantTsc(), nonstop);
}

}  // namespace
