#pragma once
// -t4: the precise time against the ordinary system time; -t5: the precise adjustment sweep.
#include <cstdint>

namespace cw {

class ClockControl;
class StopEvent;
struct ClockTestSettings;

uint32_t ComparePreciseTime(const ClockTestSettings& settings);

// What -t5 starts from: the legacy increment Li, the default precise increment Pd and whether
// the second sweep (Pd ± 512) can run.
struct PreciseSweepPlan {
  uint32_t legacyIncrement = 0;
  uint64_t defaultPrecise = 0;
};
// Both sweeps of -t5: each set is checked (a refusal prints the warning and ends the test with
// its status); the rate is given back on every way out.
uint32_t RunPreciseSweeps(ClockControl& control, const PreciseSweepPlan& plan, const StopEvent& stop);

uint32_t RunPreciseSweepCommand(const ClockTestSettings& settings, ClockControl& control);
// On this machine's clock.
uint32_t RunT5Command(const ClockTestSettings& settings);

}  // namespace cw
