#include "clock/clock_startup.h"

#include "clock/clock_settings.h"
#include "clock/critical_timing.h"
#include "clock/system_clock.h"
#include "os/cpuid.h"

namespace cw {

bool HypervisorPresent() {
  os::CpuidRegisters r;
  return os::Cpuid(1, 0, r) && (r.ecx & (1u << 31)) != 0;
}

uint32_t StartClock(const std::string& parametersKeyPath) {
  CriticalTiming().Prepare();
  CSystemClock& clock = SystemClock();
  ClockSettings settings;
  settings.processorLimit =
      DefaultProcessorLimit(CSystemClock::HasInvariantTsc(), HypervisorPresent());
  clock.ApplySettings(settings);
  uint32_t status = clock.Open();
  // A stored value that cannot be read keeps its default; the tool runs on either way.
  LoadClockSettings(parametersKeyPath, settings);
  clock.ApplySettings(settings);
  return status;
}

}  // namespace cw
