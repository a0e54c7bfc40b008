/*
 * Measures the system time's rate against the counter for each adjustment around the startup
 * increment I. RunRateSweepCommand runs its checks, raises scheduling through SweepScheduling for
 * the whole sweep and prints the starting values. RunRateSweep then sets adjustments I−16..I+16,
 * measures each through the given RateMeasure and prints the ratio of system advance to counter
 * advance. MeasureSystemRate is the real measure. On return RateRestoreGuard gives the rate back
 * first, then SweepScheduling's destructor restores priorities.
 */
#include "clock/rate_sweep.h"

#include <inttypes.h>

#include "clock/adjustment_commands.h"
#include "clock/clock_control.h"
#include "clock/clock_test_preamble.h"
#include "clock/clock_test_settings.h"
#include "clock/system_clock.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "os/clock.h"
#include "os/scheduling.h"
#include "os/timers.h"

namespace cw {

namespace {

// 2500000 hns is 0.25 s of system time per measurement.
constexpr uint64_t kStretchHns = 2500000;
// The wait may last ten times the stretch in counter time before it times out.
constexpr uint64_t kStretchBoundFactor = 10;

// The scheduling the sweep asks for, given back whatever way the sweep ends.
class SweepScheduling {
 public:
  explicit SweepScheduling(bool raiseTimerPeriod) : raised_(raiseTimerPeriod) {
    os::SetProcessPriorityClass(os::PriorityClass::Realtime);
    os::SetCurrentThreadPriority(os::ThreadPriorityFromLevel(os::kThreadPriorityTimeCritical));
    if (raised_) os::BeginTimerPeriod(1);
  }
  // Undoes the constructor in reverse order: timer period, then thread, then process.
  ~SweepScheduling() {
    if (raised_) os::EndTimerPeriod(1);
    os::SetCurrentThreadPriority(os::ThreadPriorityFromLevel(os::kThreadPriorityNormal));
    os::SetProcessPriorityClass(os::PriorityClass::Normal);
  }
  SweepScheduling(const SweepScheduling&) = delete;
  SweepScheduling& operator=(const SweepScheduling&) = delete;

 private:
  bool raised_;
};

}  // namespace

uint32_t MeasureSystemRate(RateSample& sample) {
  uint64_t frequency = 0;
  if (uint32_t failed = os::CounterFrequency(frequency)) return failed;
  // Gives the adjustment just set time to settle before measuring.
  os::SleepMs(250);
  CSystemClock& clock = SystemClock();
  uint64_t c0 = os::CounterNow();
  uint64_t t0 = clock.Now();
  uint64_t t1 = t0;
  // A clock stepped back or stopped would never get there: the counter bounds the wait.
  uint64_t bound = frequency * (kStretchHns / 1000) * kStretchBoundFactor / 10000;
  // Stops at the first reading at or past t0 + 2500000, so systemHns may exceed the stretch by one
  // clock update.
  while (t1 < t0 + kStretchHns) {
    if (os::CounterNow() - c0 > bound) return status::kTimeout;
    t1 = clock.Now();
  }
  uint64_t c1 = os::CounterNow();
  sample.systemHns = t1 - t0;
  // A counter that went backwards reports 0, which RunRateSweep prints as ratio 0.
  sample.counterHns = c1 < c0 ? 0 : IntegralElapsed(c1 - c0, frequency);
  return status::kSuccess;
}

uint32_t RunRateSweep(ClockControl& control, uint32_t increment, const RateMeasure& measure, const StopEvent& stop) {
  RateRestoreGuard restore(control);
  for (int32_t step = -kRateSweepHalfWidth; step <= kRateSweepHalfWidth; ++step) {
    if (stop.IsSet()) return status::kCancelled;
    // For I 156250 the sweep runs from 156234 to 156266.
    uint32_t adjustment = static_cast<uint32_t>(static_cast<int64_t>(increment) + step);
    if (uint32_t refused = control.Set(adjustment, false)) {
      WarnAdjustmentRefused(refused);
      return refused;
    }
    RateSample sample;
    if (uint32_t failed = measure(sample)) return failed;
    // A ratio above 1 means the system time ran faster than the counter at this adjustment.
    double ratio = sample.counterHns == 0 ? 0.0
                                          : static_cast<double>(sample.systemHns) / static_cast<double>(sample.counterHns);
    Print("Adj %u (%+3d): %6" PRIu64 " hns, ratio %0.07f = %0.07f secs/sec%s\n", adjustment, step, sample.counterHns,
          ratio, ratio, step == 0 ? " *" : "");
    FlushOutput();
  }
  return status::kSuccess;
}

uint32_t RunT2Command(const ClockTestSettings& settings) { return RunRateSweepCommand(settings, SystemClockControl(), true); }
uint32_t RunT3Command(const ClockTestSettings& settings) { return RunRateSweepCommand(settings, SystemClockControl(), false); }

uint32_t RunRateSweepCommand(const ClockTestSettings& settings, ClockControl& control, bool raiseTimerPeriod) {
  PrintTestTitle("Test GetSystemTimeAsFileTime\n\n");
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;
  if (uint32_t refused = RefuseWhileServiceRuns()) return refused;
  if (uint32_t refused = RefuseWithoutStartupAdjustment(settings)) return refused;
  if (uint32_t declined = ConfirmClockChange(settings.yes)) return declined;

  SweepScheduling scheduling(raiseTimerPeriod);
  uint32_t minimumMs = 0, maximumMs = 0;
  os::QueryTimerPeriodCaps(minimumMs, maximumMs);
  uint64_t frequency = 0;
  os::CounterFrequency(frequency);
  uint32_t increment = settings.startup.increment;
  if (increment <= static_cast<uint32_t>(kRateSweepHalfWidth)) return status::kInvalidParameter;  // no sweep fits
  Print("GetSystemTimeAsFileTime() test\nTimeAdjustment = %u\nTimeIncrement  = %u\nUpdatesPerSec  = %" PRId64
        "\nPerfFrequency  = %" PRId64 "\nMMTimers       = %u (min) %u (max)\nMMTimer1ms     = %s\n\n",
        settings.startup.adjustment, increment, static_cast<int64_t>(10000000 / increment),
        static_cast<int64_t>(frequency), minimumMs, maximumMs, raiseTimerPeriod ? "True (/t2)" : "False (/t3)");
  FlushOutput();
  return RunRateSweep(control, increment, MeasureSystemRate, ProcessStopEvent());
}

}  // namespace cw
