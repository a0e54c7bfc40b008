#pragma once
// The PTP statistics record a time service publishes in shared memory and returns to a Stats
// request: 696 bytes, little-endian. Every read of it, first or repeated, goes through
// ReadPtpStatsRecord, which judges the bytes (size, refusal word, version) before decoding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/socket_address.h"
#include "ptp/vocabulary.h"

namespace cw {

inline constexpr size_t kPtpStatsRecordSize = 696;
inline constexpr uint32_t kPtpStatsRecordVersion = 20100912;
// The word behind the requester's serial in a Stats request that asks for this record.
inline constexpr uint32_t kPtpStatsSelector = 20100909;
inline constexpr const char* kPtpStatsSectionName = "Global\\chronwell-sync-status-ptp-stats";
inline constexpr size_t kPtpCounterBlockCount = 11;  // ten message types and the totals
inline constexpr uint8_t kPtpPortStateCalibrating = 8;
inline constexpr uint8_t kPtpPortStateSlave = 9;

struct PtpCounterBlock {
  int64_t bytesIn = 0;
  uint64_t lastInFileTime = 0;  // 0: never
  uint32_t packetsIn = 0;
  int64_t bytesOut = 0;
  uint64_t lastOutFileTime = 0;
  uint32_t packetsOut = 0;
};

struct PtpStatsRecord {
  bool enabled = false;
  bool running = false;
  uint8_t portState = 0;
  uint8_t delayMechanism = 0;
  uint8_t currentDomain = 0;
  uint8_t smoothing = 0;
  uint32_t lostMasterTime = 0;  // seconds since 1970; 0: never
  uint8_t queryStatus = 0;
  uint8_t lostMasterReason = 0;
  bool dynamicDomain = false;
  uint8_t flags = 0;
  uint32_t syncTimeout = 0;
  uint32_t delayRequestInterval = 0;
  uint32_t announceTimeout = 0;
  uint32_t announceReceiptTimeout = 0;
  int64_t delta = 0;
  uint64_t delay = 0;
  std::array<PtpCounterBlock, kPtpCounterBlockCount> counters{};
  os::SocketAddress masterAddress;
  PtpPortIdentity master;
  PtpPortIdentity own;

  // Delay and delta in nanoseconds; otherwise in 100-ns units.
  bool nanoseconds() const { return flags & 0x04; }
};

// Where a read came from: the judgement of an empty read depends on it.
enum class PtpStatsSource { SharedMemory, Udp, Tcp };

// Judges one read and decodes it into `out`. A reply: no bytes → 10060 (UDP) or 10054 (TCP);
// exactly 4 bytes → the refusal status in them (87 and 0 become 50); any length or size field
// other than 696 → 50; another version → 1756. A copy of the section (always 696 bytes): a size
// field of 0 → 10060, another size → 50, another version → 1756. 0 when the record is sound.
uint32_t ReadPtpStatsRecord(std::span<const uint8_t> bytes, PtpStatsSource source,
                            PtpStatsRecord& out);

}  // namespace cw
