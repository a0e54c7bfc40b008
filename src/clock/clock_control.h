#pragma once
// ClockControl: the calls through which the clock tests read and change the system clock. The
// tests take it as a parameter so that their sweeps can be run against recorded readings and
// refusals; SystemClockControl() is the machine itself (os/clock_control.h).
#include <cstdint>

#include "os/clock.h"

namespace cw {

class ClockControl {
 public:
  virtual ~ClockControl() = default;
  virtual uint32_t Query(os::TimeAdjustment& out) = 0;
  virtual uint32_t Set(uint32_t adjustment, bool disabled) = 0;
  virtual uint32_t QueryPrecise(os::PreciseTimeAdjustment& out) = 0;
  virtual uint32_t SetPrecise(uint64_t adjustment, bool disabled) = 0;
  virtual uint32_t SetTime(uint64_t fileTime) = 0;
  // Gives back the rate found before the first change (nothing when nothing changed).
  virtual uint32_t Restore() = 0;
};

ClockControl& SystemClockControl();

// Gives the clock's rate back on every way out of a test: the end of the scope here, and a break
// through the seam's break hook, which the first change registers.
class RateRestoreGuard {
 public:
  explicit RateRestoreGuard(ClockControl& control) : control_(control) {}
  ~RateRestoreGuard() { control_.Restore(); }
  RateRestoreGuard(const RateRestoreGuard&) = delete;
  RateRestoreGuard& operator=(const RateRestoreGuard&) = delete;

 private:
  ClockControl& control_;
};

// "Warning: SetSystemTimeAdjustment failed; error %d" for a refused set inside a test, and
// "Warning: GetSystemTimeAdjustment failed; error %d" for a failed read.
void WarnAdjustmentRefused(uint32_t status);
void WarnAdjustmentUnread(uint32_t status);

}  // namespace cw
