/*
 * Turns the three PTP state events into a reported port state, and formats the sync-status
 * record's status and version as text.
 */
#include "ptp/ptp_event_state.h"

#include <cstdio>

namespace cw {

uint8_t PtpStateFromEvents(const PtpEventStates& s) {
  // A closed event, or an enabled event that is not set, gives Disabled whatever the others hold;
  // with both slave and master set, Slave wins.
  if (!s.enabled.open || !s.slave.open || !s.master.open || !s.enabled.set) return kPtpStateDisabled;
  if (s.slave.set) return kPtpStateSlave;
  if (s.master.set) return kPtpStateMaster;
  return kPtpStateListening;
}

const char* SyncStatusText(const SyncStatusRecord* record) {
  if (!record) return "Invalid memory pointer";
  if (record->running() == 0) return "Service not running";
  switch (record->status()) {
    case 1: return "Unknown/startup";
    case 2: return "Checking";
    case 3: return "Synchronized";
    case 4: return "Unsynchronized";
    default: return "Service stopped";
  }
}

std::string SyncStatusVersionText(const SyncStatusRecord& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.b.%04u%04d", r.versionMajor(), r.versionMinor(), r.buildHigh(),
                r.buildLow());
  return text;
}

}  // namespace cw
