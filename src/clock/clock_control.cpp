/*
 * Binds ClockControl to the real machine. MachineClockControl forwards each call unchanged to the
 * os layer and returns its status. SystemClockControl hands out one function-local static
 * instance, built on first use and shared by every caller. The two warnings print a status as
 * signed decimal.
 */
#include "clock/clock_control.h"

#include "common/print.h"
#include "os/clock_control.h"

namespace cw {

namespace {

class MachineClockControl final : public ClockControl {
 public:
  uint32_t Query(os::TimeAdjustment& out) override { return os::QueryTimeAdjustment(out); }
  uint32_t Set(uint32_t adjustment, bool disabled) override { return os::SetTimeAdjustment(adjustment, disabled); }
  uint32_t QueryPrecise(os::PreciseTimeAdjustment& out) override { return os::QueryTimeAdjustmentPrecise(out); }
  uint32_t SetPrecise(uint64_t adjustment, bool disabled) override {
    return os::SetTimeAdjustmentPrecise(adjustment, disabled);
  }
  uint32_t SetTime(uint64_t fileTime) override { return os::SetSystemFileTime(fileTime); }
  uint32_t Restore() override { return os::RestoreClockRate(); }
};

}  // namespace

ClockControl& SystemClockControl() {
  // Being one shared instance means the rate that Restore gives back is tracked across every test
  // that uses the machine control.
  static MachineClockControl control;
  return control;
}

void WarnAdjustmentRefused(uint32_t status) {
  Print("Warning: SetSystemTimeAdjustment failed; error %d\n", static_cast<int>(status));
}

void WarnAdjustmentUnread(uint32_t status) {
  Print("Warning: GetSystemTimeAdjustment failed; error %d\n", static_cast<int>(status));
}

}  // namespace cw
