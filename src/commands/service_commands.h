#pragma once
// Commands that change the time service on a machine: reset its statistics, reload its
// parameters, reset its timings, serial number or PTP clock identity (with a stop and restart of
// the service where CW2 cannot do it), lock or unlock its learned rate, start or stop training.
#include <cstdint>
#include <string>

#include "commands/timing_reset_plan.h"

namespace cw {

struct ServiceCommandSettings {
  std::string target;  // "" for the default local target
  uint32_t timeoutMs = 2000;
  bool tcp = false;
  ResetRequest reset;  // -resetTimings, -resetSerial, ... and -training:start
  bool phase = false;       // -lockphase / -unlockphase
  bool interphase = false;  // -lockinterphase / -unlockinterphase
  // "Software\\Ashgrove\\<component>" of the local installation (registry path rules).
  std::string componentKeyPath;
};

uint32_t ResetStatistics(const ServiceCommandSettings& settings);
uint32_t ReloadParameters(const ServiceCommandSettings& settings);
uint32_t ResetTarget(const ServiceCommandSettings& settings);
uint32_t LockTimings(const ServiceCommandSettings& settings);
uint32_t UnlockTimings(const ServiceCommandSettings& settings);
// settings.reset.trainingStart: start, else stop.
uint32_t StartOrStopTraining(const ServiceCommandSettings& settings);

}  // namespace cw
