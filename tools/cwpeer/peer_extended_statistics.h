#pragma once
// The extended statistics record (130 bytes, little-endian, packed) cwpeer sends for a Stats
// request whose payload asks for it: (serial, 20190508, 1). The counters are fixed, so a test
// knows the text the tool must show for them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cwpeer {

inline constexpr size_t kExtendedStatsRecordSize = 130;
inline constexpr uint32_t kExtendedStatsVersion = 20190508;

bool AsksForExtendedStatistics(std::span<const uint8_t> requestPayload);
std::vector<uint8_t> ExtendedStatisticsRecord();

}  // namespace cwpeer
