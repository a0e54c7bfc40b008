#pragma once
// -blockList: the flooding protection's settings and banned addresses of a time service, or
// (-clear) emptying its table.
#include <cstdint>
#include <string>

namespace cw {

struct BlockListSettings {
  std::string targetName;  // empty: this machine's service
  bool tcp = false;        // the table over TCP; clearing always goes over UDP
  bool local = false;      // times in this machine's local time
  uint32_t sortColumn = 1;
};

uint32_t ShowBlockList(const BlockListSettings& settings, bool clear);
uint32_t RunBlockList(const BlockListSettings& settings);
uint32_t RunBlockListClear(const BlockListSettings& settings);

}  // namespace cw
