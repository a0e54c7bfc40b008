/*
 * Implements the precise-time tests. ComparePreciseTime, after the remote, availability and
 * confirmation checks, prints 100 pairs of precise and ordinary system time with their difference.
 * RunPreciseSweepCommand runs the same kinds of checks, reads both adjustments, derives the
 * smallest precise rate step and the current gain, prints them, and passes the legacy increment Li
 * and default precise increment Pd to RunPreciseSweeps. That function sets legacy values
 * Li−5..Li+5 reading back the precise adjustment, then precise values Pd−512..Pd+512 in steps of
 * 64 reading back the legacy one; its RateRestoreGuard gives the rate back on every return.
 */
#include "clock/precise_time_commands.h"

#include <inttypes.h>

#include "clock/clock_control.h"
#include "clock/clock_test_preamble.h"
#include "clock/clock_test_settings.h"
#include "clock/system_clock.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "os/clock.h"
#include "os/clock_control.h"
#include "os/timers.h"

namespace cw {

namespace {

// Returned when the clock offers no precise call.
constexpr uint32_t kProcedureMissing = 127;
constexpr int32_t kLegacyHalfWidth = 5;
constexpr uint64_t kPreciseHalfWidth = 512;
constexpr uint64_t kPreciseStep = 64;

void PrintNoPrecise() { Print("This OS does not support the precise version\nof GetSystemTimeAdjustment()\n"); }

}  // namespace

uint32_t ComparePreciseTime(const ClockTestSettings& settings) {
  PrintTestTitle("Test GetSystemTimePreciseAsSystemTime\n\n");
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;
  CSystemClock& clock = SystemClock();
  if (!clock.PreciseTimeAvailable()) return kProcedureMissing;
  if (uint32_t declined = ConfirmClockChange(settings.yes)) return declined;
  for (int i = 0; i < 100; ++i) {
    uint64_t precise = clock.PreciseNow();
    uint64_t ordinary = os::SystemFileTime();
    Print("GSTAFT %" PRIu64 "  GSTPATF %" PRIu64 "  Diff %" PRId64 "\n", ordinary, precise,
          static_cast<int64_t>(precise - ordinary));
  }
  return status::kSuccess;
}

uint32_t RunPreciseSweeps(ClockControl& control, const PreciseSweepPlan& plan, const StopEvent& stop) {
  RateRestoreGuard restore(control);
  // Eleven legacy settings; for example Li 156250 gives 156245 to 156255.
  for (int32_t step = -kLegacyHalfWidth; step <= kLegacyHalfWidth; ++step) {
    if (stop.IsSet()) return status::kCancelled;
    uint32_t adjustment = static_cast<uint32_t>(static_cast<int64_t>(plan.legacyIncrement) + step);
    if (uint32_t refused = control.Set(adjustment, false)) {
      WarnAdjustmentRefused(refused);
      return refused;
    }
    // Waits 1 ms after each set before reading the other form of the adjustment back.
    os::SleepMs(1);
    os::PreciseTimeAdjustment now;
    control.QueryPrecise(now);
    Print("Phase %u; precise %" PRIu64 "\n", adjustment, now.adjustment);
  }
  Print("\n");
  FlushOutput();
  // Ends with success, skipping the second sweep, when Pd is below 512, since Pd − 512 would wrap.
  if (plan.defaultPrecise < kPreciseHalfWidth) return status::kSuccess;  // would wrap below 0
  // Seventeen settings from Pd − 512 to Pd + 512 inclusive.
  for (uint64_t p = plan.defaultPrecise - kPreciseHalfWidth; p <= plan.defaultPrecise + kPreciseHalfWidth;
       p += kPreciseStep) {
    if (stop.IsSet()) return status::kCancelled;
    if (uint32_t refused = control.SetPrecise(p, false)) {
      WarnAdjustmentRefused(refused);
      return refused;
    }
    os::SleepMs(1);
    os::TimeAdjustment now;
    control.Query(now);
    Print("Phase %u; precise %" PRIu64 "\n", now.adjustment, p);
  }
  FlushOutput();
  return status::kSuccess;
}

uint32_t RunT5Command(const ClockTestSettings& settings) { return RunPreciseSweepCommand(settings, SystemClockControl()); }

uint32_t RunPreciseSweepCommand(const ClockTestSettings& settings, ClockControl& control) {
  PrintTestTitle("Test GetSystemTimeAdjustmentPrecise\n\n");
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;
  if (uint32_t refused = RefuseWhileServiceRuns()) return refused;
  CSystemClock& clock = SystemClock();
  if (!clock.PreciseAdjustmentAvailable()) {
    PrintNoPrecise();
    return kProcedureMissing;
  }
  if (uint32_t declined = ConfirmClockChange(settings.yes)) return declined;
  os::PreciseTimeAdjustment current;
  if (uint32_t failed = control.QueryPrecise(current)) {
    PrintNoPrecise();
    return failed;
  }
  os::TimeAdjustment legacy;
  if (uint32_t failed = control.Query(legacy)) {
    WarnAdjustmentUnread(failed);
    return failed;
  }

  uint64_t frequency = 0;
  os::CounterFrequency(frequency);
  // The smallest rate step: the seam knows it where the precise unit is not the counter's.
  double stepRate = os::PreciseAdjustmentStep();
  int32_t minimumHns;
  if (stepRate > 0.0) {
    // stepRate is in seconds per second, so times 1e7 gives hns: 1e-7 becomes 1 hns.
    minimumHns = static_cast<int32_t>(stepRate * 1e7);
  } else {
    // A 10 MHz counter gives 1 hns; otherwise the raw frequency over 1e7, truncated, e.g. 30000000
    // gives 3 hns and a stepRate of 3e-7.
    minimumHns = frequency == 10000000 ? 1 : static_cast<int32_t>(clock.RawCounterFrequency() / 1e7);
    stepRate = minimumHns / 1e7;
  }
  uint64_t defaultPrecise = clock.PreciseIncrement();
  // Positive when the current increment is below the default: Pd 1000, current 990 and stepRate
  // 1e-7 give +0.000001 s/s.
  double gain = (static_cast<double>(defaultPrecise) - static_cast<double>(current.adjustment)) * stepRate;
  Print("PerfFrequency:    %" PRIu64 "\n", frequency);
  Print("DefaultIncrement: %" PRIu64 " (%u)\n", defaultPrecise, legacy.increment);
  Print("MinimumChange:    %d hns, %0.7f seconds/second\n", minimumHns, stepRate);
  Print("CurrentIncrement: %" PRIu64 " (%u)\n", current.adjustment, legacy.adjustment);
  Print("CurrentGain:      %+0.7f seconds/second\n\n", gain);
  FlushOutput();
  // The rate is given back inside RunPreciseSweeps, not here.
  return RunPreciseSweeps(control, {legacy.increment, defaultPrecise}, ProcessStopEvent());
}

}  // namespace cw
