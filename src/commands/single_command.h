#pragma once
// The -cmd= handler: one CW2 message of the administrator's choice to one machine, or to every
// CW2 node of the segment by broadcast and multicast, and the display of what comes back.
#include <cstdint>
#include <string>
#include <vector>

namespace cw {

// What the single command reads from the command line.
struct SingleCommandSettings {
  uint32_t commandCode = 0xFFFFFFFFu;
  std::string parameterText;  // after the ':' of -cmd=
  // Message types this interface sends at all.
  std::vector<uint32_t> allowedCommands;
  std::string targetName;  // empty: broadcast and multicast
  uint32_t timeoutMs = 2000;
  bool tcp = false;
  bool ipv4 = true;
  bool ipv6 = true;
};

uint32_t RunSingleCommand(const SingleCommandSettings& settings);

}  // namespace cw
