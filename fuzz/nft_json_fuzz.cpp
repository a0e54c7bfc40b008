// Any bytes as an nft listing: the reader never crashes, and what it calls ours is always a
// single port of a row, addressed by a numeric handle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/nft_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool exists = false;
  cw::ReadNftTableExists(text, exists);
  std::vector<cw::NftDropChain> chains;
  cw::ReadNftDropChains(text, chains);
  cw::NftTableView view;
  if (cw::ReadNftTable(text, view) != 0) return 0;
  for (const cw::FoundRule& rule : view.ours) {
    if (rule.row >= cw::kFirewallRuleCount || rule.port == 0) __builtin_trap();
    if (rule.name != cw::kFirewallRules[rule.row].name) __builtin_trap();
    if (rule.key.empty() || rule.key.find_first_not_of("0123456789") != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
