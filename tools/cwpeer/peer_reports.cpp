// cwpeer's report layouts: the time-zone reply, the slew settings, the audit trigger and the
// 302-byte audit record of older services. Written from the record tables, like the rest of
// cwpeer, with content a real service would plausibly report.
#include "common/byte_io.h"
#include "cwpeer/peer_protocol.h"

namespace cwpeer {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kHnsPerSecond = 10000000ull;

const ZoneSpec kZones[] = {
    {"utc", "Coordinated Universal Time", u"Coordinated Universal Time",
     u"Coordinated Universal Time", 0, 0, 0, {0}, {0}, 1},
    {"eastern", "Eastern Standard Time", u"Eastern Standard Time", u"Eastern Daylight Time", 300,
     0, -60, {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0}, 1},
    {"berlin", "W. Europe Standard Time", u"W. Europe Standard Time", u"W. Europe Daylight Time",
     -60, 0, -60, {0, 10, 0, 5, 3, 0, 0, 0}, {0, 3, 0, 5, 2, 0, 0, 0}, 2},
};

uint32_t UnixSeconds(uint64_t filetime) {
  return filetime > kFiletimeUnixEpoch
             ? static_cast<uint32_t>((filetime - kFiletimeUnixEpoch) / kHnsPerSecond)
             : 0;
}

const ZoneSpec& ZoneOf(const Identity& who) {
  const ZoneSpec* z = FindZone(who.zone);
  return z ? *z : kZones[0];
}

void PutText(cw::ByteWriter& w, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i + 1 < width && i < text.size(); ++i) {
    w.setU8(at + i, static_cast<uint8_t>(text[i]));
  }
}

void PutUtf16(cw::ByteWriter& w, size_t at, const char16_t* text, size_t units) {
  for (size_t i = 0; i < units && text[i]; ++i) w.setU16(at + 2 * i, static_cast<uint16_t>(text[i]));
}

void PutSystemtimeAt(cw::ByteWriter& w, size_t at, uint64_t filetime) {
  const CivilTime t = ToCivil(filetime);
  const uint16_t fields[] = {t.year, t.month, t.dayOfWeek, t.day,
                             t.hour, t.minute, t.second, t.milliseconds};
  for (size_t i = 0; i < 8; ++i) w.setU16(at + 2 * i, fields[i]);
}

// Query Timezone: 261 bytes, the zone block a Windows service reads from its system.
std::optional<Bytes> QueryTimezone(const AnswerContext& c) {
  const ZoneSpec& z = ZoneOf(c.who);
  cw::ByteReader payload(c.request.payload);
  cw::ByteWriter w(261);
  w.setU32(0, 1);  // remote setting of the zone allowed
  w.setU32(4, 0);  // DST not switched off
  PutText(w, 8, z.baseName, 65);
  w.setU32(73, z.dstStatus);
  w.setU32(77, static_cast<uint32_t>(z.bias));
  PutUtf16(w, 81, z.standardName, 32);
  for (size_t i = 0; i < 8; ++i) w.setU16(145 + 2 * i, z.standardDate[i]);
  w.setU32(161, static_cast<uint32_t>(z.standardBias));
  PutUtf16(w, 165, z.daylightName, 32);
  for (size_t i = 0; i < 8; ++i) w.setU16(229 + 2 * i, z.daylightDate[i]);
  w.setU32(245, static_cast<uint32_t>(z.daylightBias));
  w.setU32(249, payload.u32(0));  // the requester's serial, echoed
  w.setU32(253, 1);               // gives its zone to clients
  w.setU32(257, 1);               // names are UTF-8 on the service's side
  return w.buffer();
}

std::optional<Bytes> GetSlew(const AnswerContext&) {
  cw::ByteWriter w;
  w.u32(1).u32(1).u32(0).u32(60000);  // slews both ways, steps when needed, limit 60 s
  return w.buffer();
}

