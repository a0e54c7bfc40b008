#pragma once
// The statistics report handler: the default command, -stats, and -cmd=128.
#include <cstdint>
#include <string>

namespace cw {

// What the statistics report reads from the command line.
struct StatisticsSettings {
  std::string targetName;  // empty: this machine's service
  uint32_t timeoutMs = 2000;
  bool tcp = false;
};

uint32_t RunStatisticsReport(const StatisticsSettings& settings);

}  // namespace cw
