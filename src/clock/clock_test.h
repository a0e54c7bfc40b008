#pragma once
// -test: the clock test — timers, sleep accuracy, the rate at half and double speed, and how
// reliably the time of day can be read and set.
#include <cstdint>

namespace cw {

class ClockControl;
struct ClockTestSettings;

uint32_t RunClockTest(const ClockTestSettings& settings, ClockControl& control);
// On this machine's clock.
uint32_t RunClockTestCommand(const ClockTestSettings& settings);

// The speed steps (2a to 3b): A ÷ 2, then A × 2, each set checked. A refused set prints the
// warning and skips what depended on it; `sample(label, waitable)` runs one 2500-ms sample.
// Returns the first refusal's status, else 0. The caller gives the rate back.
using SpeedSample = void (*)(const char* label, bool waitable);
uint32_t RunSpeedSteps(ClockControl& control, uint32_t adjustment, SpeedSample sample);

// The reliability passes on `control`: R, or the status of a refused SetSystemTime. The time of day is set once more at the end to its start plus the counter's elapsed
// time, so that the read-and-set cycles leave no error behind.
uint32_t MeasureReliability(ClockControl& control, double& result);

}  // namespace cw
