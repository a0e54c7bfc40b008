/*
 * Adapts the shared command-line record to the clock tests. Each handler converts the record into
 * a ClockTestSettings and passes it to that test's runner, together with the system clock control
 * where the runner takes one. The handler then returns the runner's status unchanged.
 */
#include "app/clock_test_handlers.h"

#include "clock/adjustment_commands.h"
#include "clock/clock_control.h"
#include "clock/clock_test.h"
#include "clock/clock_test_settings.h"
#include "clock/precise_time_commands.h"
#include "clock/rate_sweep.h"
#include "commands/drift_command.h"

namespace cw {

namespace {

// Copies only the fields the clock tests read. The adjustment facts from start-up travel with
// their query status, because those values are 0 when the read failed.
ClockTestSettings ClockSettingsOf(const CheckSettings& s) {
  ClockTestSettings out;
  out.target = s.targetName;
  out.yes = s.flags.yes;
  out.noPause = s.flags.noPause;
  out.tcp = s.flags.tcp;
  out.timeoutMs = s.timeoutMs;
  out.argument = s.parameterText;
  out.startup.adjustment = s.clockAdjustment.timeAdjustment;
  out.startup.increment = s.clockAdjustment.timeIncrement;
  out.startup.disabled = s.clockAdjustment.adjustmentDisabled;
  out.startupStatus = s.clockAdjustment.queryStatus;
  return out;
}

}  // namespace

uint32_t ClockTestHandler(const CheckSettings& s) { return RunClockTest(ClockSettingsOf(s), SystemClockControl()); }
// The T2 and T3 handlers share one sweep runner and differ only in the boolean they pass.
uint32_t RateSweepT2Handler(const CheckSettings& s) {
  return RunRateSweepCommand(ClockSettingsOf(s), SystemClockControl(), true);
}
uint32_t RateSweepT3Handler(const CheckSettings& s) {
  return RunRateSweepCommand(ClockSettingsOf(s), SystemClockControl(), false);
}
uint32_t PreciseTimeHandler(const CheckSettings& s) { return ComparePreciseTime(ClockSettingsOf(s)); }
uint32_t PreciseSweepHandler(const CheckSettings& s) {
  return RunPreciseSweepCommand(ClockSettingsOf(s), SystemClockControl());
}
uint32_t DriftHandler(const CheckSettings& s) { return RunDrift(ClockSettingsOf(s)); }
uint32_t MonitorAdjustmentHandler(const CheckSettings& s) {
  return MonitorTimeAdjustment(ClockSettingsOf(s), SystemClockControl());
}
uint32_t ShowAdjustmentHandler(const CheckSettings& s) { return ShowTimeAdjustment(ClockSettingsOf(s)); }
uint32_t SetAdjustmentHandler(const CheckSettings& s) {
  return SetTimeAdjustmentCommand(ClockSettingsOf(s), SystemClockControl());
}

}  // namespace cw
