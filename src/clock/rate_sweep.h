#pragma once
// -t2 and -t3: the system time's rate against the counter for each adjustment from I - 16 to
// I + 16; -t2 also raises the timer period to 1 ms.
#include <cstdint>
#include <functional>

namespace cw {

class ClockControl;
class StopEvent;
struct ClockTestSettings;

// One measured step: the counter's hns over the stretch in which the system time advanced
// 2500000 hns (0 when the counter went backwards), and the system time's advance.
struct RateSample {
  uint64_t counterHns = 0;
  uint64_t systemHns = 0;
};
// Waits for the new rate to settle and measures it; 0 or the status that ends the sweep.
using RateMeasure = std::function<uint32_t(RateSample&)>;

inline constexpr int32_t kRateSweepHalfWidth = 16;

// The sweep: set, measure, print one line per adjustment. A refused set prints the warning and
// ends the sweep, as does a failed measurement or the stop event; the rate is given back on every
// way out. Returns the first failure's status, else 0.
uint32_t RunRateSweep(ClockControl& control, uint32_t increment, const RateMeasure& measure, const StopEvent& stop);

// The measurement on this machine: Sleep(250), then the counter and CSystemClock::Now until
// Now has advanced 2500000 hns — bounded by the counter at ten times that, else 1460.
uint32_t MeasureSystemRate(RateSample& sample);

uint32_t RunRateSweepCommand(const ClockTestSettings& settings, ClockControl& control, bool raiseTimerPeriod);
// On this machine's clock: -t2 (timer period raised) and -t3.
uint32_t RunT2Command(const ClockTestSettings& settings);
uint32_t RunT3Command(const ClockTestSettings& settings);

}  // namespace cw
