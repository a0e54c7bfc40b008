#pragma once
// The block list of a time service's flooding protection: the Stats request that asks for it or
// clears it, the reply read whole and bounded by its own length, the rows in the chosen order
// and the report text. Pure: the handler (block_list_command) does the exchange.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/coloured_text.h"
#include "os/socket_address.h"

namespace cw {

inline constexpr uint32_t kBlockListRequest = 20190531;  // second payload word of both requests
inline constexpr uint32_t kBlockListShow = 1;
inline constexpr uint32_t kBlockListClear = 20190601;
inline constexpr uint32_t kBlockListTableVersion = 20190607;
inline constexpr size_t kBlockListReplyCapacity = 11304;
inline constexpr size_t kBlockListHeaderSize = 40;
inline constexpr size_t kBlockListEntrySize = 44;
inline constexpr uint32_t kBlockListTimeoutMs = 2000;
inline constexpr uint32_t kTableVersionNotSupported = 777;

struct BlockListEntry {
  uint64_t hits = 0;
  uint32_t banned = 0;    // seconds since 1970, UTC
  uint32_t extended = 0;  // the time the ban was extended to
  os::SocketAddress address;
};

struct BlockList {
  uint32_t version = 0;
  uint32_t thresholdRequests = 0;
  uint32_t thresholdSeconds = 0;
  uint32_t absolutionSeconds = 0;
  uint32_t flags = 0;
  uint32_t total = 0;
  uint32_t banned = 0;
  uint32_t claimed = 0;  // the entry count the reply states
  std::vector<BlockListEntry> entries;  // as many as the reply holds, at most `claimed`

  bool enabled() const { return (flags & 1) != 0; }
  bool autoExtend() const { return (flags & 2) != 0; }
};

// The 12-byte payload: the requester's serial, kBlockListRequest, then the show or clear word.
std::vector<uint8_t> BlockListRequest(uint32_t requesterSerial, bool clear);

// Reads a non-empty show reply. 0 with `out` filled; a 4-byte refusal's status (87 gives 50);
// 1756 for a reply too short for its header; 777 for another table version (`out.version` holds
// it). Entries past the end of the reply are never read: the count shown is the smaller of the
// stated count and what the reply holds.
uint32_t ReadBlockList(std::span<const uint8_t> reply, BlockList& out);

// What a clear reply means, once the exchange itself succeeded or failed with `exchangeStatus`.
struct ClearOutcome {
  uint32_t status = 0;
  bool answered = false;  // a reply to report: "cleared" (status 0) or "could not be cleared"
};
ClearOutcome JudgeClearReply(std::span<const uint8_t> reply, uint32_t exchangeStatus);

// The rows in the order of `sortColumn` (1 address, 2 latest time, 3 extended first then hit
// count, 4 hit count; any other value sorts by address); ties fall back to the address bytes.
void SortBlockList(std::vector<BlockListEntry>& entries, uint32_t sortColumn);

// How the table is shown: the zone name heads the date column and times are local with `local`.
struct BlockListView {
  uint32_t sortColumn = 1;
  bool local = false;
  std::string zoneName;  // for `local`
};

// The settings lines and the table (everything after the title and before the exit).
ColouredText BlockListReport(const BlockList& list, const BlockListView& view);

}  // namespace cw
