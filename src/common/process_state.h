#pragma once
// Process-wide state, prepared once at start-up (src/app/startup.cpp) and read everywhere else:
// the program's version, the machine's name and OS description, the UAC facts, the request-id
// seed, the stop event and the named events shared with the time service.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "os/elevation.h"
#include "os/named_event.h"
#include "os/system_facts.h"

namespace cw {

inline constexpr char kProductName[] = "Chronwell Check";
inline constexpr char kProgramVersion[] = "5.2.b.20240101";

// An unnamed manual-reset event inside the process, not signalled at start. Reply-collecting and
// other live loops keep running only while it is not set; the first Ctrl-C sets it.
class StopEvent {
 public:
  void Set() { set_.store(true); }
  void Reset() { set_.store(false); }
  bool IsSet() const { return set_.load(); }

 private:
  std::atomic<bool> set_{false};
};

// Events of the running time service that the event monitor watches; opened at start when they
// exist, in this order.
inline constexpr std::array<const char*, 5> kServiceStatusEventNames = {
    "chronwell-sync-status-ptpv2-enabled",       "chronwell-sync-status-ptpv2-slave",
    "chronwell-sync-status-ptpv2-master",        "chronwell-sync-status-ptpv2-status-change",
    "chronwell-sync-status-ptpv2-offset-change",
};
inline constexpr char kAuditSyncTriggerName[] = "audit-sync-trigger";      // created, manual reset
inline constexpr char kAuditTimesetEventName[] = "audit-timeset-event";    // created, auto reset
inline constexpr char kRelaunchEventName[] = "chronwell-check-relaunch-6f3a9e21";

struct ProcessState {
  std::string computerName;
  os::OsFacts osFacts;
  std::string osDescription;
  os::UacState uac;
  uint32_t requestIdSeed = 0;

  os::NamedEvent auditSyncTrigger;
  os::NamedEvent auditTimesetEvent;
  std::array<os::NamedEvent, kServiceStatusEventNames.size()> serviceStatusEvents;
  // The single-run event: signalled only by a process about to relaunch itself elevated.
  os::NamedEvent relaunchEvent;
  bool isRelaunch = false;
};

ProcessState& Process();
StopEvent& ProcessStopEvent();

// The seed of the 32-bit request-id generator, from the system's random source (the time, tick
// count and ids only when that fails). Computed once (at start-up, or on first use).
uint32_t RequestIdSeed();

}  // namespace cw
