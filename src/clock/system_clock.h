#pragma once
// CSystemClock: the process-wide answer to "what time is it", as precisely as the machine allows,
// plus what is known about the system clock's rate and the performance counter.
//
// Now() reads, in this order of preference: the precise system time; the time service's
// published (counter, file time) pairs, interpolated with the counter; the ordinary system time.
#include <cstdint>
#include <string>

#include "clock/clock_settings.h"
#include "clock/critical_timing.h"
#include "clock/provider_counters.h"
#include "os/clock.h"
#include "os/shared_memory.h"

namespace cw {

inline constexpr uint32_t kStatusNoCounter = 607;    // also: counters mapped, service inactive
inline constexpr uint32_t kStatusUnexpected = 1064;  // an unexpected failure without a status

// Elapsed hns for `counts` of the counter, the integer formula: counts × 10^7 ÷ divisor, where
// the divisor is the counter frequency plus the call cost. Exact in 64 bits for any counts.
uint64_t IntegralElapsed(uint64_t counts, uint64_t divisor);
// The double formula: counts × 10^7 ÷ divisor, scaled by the system clock's rate
// (adjustment ÷ increment: the clock advances that much faster than the counter), truncated.
// False when the result does not fit in 64 bits.
bool ScaledElapsed(uint64_t counts, uint64_t divisor, double rate, uint64_t& elapsed);

class CSystemClock {
 public:
  // `precise` is the precise-time entry (null where the system has none); `countersName` names
  // the time service's section; `timing` is the context for the timing stretches.
  explicit CSystemClock(os::PreciseTimeFn precise = os::PreciseTimeEntry(),
                        CCriticalTiming& timing = CriticalTiming(),
                        std::string countersName = kProviderCountersName);
  virtual ~CSystemClock();
  CSystemClock(const CSystemClock&) = delete;
  CSystemClock& operator=(const CSystemClock&) = delete;

  // Reads the clock's adjustment and counter, calibrates, and maps the service's counters.
  // 0 on success; 607 when the counters are mapped but the service is inactive (second call);
  // otherwise the failing step's status — no counters (2 without a time service) is normal and
  // only means no interpolation. Never prints.
  uint32_t Open();
  // Releases the counters; Now no longer interpolates from the service.
  void Close();
  // Measures the counter call cost (first time only) and the clock tick, then applies the
  // overrides.
  void Calibrate();

  uint64_t Now();
  // The precise system time, or 0 where there is none.
  uint64_t PreciseNow() const { return precise_ ? precise_() : 0; }
  static bool HasInvariantTsc();

  // "ddd MMM dd yyyy hh:mm:ss" (C locale: "Thu Jan 01 1970 00:00:00") and " UTC", or local time
  // without suffix; at most 63 bytes.
  static std::string FormatUnixSeconds(int64_t seconds, bool local);
  // Local "%04d-%02d-%02d %02d:%02d:%02d.%03d"; at most 63 bytes.
  static std::string FormatFileTime(uint64_t fileTime);

  // The settings that steer the clock (processor limiting goes to the timing context). A new
  // frequency factor applies to the counter frequency at once; overrides apply at once and to
  // every later calibration.
  void ApplySettings(const ClockSettings& settings);
  const ClockSettings& Settings() const { return settings_; }

  uint64_t CounterFrequency() const { return counterFrequency_; }
  double RawCounterFrequency() const { return rawFrequency_; }
  int64_t CallCost() const { return callCost_; }
  int64_t ClockTick() const { return clockTick_; }
  double UpdatesPerSecond() const { return updatesPerSecond_; }
  double IncrementRatio() const { return incrementRatio_; }
  uint32_t TimerResolution() const { return timerResolutions_.current; }
  const os::TimerResolutions& TimerResolutions() const { return timerResolutions_; }
  bool PreciseTimeAvailable() const { return precise_ != nullptr; }
  bool PreciseAdjustmentAvailable() const { return preciseAdjustmentAvailable_; }
  bool CounterAvailable() const { return counterAvailable_; }
  const os::TimeAdjustment& TimeAdjustment() const { return adjustment_; }
  uint64_t PreciseAdjustment() const { return preciseAdjustment_.adjustment; }
  uint64_t PreciseIncrement() const { return preciseAdjustment_.increment; }
  bool InvariantTsc() const { return invariantTsc_; }
  bool Calibrated() const { return calibrated_; }
  // The time service publishes: counters mapped and their active word non-zero.
  bool ServiceActive() const { return ProviderActive(counters_); }

 private:
  bool Interpolate(uint64_t& fileTime);
  void ApplyOverrides();
  void MeasureCallCost();
  int64_t MeasureTick();

  os::PreciseTimeFn precise_;
  CCriticalTiming& timing_;
  std::string countersName_;
  os::SharedSection counters_;
  ClockSettings settings_;

  os::TimerResolutions timerResolutions_;
  bool preciseAdjustmentAvailable_;
  os::TimeAdjustment adjustment_;
  os::PreciseTimeAdjustment preciseAdjustment_;
  bool counterAvailable_ = false;
  double rawFrequency_ = 1000.0;
  uint64_t counterFrequency_ = 1000;
  int64_t callCost_ = 2;
  int64_t clockTick_ = 0;
  double updatesPerSecond_ = 0.0;
  double incrementRatio_ = 0.0;
  bool invariantTsc_ = false;
  bool calibrated_ = false;
};

// The process-wide clock.
CSystemClock& SystemClock();

}  // namespace cw
