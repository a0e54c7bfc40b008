#include "clock/clock_startup.h"

#include "clock/clock_settings.h"
#include "clock/critical_timing.h"
#include "clock/system_clock.h"

namespace cw {

uint32_t StartClock(const std::string& parametersKeyPath, bool virtualMachineGuest) {
  CriticalTiming().Prepare();
  CSystemClock& clock = SystemClock();
  ClockSettings settings;
  settings.processorLimit =
      DefaultProcessorLimit(CSystemClock::HasInvariantTsc(), virtualMachineGuest);
  clock.ApplySettings(settings);
  uint32_t status = clock.Open();
  // A stored value that cannot be read keeps its default; the tool runs on either way.
  LoadClockSettings(parametersKeyPath, settings);
  clock.ApplySettings(settings);
  return status;
}

}  // namespace cw
