#include "cwpeer/peer_extended_statistics.h"

#include "common/byte_io.h"

namespace cwpeer {

bool AsksForExtendedStatistics(std::span<const uint8_t> requestPayload) {
  const cw::ByteReader payload(requestPayload);
  return payload.has(0, 12) && payload.u32(4) == kExtendedStatsVersion && payload.u32(8) == 1;
}

std::vector<uint8_t> ExtendedStatisticsRecord() {
  cw::ByteWriter w;
  w.u32(kExtendedStatsRecordSize);
  w.u32(2);            // adapters with NDIS timestamping configured
  w.u32(1234567);      // multicast packets received
  w.u32(89012);        // unicast packets received
  w.u32(345);          // broadcast packets received
  w.u32(6);            // duplicate UDP packets
  w.u32(78);           // suppressed UDP packets (echoes from self)
  w.u32(9);            // refused connections
  w.u64(2469135);      // sum of incoming transit delays, hns (20 per packet, rounded down)
  w.u64(123456);       // incoming packets with software timestamps
  w.u64(0);            // sum of outgoing transit delays: none measured
  w.u64(4321);         // outgoing packets with software timestamps
  w.u32(3);            // timestamping available and enabled by the service
  w.u16(0x31);         // SO_TIMESTAMPING receive and transmit, SO_TIMESTAMP receive
  w.u32(12);           // open sockets
  w.u32(64);           // IOCP receive structures
  w.u32(3);            // their heap allocations
  w.u32(1048576);      // heap allocation size, bytes
  w.u32(1000);         // internal unicast sharing packets in
  w.u32(2000);         // and out
  w.u32(16384);        // denial-of-service table size
  w.u32(2);            // poisoned addresses
  w.u64(5000000000);   // access-policy blocked hits
  while (w.size() < kExtendedStatsRecordSize) w.u8(0xEE);  // the service's own, never shown
  return w.buffer();
}

}  // namespace cwpeer
