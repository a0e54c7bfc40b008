#pragma once
// nftables' JSON, both ways: reading what `nft -j` lists (our table's rules, the state, other
// tables' input chains) and building the batches `nft -j -f -` runs. Our rules live only in
// table inet chronwell, chain input; a rule is a row's only when its comment is the row's name
// exactly and it is a single "udp|tcp dport N accept". Rules are changed by handle alone, and
// every text travels as a JSON string, never as a command text nft would re-parse.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/firewall_rules.h"

namespace cw {

inline constexpr char kNftFamily[] = "inet";
inline constexpr char kNftTable[] = "chronwell";
inline constexpr char kNftChain[] = "input";
// Listings larger or deeper than this are refused (13, invalid data) before they are parsed.
inline constexpr size_t kNftJsonMaxBytes = 8u << 20;
inline constexpr size_t kNftJsonMaxDepth = 64;

// `nft -j list tables`: whether table inet chronwell exists. 0, or 13 for data that is not a
// listing.
uint32_t ReadNftTableExists(std::string_view json, bool& exists);

struct NftTableView {
  bool chainExists = false;
  // Our rules in the order listed (key = the handle in decimal).
  std::vector<FoundRule> ours;
  // The table holds nothing but chain input with policy accept and our rules, so closing may
  // remove it.
  bool onlyOurs = true;
};
// `nft -j -a list table inet chronwell`. 0, or 13.
uint32_t ReadNftTable(std::string_view json, NftTableView& out);

struct NftDropChain {
  std::string family, table, chain;
};
// `nft -j list chains`: the input base chains with policy drop outside our table. 0, or 13.
uint32_t ReadNftDropChains(std::string_view json, std::vector<NftDropChain>& out);

// Batches for `nft -j -f -`. Insert puts the rule first in our chain, adding the table and the
// chain (policy accept) before it when they are absent; an existing chain is never re-declared.
std::string NftInsertBatch(bool addTable, bool addChain, size_t row, uint16_t port);
std::string NftReplaceBatch(uint64_t handle, size_t row, uint16_t port);
std::string NftDeleteRuleBatch(uint64_t handle);
std::string NftDeleteTableBatch();

}  // namespace cw
