#pragma once
// The time service's sync-status objects, as the event monitor reads them: three events and a
// 32-byte record of eight u32 in a shared section. Opened on first use under a lock of their
// own; released by Release().
#include <cstdint>
#include <mutex>

#include "os/named_event.h"
#include "os/shared_memory.h"

namespace cw {

inline constexpr const char* kSyncSynchronizedEventName = "chronwell-sync-status-synchronized";
inline constexpr const char* kSyncNotifyEventName = "chronwell-sync-status-notify-event";
inline constexpr const char* kSyncInterphaseEventName = "chronwell-sync-status-interphase-active";
inline constexpr const char* kSyncStatusSectionName = "Global\\chronwell-sync-status-shared-memory";
inline constexpr size_t kSyncStatusSize = 32;

// The record (offsets 0, 4, ... 28); word 0 is not the tool's business.
struct SyncStatusRecord {
  uint32_t words[8] = {};
  uint32_t running() const { return words[1]; }
  uint32_t role() const { return words[2]; }
  uint32_t versionMajor() const { return words[3]; }
  uint32_t versionMinor() const { return words[4]; }
  uint32_t buildHigh() const { return words[5]; }
  int32_t buildLow() const { return static_cast<int32_t>(words[6]); }
  uint32_t status() const { return words[7]; }
};

class SyncStatusView {
 public:
  SyncStatusView() = default;
  virtual ~SyncStatusView();
  SyncStatusView(const SyncStatusView&) = delete;
  SyncStatusView& operator=(const SyncStatusView&) = delete;

  // Opens each event (creating it, manual-reset and not set, when the service has not), then
  // creates or opens the section and maps it read-only. 0 also when already open; otherwise the
  // status of the step that failed, with nothing left open.
  uint32_t Open();
  void Release();
  bool IsOpen() const;

  // The record as it stands; false (all zeros) when the view is not open.
  bool Read(SyncStatusRecord& record) const;

  os::NamedEvent& Synchronized() { return synchronized_; }
  os::NamedEvent& Notify() { return notify_; }
  os::NamedEvent& InterphaseActive() { return interphase_; }

 private:
  void ReleaseLocked();

  mutable std::mutex lock_;
  bool open_ = false;
  os::NamedEvent synchronized_;
  os::NamedEvent notify_;
  os::NamedEvent interphase_;
  os::SharedSection section_;
};

// The process-wide view.
SyncStatusView& SyncStatus();

}  // namespace cw