// Accepted when the mode is one the service knows and a limit mode carries a limit.
std::optional<Bytes> SetSlew(const AnswerContext& c) {
  cw::ByteReader p(c.request.payload);
  const uint32_t mode = p.u32(0), limit = p.u32(4);
  const bool ok = p.ok() && (mode <= 2 || (mode == 100 && limit >= 1 && limit <= 3600000));
  cw::ByteWriter w;
  w.u32(ok ? 1 : 0);
  return w.buffer();
}

// The names of the nodes that will send an audit record: here, itself.
std::optional<Bytes> AuditTrigger(const AnswerContext& c) {
  Bytes names(c.who.name.begin(), c.who.name.end());
  names.push_back(0);
  names.push_back(0);
  return names;
}

}  // namespace

const ZoneSpec* FindZone(const std::string& key) {
  for (const ZoneSpec& z : kZones) {
    if (key == z.key) return &z;
  }
  return nullptr;
}

const char* ZoneNames() { return "utc, eastern, berlin"; }

int32_t ZoneOffsetMinutes(const ZoneSpec& z) {
  return -(z.bias + (z.dstStatus == 2 ? z.daylightBias : z.standardBias));
}

AnswerFn ReportAnswer(uint8_t messageType) {
  switch (messageType) {
    case type::kQueryTimezone: return QueryTimezone;
    case type::kGetSlew: return GetSlew;
    case type::kSetSlew: return SetSlew;
    case type::kAuditTrigger: return AuditTrigger;
    default: return nullptr;  // notifications and messages get no answer, like the services
  }
}

// The 302-byte audit record of services before the 'P' record: a Windows x64 server, times as
// SYSTEMTIME, 64-bit counters, four IPv4 sources (version 36 with their own deltas).
std::optional<Bytes> LegacyAuditData(const AnswerContext& c) {
  const uint8_t version = c.who.auditVersion;
  const uint32_t now = UnixSeconds(c.now);
  const ZoneSpec& zone = ZoneOf(c.who);
  const int64_t shift = static_cast<int64_t>(ZoneOffsetMinutes(zone)) * 60 * static_cast<int64_t>(kHnsPerSecond);
  cw::ByteWriter w(302);
  w.setU32(0, c.who.serial);
  w.setU32(4, (c.who.role & 0xF) | 1u << 5 | 1u << 25 | 1u << 27);  // NT, x64, Windows 2008
  w.setU8(12, 1);  // last set by NTP
  w.setU8(13, version);
  PutSystemtimeAt(w, 14, c.now + static_cast<uint64_t>(shift));
  PutSystemtimeAt(w, 30, c.now);
  w.setU64(46, 2);     // last delta, ms
  w.setU64(54, 12);    // corrections
  w.setU64(62, 3456);  // checks
  w.setU64(70, 0);     // errors
  w.setU32(78, c.who.installDate);
  w.setU32(82, now);
  w.setU32(86, now - 60);
  w.setU32(90, c.who.installDate);
  PutText(w, 94, zone.baseName, 32);
  PutText(w, 126, c.who.version, 32);
  PutText(w, 158, "Averaged Time", 64);
  PutText(w, 222, c.who.name, 36);
  const auto& v4 = c.how.auditSourceV4;
  const uint8_t sources[4][4] = {{v4[0], v4[1], v4[2], v4[3]}, {0, 0, 0, 0}, {v4[0], v4[1], v4[2], v4[3]}, {0, 0, 0, 0}};
  const uint8_t protocols[4] = {1, 0, 2, 0};
  const int32_t deltas[4] = {3, 0, -1, 0};
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = 258 + i * (version == 36 ? 9 : 5);
    w.setU8(at, protocols[i]);
    for (size_t k = 0; k < 4; ++k) w.setU8(at + 1 + k, sources[i][k]);
    if (version == 36) w.setU32(at + 5, static_cast<uint32_t>(deltas[i]));
  }
  w.setU16(300, 0x8001);  // components valid: Server
  return w.buffer();
}

}  // namespace cwpeer
