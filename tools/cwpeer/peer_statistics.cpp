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
  const size_t size = kStatsRecordSize;
  const SyncLedger& ledger = *who.ledger;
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
  PutText(w, 40, "UTC", 32);
  PutText(w, 72, who.version, 20);
  uint8_t flags = 0x04;                        // extended counters present
  if (ledger.SyncInProgress()) flags |= 0x02;  // sync in progress
  flags |= 1u << 5;                            // leap status: none pending
  w.setU8(92, flags);
  w.setU32(94, who.serial);
  PutText(w, 104, ledger.lastSetFrom, 63);
  w.setU8(167, ledger.lastProtocol);
  w.setU8(168 + 0, 1);  // CW2 running
  w.setU8(168 + 1, 1);  // NTP running
  const int64_t hits = ledger.checks * 40;
  w.setU64(203 + 0 * 8, static_cast<uint64_t>(hits));
  w.setU64(203 + 1 * 8, static_cast<uint64_t>(hits / 4));
  w.setU64(259 + 0 * 8, static_cast<uint64_t>(ledger.errors));
  w.setU64(315, static_cast<uint64_t>(hits) * 20);  // bytes in
  w.setU64(323, static_cast<uint64_t>(hits) * 60);  // bytes out
  w.setU64(331, static_cast<uint64_t>(ledger.corrections));
  w.setU64(339, static_cast<uint64_t>(ledger.checks));
  w.setU64(347, static_cast<uint64_t>(ledger.errors));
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
  w.setU32(447, tcpHits);
  w.setU32(476, udpHits);
  w.setU32(480, static_cast<uint32_t>(ledger.errors));
  w.setU32(547, 1);  // precise delta present, in nanoseconds
  w.setU8(551, 1);
  w.setU64(552, static_cast<uint64_t>(ledger.lastDeltaMs * 1000000));
  return w.buffer();
}

}  // namespace cwpeer
