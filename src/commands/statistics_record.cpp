/*
 * Decodes the Stats reply into a StatsRecord by reading each field at a fixed absolute byte offset
 * through ByteReader. The layout is packed: the serial sits at 94, right after the two flag bytes
 * at 92 and 93. Because no read depends on another, moving one field's offset moves no other
 * field. Text fields are cut to their width and passed through PeerText.
 */
#include "commands/statistics_record.h"

#include "common/byte_io.h"
#include "common/peer_text.h"

namespace cw {

StatsRecord DecodeStatsRecord(std::span<const uint8_t> reply) {
  // Reads past the end of a short reply yield 0 and empty texts: the fields the service did not
  // send read as unset, the way a zeroed reply buffer would.
  const ByteReader r(reply);
  StatsRecord s;
  s.role = r.u32(0);
  s.currentTime = r.u32(4);
  s.lastReset = r.u32(8);
  s.lastChecked = r.u32(12);
  s.startTime = r.u32(16);
  s.windowSize = r.u32(20);
  s.lastDeltaMs = r.i64(24);
  s.cumulativeDriftMs = r.i64(32);
  s.timeZoneName = PeerText(r.text(40, 32));
  s.versionText = PeerText(r.text(72, 20));
  s.statusFlags = r.u8(92);
  s.syncMode = r.u8(93);
  s.serialNumber = r.u32(94);
  s.udpDuplicates = r.u32(98);
  // The byte is reinterpreted as signed, so 0xFB reads as -5.
  s.zoneHours = static_cast<int8_t>(r.u8(102));
  s.zoneMinutes = r.u8(103);
  s.lastSetFrom = PeerText(r.text(104, 63));
  s.lastProtocol = r.u8(167);
  // For protocol i, the running flag is at 168+i, hits at 203+8i and errors at 259+8i. With 7
  // protocols, the last errors counter ends at 315, where totalBytesIn starts.
  for (size_t i = 0; i < kStatsProtocolCount; ++i) {
    s.protocolRunning[i] = r.u8(168 + i);
    s.protocolHits[i] = r.i64(203 + 8 * i);
    s.protocolErrors[i] = r.i64(259 + 8 * i);
  }
  s.totalBytesIn = r.u64(315);
  s.totalBytesOut = r.u64(323);
  s.corrections = r.i64(331);
  s.checks = r.i64(339);
  s.errors = r.i64(347);
  s.recordSize = r.u32(355);
  s.udpBytesIn = r.u64(359);
  s.udpBytesOut = r.u64(367);
  s.tcpBytesIn = r.u64(375);
  s.tcpBytesOut = r.u64(383);
  s.udpPackets = r.u32(391);
  s.tcpConnections = r.u32(395);
  s.tcpTimeouts = r.u32(399);
  // Bytes 403 to 406 are not read; the other gaps between offsets below are likewise skipped.
  s.iocpDequeues = r.u32(407);
  s.iocpErrors = r.u32(411);
  s.ipChanges = r.u32(415);
  s.httpFromServers = r.u32(419);
  s.httpFromClients = r.u32(423);
  s.httpFromBrowsers = r.u32(427);
  s.cw2TcpHits = r.u32(447);
  s.cw2TcpErrors = r.u32(451);
  s.cw2UdpHits = r.u32(476);
  s.cw2UdpErrors = r.u32(480);
  s.daytimeTcpHits = r.u32(505);
  s.daytimeTcpErrors = r.u32(509);
  s.daytimeTcpRunning = r.u8(517);
  s.daytimeUdpHits = r.u32(534);
  s.daytimeUdpErrors = r.u32(538);
  s.daytimeUdpRunning = r.u8(546);
  s.preciseDeltaPresent = r.u32(547);
  s.preciseDeltaUnits = r.u8(551);
  // The last field ends at byte 560, inside the 568-byte reply buffer.
  s.preciseDelta = r.i64(552);
  return s;
}

}  // namespace cw
