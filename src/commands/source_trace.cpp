/*
 * Helpers for tracing a machine's time source hop by hop, over NTP or the CW2 Audit Data query.
 * They build both requests and decode each reply into a HopRecord: offset, delay, round trip,
 * leap, stratum, seconds since last set, and the sources to follow next. Offset and delay
 * arithmetic runs in 128-bit integers and saturates back to 64 bits. Decoders return 0 or a status
 * and fill the hop only once the reply passes their checks. HopText and FailedHopText render hops
 * indented three spaces per level.
 */
#include "commands/source_trace.h"

#include <cstdio>
#include <limits>

#include "commands/audit_record.h"
#include "common/byte_io.h"
#include "common/leap_indicator_text.h"
#include "common/ntp_time.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "common/text_compare.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/packet.h"
#include "cw2/refusal.h"
#include "cw2/targets.h"

namespace cw {
namespace {

// Byte offsets of the NTP packet's originate, receive, transmit and reference timestamps.
constexpr uint32_t kNtpOriginate = 24;
constexpr uint32_t kNtpReceive = 32;
constexpr uint32_t kNtpTransmit = 40;
constexpr uint32_t kNtpReference = 16;
// A server reply must carry this mode in the low three bits of byte 0; leap value 3 in the top two
// bits marks it unsynchronised.
constexpr uint32_t kNtpModeServer = 4;
constexpr uint32_t kNtpUnsynchronised = 3;
constexpr uint32_t kAuditSelector = 0x00000501;
// Offsets in the native Audit record of the echoed request id and the server's receive and
// transmit times.
constexpr size_t kAuditRequestIdAt = 212;
constexpr size_t kAuditServerReceiveAt = 216;
constexpr size_t kAuditServerTransmitAt = 224;
// At three spaces a level, this cap is reached at depth 21.
constexpr unsigned kMaxIndent = 63;
// Offsets, delays and round trips are in 100-nanosecond units; dividing by this gives seconds.
constexpr double kHnsPerSecondF = 10000000.0;

constexpr uint32_t kStatusUnsynchronised = 1901;  // the reply carries no usable time

__extension__ typedef __int128 Wide;

int64_t SaturateSigned(Wide v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

uint64_t SaturateUnsigned(Wide v) {
  // A negative delay is reported by its magnitude before clamping.
  if (v < 0) v = -v;
  if (v > static_cast<Wide>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

TraceSource NotFollowed(std::string name) {
  TraceSource s;
  s.name = std::move(name);
  return s;
}

// Reference identifiers that cannot name a server: "this network", multicast and broadcast.
bool UnfollowableIpv4(std::span<const uint8_t, 4> id) {
  if (id[0] == 0) return true;
  if (id[0] >= 224 && id[0] <= 239) return true;
  return id[0] == 255 && id[1] == 255 && id[2] == 255 && id[3] == 255;
}

std::string SourceProtocolText(const TraceSource& s) {
  const char* name = TimeProtocolShortName(s.protocol, false);
  return *name ? name : "end of trace";
}

}  // namespace

uint64_t RoundTrip(uint64_t send, uint64_t receive) {
  // Zero when either time is missing or the receive is not after the send.
  return send != 0 && receive != 0 && receive > send ? receive - send : 0;
}

void Cw2OffsetDelay(uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, int64_t& offset, uint64_t& delay) {
  // delay = (t2-t1)+(t4-t3) and offset = ((t2-t1)+(t3-t4))/2. For example, t1=100, t2=160, t3=170
  // and t4=130 give delay 20 and offset 50; the division truncates toward zero.
  const Wide outbound = static_cast<Wide>(t2) - static_cast<Wide>(t1);
  delay = SaturateUnsigned(outbound - static_cast<Wide>(t3) + static_cast<Wide>(t4));
  offset = SaturateSigned((outbound + (static_cast<Wide>(t3) - static_cast<Wide>(t4))) / 2);
}

uint32_t NtpSecondsSince(uint64_t nowNtp, uint64_t referenceNtp) {
  // Unsigned subtraction viewed as signed handles wraparound, and a reference later than now gives
  // 0. The high 32 bits are whole seconds, so a 5.5 s difference gives 5.
  const auto difference = static_cast<int64_t>(nowNtp - referenceNtp);
  if (difference < 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(difference) >> 32);
}

std::array<uint8_t, kNtpPacketSize> NtpRequest(uint8_t version, uint64_t transmitNtp) {
  // Versions outside 1-7 fall back to 3. Byte 0 holds leap 0, the version in bits 3-5 and mode 3,
  // so version 4 gives 0x23.
  if (version < 1 || version > 7) version = 3;
  std::array<uint8_t, kNtpPacketSize> p{};
  p[0] = static_cast<uint8_t>(version << 3 | 3);
  // The transmit time goes big-endian into both originate and transmit; DecodeNtpHop expects the
  // server to echo it as originate.
  for (size_t i = 0; i < 8; ++i) {
    const auto byte = static_cast<uint8_t>(transmitNtp >> (56 - 8 * i));
    p[kNtpOriginate + i] = byte;
    p[kNtpTransmit + i] = byte;
  }
  return p;
}

std::vector<uint8_t> AuditTraceRequest(uint32_t requestId, uint32_t requesterSerial) {
  CW2Packet packet = CW2Packet::BareHeader(requestId, static_cast<uint8_t>(CW2MessageType::AuditData));
  packet.AppendU32(requesterSerial);
  packet.AppendU32(kAuditSelector);
  return {packet.bytes().begin(), packet.bytes().end()};
}

std::vector<TraceSource> NtpReferenceSource(uint8_t stratum, uint64_t referenceNtp, std::span<const uint8_t, 4> id) {
  // At stratum 0 or 1 the reference id is text; zero bytes are dropped wherever they fall, and the
  // source is not followed.
  if (stratum <= 1) {
    std::string name;
    for (uint8_t b : id) {
      if (b) name.push_back(static_cast<char>(b));
    }
    return {NotFollowed(PeerText(name))};
  }
  // Stratum 16 and above reports no source.
  if (stratum >= 16) return {};
  if (referenceNtp == 0 || (id[0] | id[1] | id[2] | id[3]) == 0) {
    return {NotFollowed("Averaged Time (or not specified)")};
  }
  switch (id[0]) {
    case 240: return {NotFollowed(Format("IPv6 last digits 0x%02x%02x%02x", id[1], id[2], id[3]))};
    case 254: return {NotFollowed(Format("Leap smear 0x%02x%02x%02x", id[1], id[2], id[3]))};
    case 255: return {NotFollowed(Format("IPv6 hash 0x%02x%02x%02x", id[1], id[2], id[3]))};
    default: break;
  }
  if (id[0] == 0 && id[1] == 0) return {NotFollowed(Format("IPv6 index 0x%02x%02x", id[2], id[3]))};
  TraceSource s;
  s.address = os::SocketAddress::IPv4(id);
  s.name = Format("%u.%u.%u.%u", id[0], id[1], id[2], id[3]);
  // Any other id is an IPv4 address, followed over NTP unless it cannot name a server.
  s.protocol = UnfollowableIpv4(id) ? kTraceNotFollowed : kTraceNtp;
  s.fromReferenceId = true;
  return {s};
}

uint32_t DecodeNtpHop(std::span<const uint8_t> reply, uint64_t requestTransmit, const ExchangeTimes& times,
                      HopRecord& hop) {
  // Anything but exactly one NTP packet is rejected.
  if (reply.size() != kNtpPacketSize) return status::kWsaInvalid;
  const ByteReader r(reply);
  const uint8_t first = r.u8(0);
  const uint64_t reference = r.be64(kNtpReference);
  const uint64_t t3 = r.be64(kNtpTransmit);
  if ((first >> 6) == kNtpUnsynchronised || (first & 7) != kNtpModeServer || t3 == 0 || reference == 0) {
    return kStatusUnsynchronised;
  }
  // A mismatched originate means the reply does not answer this request.
  if (r.be64(kNtpOriginate) != requestTransmit) return status::kInvalidData;
  const uint64_t nowNtp = NtpFromFileTime(times.now);
  // Missing send or receive times fall back to the current time.
  const uint64_t t1 = times.send ? NtpFromFileTime(times.send) : nowNtp;
  const uint64_t t4 = times.receive ? NtpFromFileTime(times.receive) : nowNtp;
  hop.roundTrip = RoundTrip(times.send, times.receive);
  hop.stratum = r.u8(1);
  hop.leap = static_cast<uint8_t>(first >> 6);
  hop.lastSet = NtpSecondsSince(nowNtp, reference);
  int64_t delay = 0;
  hop.offset = NtpOffsetDelay(t1, r.be64(kNtpReceive), t3, t4, delay);
  // A negative delay from NtpOffsetDelay is shown as 0.
  hop.delay = delay < 0 ? 0 : static_cast<uint64_t>(delay);
  const auto idBytes = r.bytes(12, 4);
  const std::array<uint8_t, 4> id{idBytes[0], idBytes[1], idBytes[2], idBytes[3]};
  hop.sources = NtpReferenceSource(hop.stratum, reference, id);
  return 0;
}

uint32_t DecodeAuditHop(std::span<const uint8_t> reply, uint32_t requestId, const ExchangeTimes& times,
                        HopRecord& hop) {
  if (uint32_t refused = RefusalStatus(reply)) return refused;
  const auto native = NativeAuditRecord(reply);
  if (!native) return status::kInvalidDataType;
  // A reply of the legacy record size has been converted, and the request-id check applies only to
  // replies that have not.
  const bool converted = reply.size() == kLegacyAuditRecordSize;
  const ByteReader r(*native);
  if (!converted && r.u32(kAuditRequestIdAt) != requestId) return status::kRequestIdMismatch;
  const AuditRecord a = DecodeAuditRecord(*native);

  // The leap value is bits 3-5 of timeFlags only when bit 0x04 is set, else 4: flags 0x0C give 1,
  // flags 0x08 give 4.
  hop.leap = (a.timeFlags & 0x04) ? static_cast<uint8_t>((a.timeFlags >> 3) & 7) : 4;
  hop.stratum = a.effectiveStratum;
  hop.lastSet = a.currentTime != 0 && a.lastSet != 0 && a.currentTime > a.lastSet ? a.currentTime - a.lastSet : 0;
  hop.roundTrip = RoundTrip(times.send, times.receive);
  // Raw request times and the record's server times go straight into the CW2 formula, with no NTP
  // conversion.
  Cw2OffsetDelay(times.send, r.u64(kAuditServerReceiveAt), r.u64(kAuditServerTransmitAt), times.receive, hop.offset,
                 hop.delay);

  hop.sources.clear();
  // Averaged time lists every present source by address. Otherwise a lastSetFrom without
  // parentheses becomes a single source.
  if (EqualsNoCase(a.lastSetFrom, "Averaged Time")) {
    for (const AuditSource& entry : a.sources) {
      if (!entry.present()) continue;
      TraceSource s;
      s.address = os::SocketAddress::FromWire(entry.address);
      s.name = PeerText(AddressToText(s.address, true, false));
      s.protocol = entry.protocol;
      hop.sources.push_back(s);
    }
  } else if (!a.lastSetFrom.empty() && a.lastSetFrom.find_first_of("()") == std::string::npos) {
    // The text names the source; only a host name or an address may go on to the resolver.
    TraceSource s = NotFollowed(a.lastSetFrom);
    if (LooksLikeHostName(a.lastSetFrom)) s.protocol = a.lastProtocol;
    hop.sources.push_back(s);
  }
  return 0;
}

std::string TraceIndent(unsigned depth) {
  const unsigned width = depth * 3 > kMaxIndent ? kMaxIndent : depth * 3;
  return std::string(width, ' ');
}

std::string HopText(const HopRecord& hop, unsigned depth) {
  // Hops deeper than 64 levels print an error instead of the record.
  if (depth > 64) return "\nRecursion error; too many levels\n";
  const std::string in = TraceIndent(depth);
  const char* i = in.c_str();
  const std::string address = AddressToText(hop.address, true, false);
  std::string out;
  // The name line appears only when it differs from the address text.
  if (hop.name != address) out += Format("%sName:    %s\n", i, PeerText(hop.name).c_str());
  out += Format("%sIP:      %s\n", i, address.c_str());
  out += Format("%sProto:   %s\n", i, TimeProtocolShortName(hop.protocol, false));
  // An offset of 12345 prints as +0.0012345 seconds.
  out += Format("%sDelta:   %+1.7f seconds\n", i, static_cast<double>(hop.offset) / kHnsPerSecondF);
  out += Format("%sLatency: %1.7f seconds\n", i, static_cast<double>(hop.delay) / kHnsPerSecondF);
  out += Format("%sRTT:     %1.7f seconds\n", i, static_cast<double>(hop.roundTrip) / kHnsPerSecondF);
  out += Format("%sLastSet: %u seconds\n", i, hop.lastSet);
  out += Format("%sLeap:    %s\n", i, LeapIndicatorName(hop.leap));
  out += hop.stratum == 0 ? Format("%sStratum: NA\n", i) : Format("%sStratum: %u\n", i, hop.stratum);
  auto sourceLine = [&](const TraceSource& s) {
    return Format("%sSource:  %s (%s)\n", i, PeerText(s.name).c_str(), SourceProtocolText(s).c_str());
  };
  // Above stratum 1 every source is listed; at stratum 0 or 1 only the first, or Unspecified when
  // there are none.
  if (hop.stratum > 1) {
    for (const TraceSource& s : hop.sources) out += sourceLine(s);
  } else if (hop.sources.empty()) {
    out += Format("%sSource:  Unspecified\n", i);
  } else {
    out += sourceLine(hop.sources.front());
  }
  out += "\n";
  return out;
}

std::string FailedHopText(const std::string& name, unsigned depth, const std::string& error) {
  const std::string in = TraceIndent(depth);
  return Format("%sName:    %s\n", in.c_str(), PeerText(name).c_str()) +
         Format("%sError:   %s\n\n", in.c_str(), error.c_str());
}

}  // namespace cw
