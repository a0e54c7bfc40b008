#pragma once
// -eventMonitor: the time service's status objects on this machine, live — role, version, sync
// status and PTP state, then each change as the service signals it, until a key.
#include <array>
#include <cstdint>
#include <string>

#include "os/named_event.h"

namespace cw {

struct EventMonitorSettings {
  std::string target;
  bool noPause = false;
};

uint32_t RunEventMonitor(const EventMonitorSettings& settings);

// Opens (service running) or creates (not running) each of the five PTP events not yet open.
// Every call tries every missing event, so events the service creates late are still found.
void OpenPtpEvents(std::array<os::NamedEvent, 5>& events, bool serviceRunning);

}  // namespace cw
