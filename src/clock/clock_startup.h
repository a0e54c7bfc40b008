#pragma once
// Start-up of the clock layer: the one call the front end makes, once, early in main.
#include <cstdint>
#include <string>

namespace cw {

// Prepares the process-wide CCriticalTiming (realtime priority class, pin mask), gives the
// process-wide CSystemClock its default settings, opens it (so the first calibration always runs
// with frequency factor 1.0), then takes the stored "Critical Timing" values from
// HKEY_LOCAL_MACHINE\<parametersKeyPath> (Installed().parametersKeyPath). A virtual-machine
// guest (not a hypervisor's host, whose processors are its own) starts without processor limiting.
// Returns CSystemClock::Open's status: 0 when the time service's counters are in use, else why
// not (2 when no time service publishes them). Start-up carries on whatever it returns.
uint32_t StartClock(const std::string& parametersKeyPath, bool virtualMachineGuest);

}  // namespace cw
