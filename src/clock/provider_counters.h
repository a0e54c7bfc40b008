#pragma once
// ProviderCounters: the section in which a running time service publishes pairs of
// (performance-counter value, file time), newest at `index`. Little-endian:
//   offset 8     u32        active: non-zero while the service runs and publishes
//   offset 28    u32        index of the newest pair, 0..1023
//   offset 48    1024 × u64 counter value of each pair
//   offset 8240  1024 × u64 file time of each pair
// The other header words belong to the service and are not read here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/shared_memory.h"

namespace cw {

inline constexpr const char* kProviderCountersName = "Global\\chronwell-provider-counters";
inline constexpr size_t kProviderCountersSize = 16432;
inline constexpr size_t kProviderActiveOffset = 8;
inline constexpr size_t kProviderIndexOffset = 28;
inline constexpr size_t kProviderCounterOffset = 48;
inline constexpr size_t kProviderFileTimeOffset = 8240;
inline constexpr uint32_t kProviderPairCount = 1024;

struct ProviderPair {
  uint64_t counter = 0;
  uint64_t fileTime = 0;
};

bool ProviderActive(const os::SharedSection& section);

// The newest pair, read until index and both values hold still across a re-read (the service
// writes without a lock). False when the index lies outside 0..1023 — no data — or when the
// section never held still long enough to read.
bool ReadNewestPair(const os::SharedSection& section, ProviderPair& pair);

// The writing side, as the time service does it: the pair first, then the index. For the tests
// and the simulated service.
class ProviderCountersPublisher {
 public:
  uint32_t Create(const std::string& name = kProviderCountersName);
  void SetActive(bool active);
  // Writes the pair into the slot after the newest one and makes it the newest.
  void Publish(uint64_t counter, uint64_t fileTime);
  // Sets the index word as it stands, also outside 0..1023.
  void SetIndex(uint32_t index);
  os::SharedSection& section() { return section_; }

 private:
  os::SharedSection section_;
  uint32_t next_ = 0;
};

}  // namespace cw
