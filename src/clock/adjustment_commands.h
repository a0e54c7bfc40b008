#pragma once
// The system time adjustment shown (-gsta), set (-ssta) and watched (-monitorSTA).
#include <cstdint>

namespace cw {

class ClockControl;
struct ClockTestSettings;

uint32_t ShowTimeAdjustment(const ClockTestSettings& settings);
uint32_t SetTimeAdjustmentCommand(const ClockTestSettings& settings, ClockControl& control);
uint32_t MonitorTimeAdjustment(const ClockTestSettings& settings, ClockControl& control);
// On this machine's clock.
uint32_t SetTimeAdjustmentOfMachine(const ClockTestSettings& settings);
uint32_t MonitorTimeAdjustmentOfMachine(const ClockTestSettings& settings);

// "Warning: GetSystemTimeAdjustment failed; error %d" and the status of the start-up read when it
// failed (a test that needs the increment cannot go on), else 0.
uint32_t RefuseWithoutStartupAdjustment(const ClockTestSettings& settings);

}  // namespace cw
