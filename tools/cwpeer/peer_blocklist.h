#pragma once
// cwpeer's flooding-protection table: what a Stats request asking for the block list gets, and
// what a request to clear it gets. The table comes from a file of "address hits banned extended"
// lines; knobs let a test make the reply claim counts it does not hold.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cwpeer {

inline constexpr uint32_t kBlockListRequest = 20190531;
inline constexpr uint32_t kBlockListClear = 20190601;

struct BlockListRow {
  std::array<uint8_t, 28> address{};  // Windows socket-address layout: family 2 or 23
  uint64_t hits = 0;
  uint32_t banned = 0;
  uint32_t extended = 0;
};

struct BlockListBehaviour {
  std::vector<BlockListRow> rows;
  uint32_t flags = 3;  // protection and auto-extend on
  std::optional<uint32_t> total, banned, claim;  // default: the number of rows
  uint32_t version = 20190607;
  std::vector<uint8_t> clearReply{'A', 'C', 'K'};
};

// A Stats request whose payload after the serial is kBlockListRequest.
bool IsBlockListRequest(std::span<const uint8_t> payload);

// The reply to a block-list request: the table, or for a clear request the clear reply.
std::vector<uint8_t> BlockListReply(std::span<const uint8_t> payload, const BlockListBehaviour& how);

// Reads "address hits banned extended" lines (numeric IPv4 or IPv6 address, decimal numbers;
// blank lines and lines starting with '#' are skipped). An empty text on success, else what is wrong.
std::string ReadBlockListFile(const std::string& path, std::vector<BlockListRow>& out);

// "41434B00" -> bytes; false for an odd length or a non-hex digit.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out);

}  // namespace cwpeer
