#pragma once
// The statistics record a time service sends in reply to a Stats request, decoded field by
// field. A reply shorter than the record leaves the fields it does not hold 0 or empty; texts
// end at their field, their first NUL or the end of the reply.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cw {

inline constexpr size_t kStatsReplyCapacity = 568;
inline constexpr size_t kStatsProtocolCount = 7;

struct StatsRecord {
  uint32_t role = 0;
  uint32_t currentTime = 0;
  uint32_t lastReset = 0;
  uint32_t lastChecked = 0;
  uint32_t startTime = 0;
  uint32_t windowSize = 0;
  int64_t lastDeltaMs = 0;
  int64_t cumulativeDriftMs = 0;
  std::string timeZoneName;
  std::string versionText;
  uint8_t statusFlags = 0;
  uint8_t syncMode = 0;
  uint32_t serialNumber = 0;
  uint32_t udpDuplicates = 0;
  int8_t zoneHours = 0;
  uint8_t zoneMinutes = 0;
  std::string lastSetFrom;
  uint8_t lastProtocol = 0;
  uint8_t protocolRunning[kStatsProtocolCount] = {};
  int64_t protocolHits[kStatsProtocolCount] = {};
  int64_t protocolErrors[kStatsProtocolCount] = {};
  uint64_t totalBytesIn = 0;
  uint64_t totalBytesOut = 0;
  int64_t corrections = 0;
  int64_t checks = 0;
  int64_t errors = 0;
  uint32_t recordSize = 0;
  uint64_t udpBytesIn = 0;
  uint64_t udpBytesOut = 0;
  uint64_t tcpBytesIn = 0;
  uint64_t tcpBytesOut = 0;
  uint32_t udpPackets = 0;
  uint32_t tcpConnections = 0;
  uint32_t tcpTimeouts = 0;
  uint32_t iocpDequeues = 0;
  uint32_t iocpErrors = 0;
  uint32_t ipChanges = 0;
  uint32_t httpFromServers = 0;
  uint32_t httpFromClients = 0;
  uint32_t httpFromBrowsers = 0;
  uint32_t cw2TcpHits = 0;
  uint32_t cw2TcpErrors = 0;
  uint32_t cw2UdpHits = 0;
  uint32_t cw2UdpErrors = 0;
  uint32_t daytimeTcpHits = 0;
  uint32_t daytimeTcpErrors = 0;
  uint8_t daytimeTcpRunning = 0;
  uint32_t daytimeUdpHits = 0;
  uint32_t daytimeUdpErrors = 0;
  uint8_t daytimeUdpRunning = 0;
  uint32_t preciseDeltaPresent = 0;
  uint8_t preciseDeltaUnits = 0;  // bit 0: nanoseconds, else 100 ns
  int64_t preciseDelta = 0;

  bool syncInProgress() const { return statusFlags & 0x02; }
  unsigned trainingState() const { return (statusFlags >> 3) & 0x03; }
  unsigned leapStatus() const { return (statusFlags >> 5) & 0x07; }
  // The per-transport counters are filled only by services that say so twice.
  bool extendedCounters() const { return (statusFlags & 0x04) && recordSize != 0; }
};

StatsRecord DecodeStatsRecord(std::span<const uint8_t> reply);

}  // namespace cw
