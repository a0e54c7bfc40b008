/*
 * Runs the clock test. It reports the multimedia timer, slewing and counter capabilities, then
 * times a few sleeps with the performance counter. Next it takes 2500-ms samples of six clocks at
 * the default rate and, when the range allows, at half and double adjustment. Finally it measures
 * how reliably the time of day survives being read and written back. Rate changes and time setting
 * go through the ClockControl, so RunSpeedSteps and MeasureReliability can run against a recorded
 * control. A RateRestoreGuard covers every return after the rate phase, and Restore is also called
 * explicitly before the reliability passes.
 */
#include "clock/clock_test.h"

#include <inttypes.h>

#include <ctime>

#include "clock/adjustment_commands.h"
#include "clock/clock_control.h"
#include "clock/clock_test_preamble.h"
#include "clock/clock_test_settings.h"
#include "clock/critical_timing.h"
#include "clock/reliability.h"
#include "clock/system_clock.h"
#include "common/print.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "os/clock.h"
#include "os/clock_control.h"
#include "os/process.h"
#include "os/timers.h"

namespace cw {

namespace {

// Each sample waits 2500 ms. Reliability makes 25 passes of 500 read-and-set cycles each.
constexpr uint32_t kSampleMs = 2500;
constexpr uint32_t kReliabilityPasses = 25;
constexpr uint32_t kCyclesPerPass = 500;

const char* Supported(bool yes) { return yes ? "supported" : "not supported"; }

void WarnSetTimeRefused(uint32_t status) {
  Print("Warning: SetSystemTime failed; error %d\n", static_cast<int>(status));
}

// One reading of each clock: the performance counter, the low- and high-resolution system time in
// hns, two millisecond counters, and time() in seconds.
struct SampleReadings {
  uint64_t counter = 0;
  uint64_t lowRes = 0;
  uint64_t highRes = 0;
  uint32_t tickCount = 0;
  uint32_t timeMs = 0;
  int64_t seconds = 0;
};

SampleReadings ReadAll() {
  // The readings are taken one after another, not at the same instant, so the small gap between
  // them is part of every elapsed figure.
  SampleReadings r;
  r.counter = os::CounterNow();
  r.lowRes = os::SystemFileTime();
  r.highRes = SystemClock().Now();
  r.tickCount = os::TickCountMs();
  r.timeMs = os::TimeGetTimeMs();
  r.seconds = static_cast<int64_t>(std::time(nullptr));
  return r;
}

// The subtraction is unsigned, so a 32-bit millisecond counter that wraps during the sample still
// gives the right difference.
void PrintPair(const char* what, uint32_t start, uint32_t end, const char* elapsedLabel) {
  Print("   Starting %s      %u\n   Ending %s        %u\n-->%s   %u milliseconds\n\n", what, start, what, end,
        elapsedLabel, end - start);
}

// One 2500-ms sample, waiting with the waitable timer or with Sleep.
void RunSample(const char* label, bool waitable) {
  if (label) Print("%s", label);
  os::WaitableTimer timer;
  timer.Create();
  uint64_t frequency = 0;
  os::CounterFrequency(frequency);
  os::TimeAdjustment a;
  // The read status is ignored, so a failed read prints whatever the struct default holds.
  os::QueryTimeAdjustment(a);
  Print("  Interrupts occur every %u hectonanoseconds\n", a.increment);
  Print("  Every interrupt        %u hectonanoseconds are added to the elapsed-time\n", a.adjustment);
  // Seconds of real time per accumulated second. For example, increment 156250 and adjustment
  // 78125 (half speed) print 2.0000000.
  Print("  One second takes       %01.7f seconds to accumulate\n",
        a.adjustment == 0 ? 0.0 : static_cast<double>(a.increment) / static_cast<double>(a.adjustment));
  Print("  Perf frequency is      %" PRId64 " counts per second\n", static_cast<int64_t>(frequency));
  Print("  Sleeping for %u milliseconds....\n\n", kSampleMs);
  FlushOutput();

  SampleReadings start = ReadAll();
  // The relative wait is in hns: 2500 ms × 10000 = 25,000,000.
  if (waitable && timer.Valid())
    timer.WaitRelative(static_cast<uint64_t>(kSampleMs) * 10000);
  else
    os::SleepMs(kSampleMs);
  SampleReadings end = ReadAll();
  timer.Close();

  PrintPair("tick count:", start.tickCount, end.tickCount, "GetTickCount() elapsed:");
  PrintPair("time count:", start.timeMs, end.timeMs, "timeGetTime elapsed:   ");
  // time() has one-second resolution, so a 2.5 s sample shows 2 or 3 seconds here.
  int64_t seconds = end.seconds - start.seconds;
  Print("   Starting time:            %" PRId64 "\n   Ending time:              %" PRId64
        "\n-->time() elapsed:           %" PRId64 " seconds (%" PRId64 " milliseconds)\n\n",
        start.seconds, end.seconds, seconds, seconds * 1000);
  int64_t counts = static_cast<int64_t>(end.counter - start.counter);
  Print("   Starting perf count:      %" PRId64 "\n   Ending perf count:        %" PRId64
        "\n-->Elapsed perf counts:      %" PRId64 " (%01.7f seconds)\n\n",
        static_cast<int64_t>(start.counter), static_cast<int64_t>(end.counter), counts,
        frequency == 0 ? 0.0 : static_cast<double>(counts) / static_cast<double>(frequency));
  int64_t lowRes = static_cast<int64_t>(end.lowRes - start.lowRes);
  Print("   Starting LR system time:  %" PRId64 "\n   Ending LR system time:    %" PRId64
        "\n-->Elapsed LR hectonan:      %" PRId64 " (%" PRId64 " milliseconds)\n\n",
        static_cast<int64_t>(start.lowRes), static_cast<int64_t>(end.lowRes), lowRes, lowRes / 10000);
  int64_t highRes = static_cast<int64_t>(end.highRes - start.highRes);
  Print("   Starting HR system time:  %" PRId64 "\n   Ending HR system time:    %" PRId64
        "\n-->Elapsed HR hectonan:      %" PRId64 " (%" PRId64 " milliseconds)\n\n",
        static_cast<int64_t>(start.highRes), static_cast<int64_t>(end.highRes), highRes, highRes / 10000);
  FlushOutput();
}

}  // namespace

uint32_t RunSpeedSteps(ClockControl& control, uint32_t adjustment, SpeedSample sample) {
  // Integer halving truncates: 156251 gives 78125. The double is computed in 64 bits so it cannot
  // wrap before the check below.
  uint64_t half = adjustment / 2;
  uint64_t twice = static_cast<uint64_t>(adjustment) * 2;
  // An adjustment of 0 or 1 halves to 0 and is refused as an invalid parameter without calling
  // Set.
  if (uint32_t refused = half == 0 ? status::kInvalidParameter : control.Set(static_cast<uint32_t>(half), false)) {
    WarnAdjustmentRefused(refused);
    return refused;
  }
  sample("Test 2a: 2500 milliseconds @ 1/2 speed using SetWaitableTimer()\n", true);
  sample("Test 2b: 2500 milliseconds @ 1/2 speed using Sleep()\n", false);
  // A double above UINT32_MAX is refused rather than truncated. After a refusal here the clock is
  // left at half speed for the caller's Restore.
  if (uint32_t refused = twice > UINT32_MAX ? status::kInvalidParameter : control.Set(static_cast<uint32_t>(twice), false)) {
    WarnAdjustmentRefused(refused);
    return refused;
  }
  sample("Test 3a: 2500 milliseconds @ 2x speed using SetWaitableTimer()\n", true);
  sample("Test 3b: 2500 milliseconds @ 2x speed using Sleep()\n", false);
  return status::kSuccess;
}

uint32_t MeasureReliability(ClockControl& control, double& result) {
  // The result is zeroed first, so a refusal leaves 0 in it.
  result = 0.0;
  uint64_t frequency = 0;
  os::CounterFrequency(frequency);
  uint64_t firstCounter = os::CounterNow();
  uint64_t firstTime = os::SystemFileTime();
  uint32_t refusal = status::kSuccess;
  bool anySet = false;
  double total = 0.0;
  // The outer loop stops at the first refusal; the inner break alone only ends the current pass.
  for (uint32_t pass = 0; pass < kReliabilityPasses && refusal == 0; ++pass) {
    uint64_t start = os::SystemFileTime();
    uint64_t c0 = os::CounterNow();
    uint64_t end = start;
    for (uint32_t i = 0; i < kCyclesPerPass; ++i) {
      SystemTime parts;
      uint64_t asSet = 0;
      // Converting to broken-down time and back drops whatever lies below a millisecond, which is
      // the loss this measurement observes.
      FileTimeToSystemTime(os::SystemFileTime(), parts);
      SystemTimeToFileTime(parts, asSet);
      if (uint32_t refused = control.SetTime(asSet)) {
        refusal = refused;
        break;
      }
      anySet = true;
      // Only updated after a successful set, so `end - start` covers the cycles that completed.
      end = os::SystemFileTime();
    }
    if (refusal) break;
    uint64_t c1 = os::CounterNow();
    // Each pass adds one contribution, computed from its counter ticks, the counter frequency and
    // its time-of-day elapsed in hns.
    total += ReliabilityContribution(c1 - c0, frequency, static_cast<int64_t>(end - start));
  }
  // The cycles drop what lies below a millisecond each time: give the clock the time it would
  // have shown without them.
  if (anySet && frequency != 0) {
    // The correction runs even after a refusal, provided at least one set succeeded. A refusal
    // from the loop takes precedence over one from the correction.
    uint64_t elapsed = IntegralElapsed(os::CounterNow() - firstCounter, frequency);
    uint32_t refused = control.SetTime(firstTime + elapsed);
    if (refusal == 0) refusal = refused;
  }
  if (refusal) return refusal;
  // Only reached when every pass completed, so dividing by the full pass count gives the mean.
  result = total / kReliabilityPasses;
  return status::kSuccess;
}

uint32_t RunClockTestCommand(const ClockTestSettings& settings) { return RunClockTest(settings, SystemClockControl()); }

uint32_t RunClockTest(const ClockTestSettings& settings, ClockControl& control) {
  PrintTestTitle("Clock Test\n\n");
  // The remote, service and confirmation checks run before anything is printed or changed.
  if (uint32_t refused = ClockChangePreamble(settings)) return refused;

  uint32_t minimumMs = 0, maximumMs = 0;
  bool mmTimer = os::QueryTimerPeriodCaps(minimumMs, maximumMs) == 0;
  Print("\nHardware MM timer: %s\n", Supported(mmTimer));
  if (mmTimer) Print("Best hdw res.....: %u millisecond(s)\n", minimumMs);

  os::TimeAdjustment a;
  // Slewing counts as supported exactly when the adjustment read succeeds.
  bool slewing = control.Query(a) == 0;
  Print("\nSlewing..........: %s\n", Supported(slewing));
  if (slewing) {
    Print("Manual adjustment: %s\n", a.disabled ? "disabled" : "enabled");
    Print("Clock granularity: %u 100-ns units between adjustments\n", a.increment);
    Print("Clock increment..: %u 100-ns units per adjustment\n", a.adjustment);
  }
  uint64_t frequency = 0;
  // A zero frequency counts as no counter. The test then ends with success, because every later
  // step needs the counter.
  bool counter = os::CounterFrequency(frequency) == 0 && frequency != 0;
  Print("\nHigh-Res Timer...: %s\n", Supported(counter));
  FlushOutput();
  if (!counter) return status::kSuccess;

  CCriticalTiming timing;
  for (uint32_t ms : {0u, 1u, 16u, 55u, 250u}) {
    uint64_t c0 = os::CounterNow();
    os::SleepMs(ms);
    uint64_t c1 = os::CounterNow();
    // Counts per millisecond, for example 10 MHz gives 10000. A frequency below 1000 would give 0,
    // so 0 ms is printed instead of dividing by zero.
    uint64_t perMs = frequency / 1000;
    Print("  LoPerfSleep:      %4u ms took %4" PRIu64 " ms\n", ms, perMs == 0 ? 0 : (c1 - c0) / perMs);
  }
  Print("\n");
  FlushOutput();

  uint32_t result = status::kSuccess;
  // From here on, every return restores the rate the clock had before the first change.
  RateRestoreGuard restore(control);
  os::TimeAdjustment current;
  uint32_t queried = control.Query(current);
  if (queried) WarnAdjustmentUnread(queried);
  Print("Test 1: Defaults\n");
  RunSample(nullptr, false);

  if (queried == 0) {
    uint32_t increment = current.increment;
    // Both half and double must be accepted for the current increment. For example, adjustment
    // 156250 checks 78125 and 312500.
    if (!os::TimeAdjustmentInRange(current.adjustment / 2, increment) ||
        !os::TimeAdjustmentInRange(current.adjustment * 2, increment)) {
      // Not a failure: this system's clock cannot run that far from its nominal rate.
      Print("Half and double speed lie outside this kernel's range (+/-10 %%): tests 2a to 3b skipped\n\n");
    } else {
      result = RunSpeedSteps(control, current.adjustment, RunSample);
    }
  }
  // Restored explicitly so the reliability passes run at the original rate; the guard still runs
  // at scope end.
  if (uint32_t failed = control.Restore()) {
    WarnAdjustmentRefused(failed);
    // A refusal from the speed steps takes precedence over a failed restore.
    if (result == 0) result = failed;
  }

  Print("Timer granularity: %" PRId64 " counts per second\n", static_cast<int64_t>(frequency));
  Print("\nTesting clock reliability...");
  FlushOutput();
  double reliability = 0.0;
  if (uint32_t refused = MeasureReliability(control, reliability)) {
    Print("\n");
    WarnSetTimeRefused(refused);
    // The earlier speed-step or restore status wins over the set-time refusal.
    return result ? result : refused;
  }
  Print("%s", ReliabilityReport(reliability).c_str());
  return result;
}

}  // namespace cw
