#pragma once
// -traceNTP and -traceCW2: one queried node of a source trace (a hop), what its reply says about
// it and its own sources, and the text the trace prints for it. Pure: no sockets, no clock; the
// caller supplies the exchange's times.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "os/socket_address.h"

namespace cw {

inline constexpr uint8_t kTraceCw2 = 0;       // TimeProtocolId CW2 over UDP
inline constexpr uint8_t kTraceNtp = 1;       // TimeProtocolId NTP
inline constexpr uint8_t kTraceCw2Tcp = 7;    // followed over UDP
inline constexpr uint8_t kTraceNotFollowed = 254;
inline constexpr uint16_t kNtpPort = 123;
inline constexpr size_t kNtpPacketSize = 48;
inline constexpr size_t kTraceReplyCapacity = 624;

struct TraceSource {
  std::string name;
  os::SocketAddress address;  // empty when the source has none
  uint8_t protocol = kTraceNotFollowed;
  // Named after an NTP reference identifier read as an IPv4 address: over IPv6 that identifier
  // is a hash, so a failure to reach it says so and does not count against the trace.
  bool fromReferenceId = false;
};

struct HopRecord {
  std::string name;
  os::SocketAddress address;
  uint64_t roundTrip = 0;  // hns
  uint64_t delay = 0;      // hns
  int64_t offset = 0;      // hns, node minus local
  uint32_t lastSet = 0;    // seconds ago
  uint32_t result = 0;
  uint8_t protocol = kTraceNotFollowed;
  uint8_t leap = 4;  // not provided
  uint8_t stratum = 16;
  std::vector<TraceSource> sources;
};

// The exchange's local times: send (T1) and receive (T4) as FILETIME, 0 when not captured, and
// the current time as FILETIME.
struct ExchangeTimes {
  uint64_t send = 0;
  uint64_t receive = 0;
  uint64_t now = 0;
};

// T4 - T1 when both were captured and T4 is later, else 0.
uint64_t RoundTrip(uint64_t send, uint64_t receive);

// The CW2 figures from four FILETIMEs, worked in 128 bits so peer values cannot overflow, then
// saturated to the field: delay = |(t2 - t1) - t3 + t4|, offset = ((t2 - t1) + (t3 - t4)) / 2.
void Cw2OffsetDelay(uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, int64_t& offset, uint64_t& delay);

// Whole seconds from an NTP reference time to now: the difference of the two timestamps taken
// modulo 2^64 and read signed, so it holds across the 2036 era change; a reference in the
// future gives 0.
uint32_t NtpSecondsSince(uint64_t nowNtp, uint64_t referenceNtp);

// The 48-byte client request: version (1..7; anything else is 3) and client mode in byte 0, the
// transmit time in both the originate (24) and transmit (40) fields.
std::array<uint8_t, kNtpPacketSize> NtpRequest(uint8_t version, uint64_t transmitNtp);

// The 16-byte Audit Data request: a bare header (length field 0), the requester's serial and the
// record selector 0x501.
std::vector<uint8_t> AuditTraceRequest(uint32_t requestId, uint32_t requesterSerial);

// The source an NTP reply names through its reference identifier (bytes 12-15), if any.
std::vector<TraceSource> NtpReferenceSource(uint8_t stratum, uint64_t referenceNtp, std::span<const uint8_t, 4> id);

// Decodes an NTP reply into the hop (`requestTransmit` is the transmit time the request carried).
// Returns 0 or the hop's failure: 10022 wrong size, 1901 unsynchronised or malformed, 13 an
// answer to another request.
uint32_t DecodeNtpHop(std::span<const uint8_t> reply, uint64_t requestTransmit, const ExchangeTimes& times,
                      HopRecord& hop);

// Decodes an Audit Data reply into the hop. Returns 0, the status a 4-byte refusal holds, 13913
// for a native record that answers another request, or 1756 for anything that is not a record.
uint32_t DecodeAuditHop(std::span<const uint8_t> reply, uint32_t requestId, const ExchangeTimes& times,
                        HopRecord& hop);

// The printed block of a hop at a depth (three blanks a level, at most 63).
std::string HopText(const HopRecord& hop, unsigned depth);
// The block of a node below the root that could not be queried.
std::string FailedHopText(const std::string& name, unsigned depth, const std::string& error);
// The indent of a depth.
std::string TraceIndent(unsigned depth);

}  // namespace cw
