#include "cwpeer/peer_statistics.h"

#include "common/byte_io.h"
#include "cwpeer/peer_protocol.h"

namespace cwpeer {
namespace {

uint32_t UnixSeconds(uint64_t filetime) {
  return filetime > kFiletimeUnixEpoch
             ? static_cast<uint32_t>((filetime - kFiletimeUnixEpoch) / 10000000ull)
             : 0;
}

void PutText(cw::ByteWriter& w, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i + 1 < width && i < text.size(); ++i) {
    w.setU8(at + i, static_cast<uint8_t>(text[i]));
  }
}

}  // namespace

std::vector<uint8_t> StatisticsRecord(const Identity& who, uint64_t now) {
  const bool basic = who.statsForm == StatsForm::Basic;
  const size_t size = basic ? kStatsRecordSizeBasic : kStatsRecordSize;
  const SyncLedger& ledger = *who.ledger;
  const ZoneSpec* zone = FindZone(who.zone);
  const int32_t zoneMinutes = zone ? ZoneOffsetMinutes(*zone) : 0;
  const bool server = who.role >= 1 && who.role <= 3;
  const uint32_t unixNow = UnixSeconds(now);
  const uint32_t started = unixNow > 266400 ? unixNow - 266400 : 0;  // up 3 days and 2 hours
  const uint32_t checked = ledger.lastChecked ? UnixSeconds(ledger.lastChecked)
                                              : (unixNow > 600 ? unixNow - 600 : 0);
  cw::ByteWriter w(size);
  w.setU32(0, who.role);
  w.setU32(4, unixNow);
  w.setU32(8, started);  // statistics reset at start
  w.setU32(12, checked);
  w.setU32(16, started);
  w.setU32(20, 3600);  // window: an hour
  w.setU64(24, static_cast<uint64_t>(ledger.lastDeltaMs));
  w.setU64(32, static_cast<uint64_t>(int64_t{-1234}));  // cumulative drift, ms
  PutText(w, 40, zone ? zone->baseName : "UTC", 32);
  PutText(w, 72, who.version, 20);
  uint8_t flags = basic ? 0 : 0x04;            // extended counters present
  if (ledger.SyncInProgress()) flags |= 0x02;  // sync in progress
  flags |= 1u << 5;                            // leap status: none pending
  w.setU8(92, flags);
  w.setU8(93, who.role == 7 ? 2 : 0);  // a time agent synchronises from the domain (NT5DS)
  w.setU32(94, who.currentSerial());
  w.setU32(98, 3);  // duplicate UDP packets
  w.setU8(102, static_cast<uint8_t>(static_cast<int8_t>(zoneMinutes / 60)));
  w.setU8(103, static_cast<uint8_t>((zoneMinutes < 0 ? -zoneMinutes : zoneMinutes) % 60));
  PutText(w, 104, ledger.lastSetFrom, 63);
  w.setU8(167, ledger.lastProtocol);
  w.setU8(168 + 0, 1);  // CW2 running
  w.setU8(168 + 1, 1);  // NTP running
  if (server) {
    w.setU8(168 + 6, 1);  // servers also answer CW2 over HTTP
    w.setU64(203 + 6 * 8, 30);
  }
  const int64_t hits = ledger.checks * 40;
  w.setU64(203 + 0 * 8, static_cast<uint64_t>(hits));
  w.setU64(203 + 1 * 8, static_cast<uint64_t>(hits / 4));
  w.setU64(259 + 0 * 8, static_cast<uint64_t>(ledger.errors));
  w.setU64(315, static_cast<uint64_t>(hits) * 20);  // bytes in
  w.setU64(323, static_cast<uint64_t>(hits) * 60);  // bytes out
  w.setU64(331, static_cast<uint64_t>(ledger.corrections));
  w.setU64(339, static_cast<uint64_t>(ledger.checks));
  w.setU64(347, static_cast<uint64_t>(ledger.errors));
  if (basic) return w.buffer();
  w.setU32(355, static_cast<uint32_t>(size));
  // Extended counters: CW2 split by transport, packets and connections.
  const uint32_t udpHits = static_cast<uint32_t>(hits * 3 / 4), tcpHits = static_cast<uint32_t>(hits / 4);
  w.setU64(359, uint64_t{udpHits} * 20);
  w.setU64(367, uint64_t{udpHits} * 60);
  w.setU64(375, uint64_t{tcpHits} * 20);
  w.setU64(383, uint64_t{tcpHits} * 60);
  w.setU32(391, udpHits);
  w.setU32(395, tcpHits);
  w.setU32(399, 1);  // TCP time-outs
  w.setU32(407, udpHits + tcpHits);
  w.setU32(415, 2);  // IP address changes
  if (server) {
    w.setU32(419, 20);  // HTTP hits from servers
    w.setU32(427, 10);  // from browsers
  }
  w.setU32(447, tcpHits);
  w.setU32(476, udpHits);
  w.setU32(480, static_cast<uint32_t>(ledger.errors));
  w.setU8(546, 1);  // Daytime over UDP runs, nobody asked yet
  w.setU32(547, 1);  // precise delta present, in nanoseconds
  w.setU8(551, 1);
  w.setU64(552, static_cast<uint64_t>(ledger.lastDeltaMs * 1000000));
  return w.buffer();
}

}  // namespace cwpeer
