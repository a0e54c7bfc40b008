#pragma once
// -qpc, -qpc2, -sps and -mstest: how the time of day advances against the performance counter.
// Every set of the clock's rate is checked and given back on every way out; every wait is bounded.
#include <cstdint>

namespace cw {

class ClockControl;
struct ClockTestSettings;

uint32_t RunCounterTest(const ClockTestSettings& settings);
uint32_t RunCounterRateSweep(const ClockTestSettings& settings, ClockControl& control);
uint32_t RunSecondsPerSecondTest(const ClockTestSettings& settings, ClockControl& control);
uint32_t RunInterpolatorTest(const ClockTestSettings& settings, ClockControl& control);

// On this machine's clock.
uint32_t RunCounterRateSweepOfMachine(const ClockTestSettings& settings);
uint32_t RunSecondsPerSecondTestOfMachine(const ClockTestSettings& settings);
uint32_t RunInterpolatorTestOfMachine(const ClockTestSettings& settings);

}  // namespace cw
