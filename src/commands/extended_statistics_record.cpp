/*
 * Checks, decodes and reports the extended statistics record. IsExtendedStatsRecord decides
 * whether a reply holds the whole record. DecodeExtendedStatsRecord then reads each field at its
 * fixed little-endian offset, with no padding between fields, so the 2-byte `capabilities` at 68
 * puts the next field at 70. ExtendedStatsReportBody formats the counters with GroupedDigits and
 * averages the delay sums per timestamped packet.
 */
#include "commands/extended_statistics_record.h"

#include <algorithm>

#include "common/byte_io.h"
#include "common/grouped_digits.h"
#include "common/print.h"

namespace cw {
namespace {

// Empty when either value is 0, which the report shows as "Not calculated". Otherwise the average
// is truncated: a sum of 12345 over 10 packets gives 1234 before grouping.
std::string Average(uint64_t sum, uint64_t count) {
  return count != 0 && sum != 0 ? GroupedDigits(sum / count) : std::string();
}

}  // namespace

bool IsExtendedStatsRecord(std::span<const uint8_t> reply, uint32_t& shownSize) {
  const uint32_t sizeField = ByteReader(reply).u32(0);  // 0 when fewer than 4 bytes came
  // Both the size field and the length must reach the record size; a longer reply whose size field
  // is right is accepted.
  if (sizeField == kExtendedStatsRecordSize && reply.size() >= kExtendedStatsRecordSize) {
    return true;
  }
  // A size field of 200 in a 64-byte reply shows 64; a size field of 100 in a 130-byte reply shows
  // 100.
  shownSize = static_cast<uint32_t>(std::min<uint64_t>(sizeField, reply.size()));
  return false;
}

// Reads up to byte 110, so it expects a reply that IsExtendedStatsRecord accepted.
ExtendedStatsRecord DecodeExtendedStatsRecord(std::span<const uint8_t> reply) {
  const ByteReader r(reply);
  ExtendedStatsRecord s;
  s.recordSize = r.u32(0);
  s.adaptersConfigured = r.u32(4);
  s.multicastIn = r.u32(8);
  s.unicastIn = r.u32(12);
  s.broadcastIn = r.u32(16);
  s.duplicateUdpIn = r.u32(20);
  s.suppressedUdpIn = r.u32(24);
  s.refusedConnections = r.u32(28);
  s.incomingDelaySum = r.u64(32);
  s.incomingTimestamped = r.u64(40);
  s.outgoingDelaySum = r.u64(48);
  s.outgoingTimestamped = r.u64(56);
  s.flags = r.u32(64);
  s.capabilities = r.u16(68);
  s.openSockets = r.u32(70);
  s.iocpReceiveStructures = r.u32(74);
  s.iocpHeapAllocations = r.u32(78);
  s.iocpHeapBytes = r.u32(82);
  s.sharingPacketsIn = r.u32(86);
  s.sharingPacketsOut = r.u32(90);
  s.dosTableSize = r.u32(94);
  s.dosPoisoned = r.u32(98);
  s.policyBlockedHits = r.u64(102);
  return s;  // bytes 110..129 are the service's own
}

// Tests run in this order and the first match wins. Capabilities 0x31 give "SO_TIMESTAMPING
// (TX/RX)", because the 0x30 pair is tested before 0x03. A lone 0x02 matches nothing and gives
// "None". Capabilities 0 give "Yes" only when flag bit 0 is set.
const char* TimestampCapabilityText(uint16_t capabilities, uint32_t flags) {
  if (capabilities == 0 && (flags & 1)) return "Yes";
  if ((capabilities & 0x30) == 0x30) return "SO_TIMESTAMPING (TX/RX)";
  if (capabilities & 0x10) return "SO_TIMESTAMPING (RX)";
  if ((capabilities & 0x03) == 0x03) return "SO_TIMESTAMP (TX/RX)";
  if (capabilities & 0x01) return "SO_TIMESTAMP (RX)";
  return "None";
}

// The incoming block is always shown, but the outgoing block only when some outgoing packet was
// timestamped. The delay averages are in 100 ns units.
std::string ExtendedStatsReportBody(const ExtendedStatsRecord& s) {
  auto n = [](uint64_t v) { return GroupedDigits(v); };
  std::string out;
  out += Format("NDIS timestamping available in OS:             0x%04x %s\n", s.capabilities,
                TimestampCapabilityText(s.capabilities, s.flags));
  out += Format("NDIS timestamping enabled by Chronwell:      %s\n", (s.flags & 2) ? "Yes" : "No");
  out += Format("Adapters with NDIS timestamping configured:    %u\n", s.adaptersConfigured);
  out += "\n";

  out += Format("Incoming packets using software timestamping:  %s\n", n(s.incomingTimestamped).c_str());
  if (std::string avg = Average(s.incomingDelaySum, s.incomingTimestamped); !avg.empty()) {
    out += Format("Average NDIS-layer incoming transit delay:     %s hectonanoseconds\n", avg.c_str());
  } else {
    out += Format("Average NDIS-layer incoming transit delay:     %s\n", "Not calculated");
  }
  out += "\n";
  if (s.outgoingTimestamped != 0) {
    out += Format("Outgoing packets using software timestamping:  %s\n", n(s.outgoingTimestamped).c_str());
    if (std::string avg = Average(s.outgoingDelaySum, s.outgoingTimestamped); !avg.empty()) {
      out += Format("Average NDIS-layer outgoing transit delay:     %s hectonanoseconds\n", avg.c_str());
    } else {
      out += Format("Average NDIS-layer outgoing transit delay:     %s\n", "Not calculated");
    }
    out += "\n";
  }

  out += Format("Multicast packets received:                    %s\n", n(s.multicastIn).c_str());
  out += Format("Unicast packets received:                      %s\n", n(s.unicastIn).c_str());
  out += Format("Broadcast packets received:                    %s\n", n(s.broadcastIn).c_str());
  out += Format("Duplicate UDP packets received:                %s\n", n(s.duplicateUdpIn).c_str());
  out += Format("Suppressed UDP packets (echos from self):      %s\n", n(s.suppressedUdpIn).c_str());
  out += "\n";
  out += Format("Denial-of-Service current table size:          %s\n", n(s.dosTableSize).c_str());
  out += Format("Denial-of-Service current poisoned IPs:        %s\n", n(s.dosPoisoned).c_str());
  out += Format("Access Permission Policy blocked hits:         %s\n", n(s.policyBlockedHits).c_str());
  out += Format("Total refused connections (DoS or Policy):     %s\n", n(s.refusedConnections).c_str());
  out += "\n";
  out += Format("Internal unicast sharing packets in:           %s\n", n(s.sharingPacketsIn).c_str());
  out += Format("Internal unicast sharing packets out:          %s\n", n(s.sharingPacketsOut).c_str());
  out += "\n";
  out += Format("Open sockets:                                  %s\n", n(s.openSockets).c_str());
  out += Format("IOCP receive structures:                       %s\n", n(s.iocpReceiveStructures).c_str());
  out += Format("IOCP receive structure heap allocations:       %s\n", n(s.iocpHeapAllocations).c_str());
  out += Format("IOCP receive heap allocation size:             %s bytes\n", n(s.iocpHeapBytes).c_str());
  out += "\n";
  return out;
}

}  // namespace cw
