/*
 * Opens the time service's three named events and its status section on demand and reads the
 * eight-word record from it. Open, Release and Read all take lock_, so a view can be shared
 * between threads; Open stops at the first failing step and closes whatever it had opened.
 * SyncStatus hands out one process-wide view.
 */
#include "clock/sync_status_view.h"

#include "common/object_names.h"

namespace cw {

namespace {

constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;

uint32_t OpenOrCreateEvent(const char* name, os::NamedEvent& event) {
  std::string full = KernelObjectName(name);
  uint32_t status = os::NamedEvent::Open(full, event);
  // Only not-found leads to creating the event; any other status, such as access denied, is
  // returned as is.
  if (status == kFileNotFound) {
    bool existed = false;  // created meanwhile by the service: then it is simply opened
    status = os::NamedEvent::Create(full, true, event, existed);
  }
  return status;
}

}  // namespace

// Closing on destruction means callers need not Release first.
SyncStatusView::~SyncStatusView() { Release(); }

uint32_t SyncStatusView::Open() {
  std::lock_guard<std::mutex> guard(lock_);
  if (open_) return 0;
  uint32_t status = OpenOrCreateEvent(kSyncSynchronizedEventName, synchronized_);
  if (status == 0) status = OpenOrCreateEvent(kSyncNotifyEventName, notify_);
  if (status == 0) status = OpenOrCreateEvent(kSyncInterphaseEventName, interphase_);
  if (status == 0) {
    status = os::SharedSection::Create(kSyncStatusSectionName, kSyncStatusSize,
                                       os::SectionAccess::ReadOnly, section_);
    // Access denied is returned directly; any other failure retries the name without its
    // "Global\\" prefix, whose 7 characters substr skips.
    if (status != 0 && status != kAccessDenied) {
      std::string local = std::string(kSyncStatusSectionName).substr(7);  // without "Global\\"
      status = os::SharedSection::Create(local, kSyncStatusSize, os::SectionAccess::ReadOnly,
                                         section_);
    }
  }
  if (status != 0) {
    // A partial open is undone completely, so open_ never stands with some objects missing.
    ReleaseLocked();
    return status;
  }
  open_ = true;
  return 0;
}

void SyncStatusView::Release() {
  std::lock_guard<std::mutex> guard(lock_);
  ReleaseLocked();
}

void SyncStatusView::ReleaseLocked() {
  // Callers must already hold lock_.
  open_ = false;
  synchronized_.Close();
  notify_.Close();
  interphase_.Close();
  section_.Close();
}

bool SyncStatusView::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

bool SyncStatusView::Read(SyncStatusRecord& record) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Cleared first, so a closed view yields an all-zero record.
  record = SyncStatusRecord{};
  if (!open_) return false;
  // Word i is read from offset 4 × i, covering offsets 0 to 28.
  for (size_t i = 0; i < 8; ++i) record.words[i] = section_.LoadU32(4 * i);
  return true;
}

SyncStatusView& SyncStatus() {
  static SyncStatusView instance;
  return instance;
}

}  // namespace cw
