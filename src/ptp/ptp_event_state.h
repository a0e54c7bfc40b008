#pragma once
// The event monitor's view of the service's status, kept pure: the PTP port state as the five PTP
// events show it, and the words for the sync-status record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clock/sync_status_view.h"

namespace cw {

// Places of the five PTP events in the process's service-status events, and their kinds when
// this program creates them.
inline constexpr size_t kPtpEnabledEvent = 0;
inline constexpr size_t kPtpSlaveEvent = 1;
inline constexpr size_t kPtpMasterEvent = 2;
inline constexpr size_t kPtpStatusChangeEvent = 3;
inline constexpr size_t kPtpOffsetChangeEvent = 4;
inline constexpr bool kPtpEventManualReset[5] = {true, true, true, false, false};

// PTP port states the monitor reports.
inline constexpr uint8_t kPtpStateDisabled = 3;
inline constexpr uint8_t kPtpStateListening = 4;
inline constexpr uint8_t kPtpStateMaster = 6;
inline constexpr uint8_t kPtpStateSlave = 9;

// One state event: whether it is open, and whether a wait of no time found it set.
struct PtpEventState {
  bool open = false;
  bool set = false;
};

struct PtpEventStates {
  PtpEventState enabled, slave, master;
};

// Disabled unless all three are open and the enabled event is set; then Slave, Master or
// Listening, the slave event first.
uint8_t PtpStateFromEvents(const PtpEventStates& states);

// "Invalid memory pointer" without a record, "Service not running", or the status word's name.
const char* SyncStatusText(const SyncStatusRecord* record);

// "major.minor.b.HHHHLLLL": the build's two halves four digits each.
std::string SyncStatusVersionText(const SyncStatusRecord& record);

}  // namespace cw
