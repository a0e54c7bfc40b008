#pragma once
// -variance[:ms] [-nodns]: the clocks of every CW2 node reachable by broadcast and multicast,
// compared with this machine's.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "commands/variance_report.h"
#include "cw2/xcast.h"
#include "os/socket_address.h"

namespace cw {

// One answer of the survey.
struct VarianceEntry {
  os::SocketAddress address;
  SystemTime remote;
  VarianceKind kind = VarianceKind::Broadcast;
  int64_t milliseconds = 0;  // remote minus the midpoint of the exchange, truncated
};

// The 16-byte answers of one send become entries; answers of any other size are left out.
void HarvestReplies(VarianceKind kind, std::span<const CW2ReplyRecord> replies,
                    std::vector<VarianceEntry>& entries);

// What the variance report reads from the command line.
struct VarianceSettings {
  std::string targetName;  // the report runs only on this machine: a target is refused
  uint32_t timeoutMs = 2000;
  bool ipv4 = true;
  bool ipv6 = true;
  bool noLookups = false;
};

uint32_t ShowVariance(const VarianceSettings& settings);

}  // namespace cw
