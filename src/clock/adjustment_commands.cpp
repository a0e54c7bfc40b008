/*
 * Implements the system time adjustment commands: show the triple read at start-up, set a new one
 * from the command argument, and watch the live triple for changes. Each command runs its refusals
 * in order and returns the first non-zero status. Show checks the remote target and the start-up
 * read. Set also checks the running time service and asks for confirmation. Monitor checks only
 * the remote target. Set and monitor work through a ClockControl, and the machine wrappers just
 * pass SystemClockControl().
 */
#include "clock/adjustment_commands.h"

#include <inttypes.h>

#include "clock/adjustment_argument.h"
#include "clock/clock_control.h"
#include "clock/clock_test_preamble.h"
#include "clock/clock_test_settings.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/scheduling.h"
#include "os/timers.h"

namespace cw {

namespace {

const char* TrueFalse(bool value) { return value ? "True" : "False"; }
const char* ActiveText(bool disabled) { return disabled ? "Inactive" : "Active"; }

// The field labels follow the names of the OS call's out-parameters, in the order adjustment,
// increment, disabled.
void PrintTriple(const os::TimeAdjustment& a) {
  Print("TimeAdjustment = %u, TimeIncrement = %u, bDisabled = %s\n", a.adjustment, a.increment,
        TrueFalse(a.disabled));
}

}  // namespace

uint32_t RefuseWithoutStartupAdjustment(const ClockTestSettings& settings) {
  // A start-up status of 0 means the start-up read succeeded, so the triple in `settings.startup`
  // holds real values.
  if (settings.startupStatus == 0) return status::kSuccess;
  WarnAdjustmentUnread(settings.startupStatus);
  return settings.startupStatus;
}

uint32_t ShowTimeAdjustment(const ClockTestSettings& settings) {
  PrintTestTitle("Display SystemTimeAdjustment\n\n");
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;
  if (uint32_t refused = RefuseWithoutStartupAdjustment(settings)) return refused;
  // Shows the triple captured at start-up, not a fresh read, so a change made since then is not
  // reflected here.
  PrintTriple(settings.startup);
  return status::kSuccess;
}

uint32_t SetTimeAdjustmentOfMachine(const ClockTestSettings& settings) {
  return SetTimeAdjustmentCommand(settings, SystemClockControl());
}

uint32_t MonitorTimeAdjustmentOfMachine(const ClockTestSettings& settings) {
  return MonitorTimeAdjustment(settings, SystemClockControl());
}

uint32_t SetTimeAdjustmentCommand(const ClockTestSettings& settings, ClockControl& control) {
  PrintTestTitle("Manual SetSystemTimeAdjustment\n");
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;
  if (uint32_t refused = RefuseWhileServiceRuns()) return refused;
  if (uint32_t refused = RefuseWithoutStartupAdjustment(settings)) return refused;
  // Confirmation comes last, so the user is prompted only after every other refusal has passed.
  if (uint32_t declined = ConfirmClockChange(settings.yes)) return declined;

  // The argument text is parsed against the start-up triple. Its two error kinds each print their
  // own usage text and map to the same invalid-parameter status.
  AdjustmentRequest request = ParseAdjustmentArgument(settings.argument, settings.startup);
  if (request.error == AdjustmentArgumentError::Flag) {
    Print("%s", kAdjustmentFlagUsage);
    return status::kInvalidParameter;
  }
  if (request.error == AdjustmentArgumentError::Value) {
    Print("%s", kAdjustmentValueUsage);
    return status::kInvalidParameter;
  }
  // The message shows the requested values, not the current ones, and the refusal status is passed
  // back unchanged.
  if (uint32_t refused = control.Set(request.adjustment, request.disabled)) {
    Print("Unable to set system time adjustment to %u,%s\n", request.adjustment,
          request.disabled ? "disabled" : "enabled");
    return refused;
  }
  // Reads the clock back after a successful Set so the printed triple is what the clock now holds.
  // A failed read returns its status without printing.
  os::TimeAdjustment now;
  if (uint32_t failed = control.Query(now)) return failed;
  PrintTriple(now);
  return status::kSuccess;
}

uint32_t MonitorTimeAdjustment(const ClockTestSettings& settings, ClockControl& control) {
  // Idle process and thread priority keep this polling loop from competing with other work while
  // it sleeps between reads.
  os::SetProcessPriorityClass(os::PriorityClass::Idle);
  os::SetCurrentThreadPriority(os::ThreadPriorityFromLevel(os::kThreadPriorityIdle));
  PrintTestTitle("SystemTimeAdjustment Monitor\n\n");
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;
  if (!settings.noPause) Print("Press any key or Ctrl-C to stop...\n\n");

  uint64_t start = os::SystemFileTime();
  os::TimeAdjustment seen;
  if (uint32_t failed = control.Query(seen)) {
    WarnAdjustmentUnread(failed);
    return failed;
  }
  // The increment is captured once. Every later delta and gain is measured against this starting
  // value, even if the increment itself changes.
  uint32_t increment = seen.increment;
  Print("Starting TimeIncrement is %u, %s\nReporting only changes\n\n", increment, ActiveText(seen.disabled));
  FlushOutput();

  uint32_t changes = 0;
  while (!ProcessStopEvent().IsSet()) {
    // Polls every 250 ms, so a change that reverts within one interval is never seen.
    os::SleepMs(250);
    os::TimeAdjustment now;
    // A failed read is skipped silently. Only a change in adjustment or in the disabled flag
    // counts; a change in increment alone is not reported.
    if (control.Query(now) == 0 && (now.adjustment != seen.adjustment || now.disabled != seen.disabled)) {
      seen = now;
      ++changes;
      SystemTime local;
      uint64_t localTime = 0;
      LocalFileTime(os::SystemFileTime(), localTime);
      FileTimeToSystemTime(localTime, local);
      // Both values are widened to signed 64 bits so a slower rate gives a negative delta. For
      // example, increment 156250 and adjustment 156300 give delta +50 and gain 50/156250 =
      // +0.0003200.
      int64_t delta = static_cast<int64_t>(now.adjustment) - static_cast<int64_t>(increment);
      double gain = increment == 0 ? 0.0 : static_cast<double>(delta) / static_cast<double>(increment);
      Print("%04u-%02u-%02u %02u:%02u:%02u.%03u Changed to %u (%+4" PRId64 ") Gain %+0.7f, %s\n", local.year,
            local.month, local.day, local.hour, local.minute, local.second, local.milliseconds, now.adjustment, delta,
            gain, ActiveText(now.disabled));
      FlushOutput();
    }
    // With -nopause the loop runs once, after a single sleep and read.
    if (settings.noPause) break;
    if (os::KeyPressed()) {
      // Consumes the pressed key so it does not reach the console after the command ends.
      os::ReadKey();
      break;
    }
  }

  // File times count 100-ns units, so dividing by 1e7 gives seconds. The signed cast turns a clock
  // stepped backwards into a negative elapsed time instead of a huge one.
  double elapsed = static_cast<double>(static_cast<int64_t>(os::SystemFileTime() - start)) / 1e7;
  double count = changes;
  // The rate is 0 when nothing changed or no time elapsed, which avoids dividing by zero or by a
  // negative time.
  double rate = changes != 0 && elapsed > 0.0 ? count / elapsed : 0.0;
  Print("\n\n%g change%s observed over %0.2f seconds (%g change%s/second)\n", count, changes == 1 ? "" : "s",
        elapsed, rate, rate == 1.0 ? "" : "s");
  return status::kSuccess;
}

}  // namespace cw
