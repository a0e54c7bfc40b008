#include "cwpeer/peer_protocol.h"

#include <algorithm>
#include <cstdio>

#include "common/byte_io.h"
#include "cwpeer/peer_extended_statistics.h"
#include "cwpeer/peer_statistics.h"
#include "os/digest.h"

namespace cwpeer {
namespace {

using Bytes = std::vector<uint8_t>;

using Context = AnswerContext;

uint64_t ToUnixSeconds(uint64_t filetime) {
  return filetime > kFiletimeUnixEpoch ? (filetime - kFiletimeUnixEpoch) / 10000000ull : 0;
}

void PutSystemtime(cw::ByteWriter& w, uint64_t filetime) {
  CivilTime t = ToCivil(filetime);
  w.u16(t.year).u16(t.month).u16(t.dayOfWeek).u16(t.day);
  w.u16(t.hour).u16(t.minute).u16(t.second).u16(t.milliseconds);
}

Bytes Status(uint32_t status) {
  cw::ByteWriter w;
  w.u32(status);
  return w.buffer();
}

std::optional<Bytes> Noop(const Context&) { return Bytes{'A', 'C', 'K'}; }

// Bytes 0..7 are not read by the tool; they echo the request header like the other replies
// that are matched to a request.
std::optional<Bytes> Filetime(const Context& c) {
  cw::ByteWriter w;
  w.raw(c.request.packet.data(), kHeaderSize);
  w.u64(c.who.clockUnset ? 0 : c.now);
  w.u32(c.who.currentSerial());
  w.u32(1);      // client timings enabled
  w.u32(0);      // targeting enabled
  w.u32(3600);   // maximum disparity, seconds
  w.u32(10);     // minimum correction, milliseconds
  w.u32(500);    // targeting window, milliseconds
  w.u32(3600);   // success retry, seconds
  w.u32(300);    // failure retry, seconds
  w.zeros(81 - w.size());
  w.u64(c.who.versionNumber);
  w.u8(c.who.leap);  // leap indicator
  return w.buffer();
}

// Whole milliseconds, rounded to the nearest: the answer is then within half a millisecond of the
// identity's clock, so a client that measures offsets sees the configured offset, not one biased
// by cutting the time down.
std::optional<Bytes> Systemtime(const Context& c) {
  cw::ByteWriter w;
  PutSystemtime(w, c.now + 5000);
  return w.buffer();
}

// Local time in the zone the identity claims.
std::optional<Bytes> Localtime(const Context& c) {
  const ZoneSpec* zone = FindZone(c.who.zone);
  const int64_t shift = (zone ? ZoneOffsetMinutes(*zone) : 0) * 600000000ll;
  cw::ByteWriter w;
  PutSystemtime(w, c.now + static_cast<uint64_t>(shift));
  return w.buffer();
}

std::optional<Bytes> Version(const Context& c) {
  cw::ByteWriter w;
  w.u32(c.who.installDate);
  w.u32(c.who.role);
  w.zeros(16);
  w.text(c.who.version, 24);
  w.text(c.who.name, 16);
  return w.buffer();
}

// A discovery names the answering node when it holds the role asked for; the others stay quiet,
// so the first answer to a master search is the master.
std::optional<Bytes> Discover(const Context& c) {
  static const std::map<uint8_t, uint32_t> kRoleAsked = {
      {type::kDiscoverMaster, 1}, {type::kDiscoverSlave, 2}, {type::kDiscoverIndie, 3}};
  auto it = kRoleAsked.find(c.request.messageType);
  if (it != kRoleAsked.end() && it->second != c.who.role) return std::nullopt;
  Bytes names(c.who.name.begin(), c.who.name.end());
  names.push_back(0);
  names.push_back(0);
  return names;
}

// The source entries asked for (--audit-source PROTO,ADDR), else two averaged sources: an NTP
// server over IPv4 and a CW2 peer over IPv6, at the addresses --audit-source ADDR names.
void PutAuditSources(cw::ByteWriter& w, const std::vector<AuditSourceSpec>& sources, const Behaviour& how) {
  if (sources.empty()) {
    const size_t start = w.size();
    w.u8(1).u16(2).be16(123).raw(how.auditSourceV4.data(), 4).zeros(16);  // NTP, port 123
    w.u8(1).zeros(3).u64(12345);                                          // stratum 1, +1.2345 ms
    w.u8(0).u16(23).be16(9909).zeros(4);                                  // CW2-UDP, port 9909
    w.raw(how.auditSourceV6.data(), 16);
    w.u8(2).zeros(3).u64(static_cast<uint64_t>(-4000));                  // stratum 2, -0.4 ms
    w.zeros(8 * 37 - (w.size() - start));
    return;
  }
  for (size_t i = 0; i < kMaxAuditSources; ++i) {
    if (i < sources.size()) {
      const AuditSourceSpec& s = sources[i];
      w.u8(s.protocol).raw(s.address.data(), s.address.size()).u8(s.stratum).zeros(3);
      w.u64(static_cast<uint64_t>(s.delta));
    } else {
      w.zeros(37);
    }
  }
}

std::optional<Bytes> AuditData(const Context& c) {
  if (c.who.auditVersion != 'P') return LegacyAuditData(c);
  const uint64_t unixNow = ToUnixSeconds(c.now);
  const ZoneSpec* zone = FindZone(c.who.zone);
  const int32_t zoneMinutes = zone ? ZoneOffsetMinutes(*zone) : 0;
  cw::ByteWriter w;
  w.u32(c.who.currentSerial());
  // Role, CWLinux (or Windows NT, or plain Linux), detailed platform fields valid, x64.
  const uint32_t kind = c.who.windows ? 0x20u : c.who.plainLinux ? 0x80u : 0x400u;
  w.u32((c.who.role & 0xF) | kind | 0x2000u | 0x2000000u);
  w.zeros(4);
  w.u8(0);    // protocol of the last set: CW2-UDP
  w.u8('P');  // structure version
  w.u16(0x8001);  // components valid: Server
  w.u32(0);       // last delta, ms
  w.u32(static_cast<uint32_t>(static_cast<int64_t>(unixNow) + zoneMinutes * 60));  // local time
  w.u32(12).u32(3456).u32(0);             // corrections, checks, errors
  w.u32(c.who.installDate);
  w.u32(static_cast<uint32_t>(unixNow));
  w.u32(static_cast<uint32_t>(unixNow > 60 ? unixNow - 60 : 0));  // last set
  w.u32(c.who.installDate);                                          // last start
  w.text(zone ? zone->baseName : "UTC", 32);
  w.text(c.who.version, 32);
  w.text(c.who.lastSetFrom, 64);
  w.text(c.who.name, 32);
  uint32_t echo = c.request.requestId;
  if (c.how.wrongAuditRequestId) echo ^= 0x5A5A5A5Au;
  w.u32(echo);  // 212
  w.u64(c.now).u64(c.now);
  PutAuditSources(w, c.who.auditSources, c.how);
  w.text(c.who.category, 64);  // 528
  w.u8(static_cast<uint8_t>(0x80 | 0x04 | (c.who.leap & 7) << 3));  // zone offset and leap indicator valid
  w.u8(c.who.stratum);
  w.u8(static_cast<uint8_t>(static_cast<int8_t>(zoneMinutes / 60)));
  w.u8(static_cast<uint8_t>((zoneMinutes < 0 ? -zoneMinutes : zoneMinutes) % 60));
  w.u32(0);  // edition
  if (c.who.windows) {
    w.u8(1).u8(10).u8(0);  // detailed platform: Windows 10.0
  } else {
    w.u8(1).u8(6).u8(1);  // detailed platform: Linux 6.1
  }
  w.u64(c.now);         // 603
  w.u8(0);              // PTP port state
  w.zeros(4);
  w.u32(c.who.protectionBits);  // manufacturer, password and read-only bits
  w.u32(0);  // precise last delta
  return w.buffer();
}

}  // namespace

std::vector<uint8_t> AuditRecordFor(const AnswerContext& c) { return AuditData(c).value_or(Bytes{}); }

namespace {

std::optional<Bytes> ReloadParameters(const Context& c) {
  cw::ByteWriter w;
  w.raw(c.request.packet.data(), kHeaderSize);
  w.u32(0);
  return w.buffer();
}

std::optional<Bytes> Stats(const Context& c) {
  if (IsBlockListRequest(c.request.payload)) return BlockListReply(c.request.payload, c.how.blockList);
  c.who.ledger->Advance(c.how.sync, c.now);
  if (AsksForExtendedStatistics(c.request.payload)) return ExtendedStatisticsRecord();
  return StatisticsRecord(c.who, c.now);
}

std::optional<Bytes> Sync(const Context& c) { return c.who.ledger->QueueSync(c.how.sync, c.now); }

std::optional<Bytes> History(const Context& c) { return HistoryReply(c.request, c.how.fetch); }
std::optional<Bytes> NodeItem(const Context& c) { return NodeItemReply(c.request, c.who, c.how.fetch); }

struct Handler {
  uint8_t messageType;
  bool needsAuthentication;
  std::optional<Bytes> (*answer)(const Context&);
};

// One line per message type cwpeer answers. Later message types are added here.
const Handler kHandlers[] = {
    {type::kNoop, false, Noop},
    {type::kFiletime, false, Filetime},
    {type::kSystemtime, false, Systemtime},
    {type::kSync, false, Sync},
    {type::kVersion, false, Version},
    {type::kLocaltime, false, Localtime},
    {type::kDiscoverMaster, false, Discover},
    {type::kDiscoverSlave, false, Discover},
    {type::kDiscoverIndie, false, Discover},
    {type::kDiscoverAny, false, Discover},
    {type::kDiscoverPulse, false, Discover},
    {type::kStats, false, Stats},
    {type::kAuditData, false, AuditData},
    {type::kReloadParameters, true, ReloadParameters},
    {type::kResetStatistics, false, ResetStatisticsAnswer},
    {type::kChangeSerial, true, ChangeSerialAnswer},
    {type::kMessage, false, MessageAnswer},
    {220, true, History},   // Get History Data
    {207, true, NodeItem},  // node-item fetch
};

// State-changing requests a service refuses without the authentication block.
bool AlwaysNeedsAuthentication(uint8_t messageType) {
  switch (messageType) {
    case type::kRemoteScan:
    case 205:  // Change Serial Number
    case type::kReloadParameters:
    case 220:  // Get History Data
      return true;
    default:
      return false;
  }
}

// Sender serial (4), key id (4), digest (16) follow the header. The remote scan places its digest
// behind 32 bytes of its own fields and covers all of them.
bool AuthenticationHolds(const Request& r, uint32_t serial) {
  cw::ByteReader packet(r.packet);
  size_t covered = kHeaderSize, at = 16;
  if (r.messageType == type::kRemoteScan) {
    covered = 32;
    at = 32;
  } else if (packet.u32(12) != kSerialKeyId) {
    return false;  // the remote scan's word 12 is its own (0x501), not a key id
  }
  auto digest = packet.bytes(at, 16);
  if (!packet.ok()) return false;
  Bytes expected = SerialDigest(serial, r.packet.subspan(0, covered));
  return expected.size() == 16 && std::equal(expected.begin(), expected.end(), digest.begin());
}

}  // namespace

bool ParseRequest(std::span<const uint8_t> bytes, Request& out) {
  cw::ByteReader r(bytes);
  if (!r.has(0, kHeaderSize)) return false;
  Request q;
  q.requestId = r.u32(0);
  q.messageType = r.u8(4);
  q.flags = r.u8(5);
  q.lengthField = r.u16(6);
  size_t length = q.lengthField == 0 ? bytes.size() : q.lengthField;
  if (length < kHeaderSize || length > kMaxPacket || length > bytes.size()) return false;
  q.packet = bytes.subspan(0, length);
  q.payload = q.packet.subspan(kHeaderSize);
  out = q;
  return true;
}

size_t ExpectedRequestSize(std::span<const uint8_t> header) {
  cw::ByteReader r(header);
  if (!r.has(0, kHeaderSize)) return 0;
  uint16_t length = r.u16(6);
  if (length == 0) return kHeaderSize;
  if (length < kHeaderSize || length > kMaxPacket) return 0;
  return length;
}

std::optional<std::vector<uint8_t>> Answer(const Request& request, const Identity& who,
                                           const Behaviour& how, uint64_t now) {
  auto forced = how.statusForType.find(request.messageType);
  if (forced != how.statusForType.end()) return Status(forced->second);
  if (how.statusForAll) return Status(*how.statusForAll);
  if (request.messageType == type::kStats && !how.statsReplies.empty()) {
    cw::ByteReader payload(request.payload);
    auto canned = how.statsReplies.find(payload.u32(4));
    if (payload.ok() && canned != how.statsReplies.end()) return canned->second;
  }

  const Handler* handler = nullptr;
  for (const Handler& h : kHandlers) {
    if (h.messageType == request.messageType) handler = &h;
  }
  bool needsAuth = AlwaysNeedsAuthentication(request.messageType) ||
                   (handler && handler->needsAuthentication);
  bool carriesAuth = request.flags == kFlagsAuthenticated;
  if (how.checkAuthentication && (needsAuth || carriesAuth)) {
    if (!carriesAuth || !AuthenticationHolds(request, who.currentSerial())) {
      return Status(how.authenticationStatus);
    }
  }
  AnswerFn answer = handler ? handler->answer : ReportAnswer(request.messageType);
  if (!answer) return std::nullopt;
  Context c{request, who, how, now + static_cast<uint64_t>(who.offset)};
  std::optional<Bytes> reply = answer(c);
  // Whoever builds the statistics record, the identity's syncs show in it.
  if (reply && (request.messageType == type::kResetStatistics ||
                (request.messageType == type::kStats && !IsBlockListRequest(request.payload)))) {
    ApplyLedgerToStats(request.payload, *who.ledger, how.sync, c.now, *reply);
  }
  if (auto cut = how.truncateForType.find(request.messageType);
      reply && cut != how.truncateForType.end() && reply->size() > cut->second) {
    reply->resize(cut->second);
  }
  if (reply && reply->size() >= kHeaderSize && how.mangleHeaderForType.count(request.messageType)) {
    (*reply)[0] ^= 0xFF;  // a request id that is not the request's
  }
  return reply;
}

std::vector<uint8_t> SerialDigest(uint32_t serial, std::span<const uint8_t> covered) {
  char key[16];
  int n = std::snprintf(key, sizeof key, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  os::Hasher md5(os::DigestKind::Md5);
  if (!md5.ok() || n != 9) return {};
  md5.Update(key, 9);
  md5.Update(covered.data(), covered.size());
  uint8_t out[os::kMaxDigestSize];
  if (md5.Final(out) != 16) return {};
  return Bytes(out, out + 16);
}

CivilTime ToCivil(uint64_t filetime) {
  uint64_t ms = filetime / 10000;
  uint64_t days = ms / 86400000;  // days since 1601-01-01, a Monday
  uint64_t msOfDay = ms % 86400000;
  CivilTime t{};
  t.dayOfWeek = static_cast<uint16_t>((days + 1) % 7);
  // Days since 1600-03-01 in 400-year eras (the civil-from-days method); 1601-01-01 is day 306.
  int64_t z = static_cast<int64_t>(days) + 306;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = 1600 + yoe + era * 400 + (month <= 2 ? 1 : 0);
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(msOfDay / 3600000);
  t.minute = static_cast<uint16_t>(msOfDay / 60000 % 60);
  t.second = static_cast<uint16_t>(msOfDay / 1000 % 60);
  t.milliseconds = static_cast<uint16_t>(msOfDay % 1000);
  return t;
}

}  // namespace cwpeer
