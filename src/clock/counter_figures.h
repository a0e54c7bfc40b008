#pragma once
// The arithmetic of the counter tests (-qpc, -qpc2, -sps, -mstest), kept apart from the measuring
// loops so that recorded (counter, time) sequences can be judged without a clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cw {

// The count a test takes from the text after its switch: `fallback` when there is none, 0 gives
// 1, anything above `maximum` gives `maximum`. Text that is no number counts as none.
uint32_t CounterTestCount(std::string_view argument, uint32_t fallback, uint32_t maximum);

// The boot options the reports show. Linux: the kernel command line, whole words only —
// "nohz=off" stands for DisableDynamicTick, "clocksource=hpet" or "clocksource=acpi_pm" for
// UsePlatformClock. Windows: the SystemStartOptions text, words compared without case.
struct BootOptions {
  bool disableDynamicTick = false;
  bool usePlatformClock = false;
};
BootOptions ParseKernelCommandLine(std::string_view commandLine);
BootOptions ParseWindowsStartOptions(std::string_view startOptions);

// One -qpc2 second: how often the time of day moved forward (ticks) and backward (reversals)
// while it was read in a loop, starting from `t0`. A backward step is no tick and does not move
// the reference, so the next forward reading past the last one counts once.
struct TickCount {
  uint64_t ticks = 0;
  uint32_t reversals = 0;
};
class TickCounter {
 public:
  explicit TickCounter(uint64_t t0) : last_(t0) {}
  void Read(uint64_t t) {
    if (t == last_) return;
    if (t > last_) {
      ++count_.ticks;
      last_ = t;
    } else {
      ++count_.reversals;
    }
  }
  const TickCount& Count() const { return count_; }

 private:
  uint64_t last_;
  TickCount count_;
};
TickCount CountTicks(uint64_t t0, const std::vector<uint64_t>& readings);

// The figures and the anomaly text of one -qpc2 adjustment step. A figure whose divisor is 0 is
// absent (printed "n/a") and makes the count a "Bad Count (n/a)".
struct RateStepFigures {
  int64_t expectedTicks = 0;              // U
  std::optional<double> expectedTick;     // Ke = 10^7 ÷ U + d
  std::optional<int64_t> expectedHns;     // He = Ke × U, rounded to whole hns
  int64_t measuredTicks = 0;
  std::optional<double> measuredTick;     // Km = (t - t0) ÷ ticks
  std::optional<int64_t> measuredHns;     // Hm = Km × ticks = t - t0
  std::string anomalies;                  // "None" when there are none
};
RateStepFigures JudgeRateStep(uint64_t updatesPerSecond, int32_t delta, int64_t todElapsedHns, const TickCount& count);
// The step's block, from "TimeAdjustment:" to "Anomalies:".
std::string FormatRateStep(int32_t delta, uint32_t adjustment, double qpcSeconds, double todSeconds,
                           const RateStepFigures& figures);

// One -sps sample: counter and time of day at the start and at the end of one period.
struct SpsSample {
  uint64_t counterStart = 0;
  uint64_t counterEnd = 0;
  uint64_t timeStart = 0;
  uint64_t timeEnd = 0;
};
// The four summary lines over the samples taken (not over the samples asked for). `hnsPerUpdate`
// is what one clock update adds (absent when the increment ratio is 0). No samples: nothing.
std::string FormatSpsSummary(const std::vector<SpsSample>& samples, uint64_t frequency,
                             std::optional<uint32_t> hnsPerUpdate, double updatesPerSecond);
// ceil(adjustment ÷ ratio) truncated to 32 bits; absent for a ratio of 0.
std::optional<uint32_t> HnsPerClockUpdate(uint32_t adjustment, double incrementRatio);

// One -mstest line: system hns, counter hns, their difference and the rate error in hns per
// second ("n/a" when the counter did not move).
std::string FormatInterpolatorLine(uint64_t systemHns, uint64_t counterDelta, uint64_t frequency);

// One -mstest bracket: readings of the ordinary time (g1, g2) around the counter (c1, c2) and the
// time of day in the selected mode (t). Valid only when no clock update fell inside (g1 == g2).
struct Bracket {
  uint64_t g1 = 0, c1 = 0, t = 0, c2 = 0, g2 = 0;
  bool Valid() const { return g1 == g2; }
  uint64_t Midpoint() const { return c1 / 2 + c2 / 2 + (c1 % 2 + c2 % 2) / 2; }
};
inline constexpr uint32_t kBracketAttempts = 10000;

}  // namespace cw
