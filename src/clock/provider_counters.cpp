/*
 * Reads and writes the provider counters section, a ring of 1024 (counter, file time) slots with
 * an index word naming the newest. ReadNewestPair takes snapshots of the index and the pair it
 * names until two in a row match, giving up after kSnapshotAttempts. The publisher writes the pair
 * before the index, so a reader that sees a new index finds its values already in place.
 */
#include "clock/provider_counters.h"

namespace cw {

namespace {

// Far more re-reads than a service publishing every few milliseconds can ever cause; bounded so
// that a section rewritten without pause cannot hold a caller for ever.
constexpr int kSnapshotAttempts = 1000;

struct Reading {
  uint32_t index;
  uint64_t counter;
  uint64_t fileTime;
  // The defaulted comparison checks all three fields, so a change to the index or either value
  // forces another read.
  bool operator==(const Reading&) const = default;
};

Reading ReadOnce(const os::SharedSection& s) {
  Reading r{};
  r.index = s.LoadU32(kProviderIndexOffset);
  // An out-of-range index reads no slot, keeping loads inside the section; counter and file time
  // stay 0.
  if (r.index < kProviderPairCount) {
    r.counter = s.LoadU64(kProviderCounterOffset + 8 * size_t{r.index});
    r.fileTime = s.LoadU64(kProviderFileTimeOffset + 8 * size_t{r.index});
  }
  return r;
}

}  // namespace

bool ProviderActive(const os::SharedSection& section) {
  return section.IsOpen() && section.LoadU32(kProviderActiveOffset) != 0;
}

bool ReadNewestPair(const os::SharedSection& section, ProviderPair& pair) {
  // The size is checked before any load so that every offset below lies inside the mapping.
  if (!section.IsOpen() || section.size() < kProviderCountersSize) return false;
  Reading last = ReadOnce(section);
  for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
    Reading again = ReadOnce(section);
    if (again == last) {
      // A stable index outside the ring means no data, not a torn read.
      if (again.index >= kProviderPairCount) return false;
      pair.counter = again.counter;
      pair.fileTime = again.fileTime;
      return true;
    }
    last = again;
  }
  return false;
}

uint32_t ProviderCountersPublisher::Create(const std::string& name) {
  // A fresh section starts writing at slot 0.
  next_ = 0;
  return os::SharedSection::Create(name, kProviderCountersSize, os::SectionAccess::ReadWrite,
                                   section_);
}

void ProviderCountersPublisher::SetActive(bool active) {
  section_.StoreU32(kProviderActiveOffset, active ? 1 : 0);
}

void ProviderCountersPublisher::Publish(uint64_t counter, uint64_t fileTime) {
  uint32_t slot = next_;
  section_.StoreU64(kProviderCounterOffset + 8 * size_t{slot}, counter);
  section_.StoreU64(kProviderFileTimeOffset + 8 * size_t{slot}, fileTime);
  section_.StoreU32(kProviderIndexOffset, slot);
  // Slot 1023 wraps to 0.
  next_ = (slot + 1) % kProviderPairCount;
}

void ProviderCountersPublisher::SetIndex(uint32_t index) {
  section_.StoreU32(kProviderIndexOffset, index);
}

}  // namespace cw
