#pragma once
// The extended statistics record a time service sends in reply to an extended Stats request
// (NDIS timestamping, packet counts, denial-of-service and socket counters), and its report text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cw {

inline constexpr size_t kExtendedStatsRecordSize = 130;
inline constexpr uint32_t kExtendedStatsVersion = 20190508;

struct ExtendedStatsRecord {
  uint32_t recordSize = 0;
  uint32_t adaptersConfigured = 0;
  uint32_t multicastIn = 0;
  uint32_t unicastIn = 0;
  uint32_t broadcastIn = 0;
  uint32_t duplicateUdpIn = 0;
  uint32_t suppressedUdpIn = 0;
  uint32_t refusedConnections = 0;
  uint64_t incomingDelaySum = 0;  // hns
  uint64_t incomingTimestamped = 0;
  uint64_t outgoingDelaySum = 0;  // hns
  uint64_t outgoingTimestamped = 0;
  uint32_t flags = 0;  // bit 0 timestamping available, bit 1 enabled by the service
  uint16_t capabilities = 0;
  uint32_t openSockets = 0;
  uint32_t iocpReceiveStructures = 0;
  uint32_t iocpHeapAllocations = 0;
  uint32_t iocpHeapBytes = 0;
  uint32_t sharingPacketsIn = 0;
  uint32_t sharingPacketsOut = 0;
  uint32_t dosTableSize = 0;
  uint32_t dosPoisoned = 0;
  uint64_t policyBlockedHits = 0;
};

// The size field when the reply holds the whole record, else nothing: a record is only decoded
// from bytes that arrived. `shownSize` receives what to report for a reply that is not a record
// (the smaller of its size field and its length).
bool IsExtendedStatsRecord(std::span<const uint8_t> reply, uint32_t& shownSize);
ExtendedStatsRecord DecodeExtendedStatsRecord(std::span<const uint8_t> reply);
// The name of the first capability that applies ("SO_TIMESTAMPING (TX/RX)" .. "None", or "Yes"
// when no bit is set but the service says timestamping is available).
const char* TimestampCapabilityText(uint16_t capabilities, uint32_t flags);
// The report lines after the title.
std::string ExtendedStatsReportBody(const ExtendedStatsRecord& record);

}  // namespace cw
