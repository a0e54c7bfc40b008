#pragma once
// The sync request's own logic, apart from the network: the master's name from a discovery
// reply, the verdict on a Sync reply, the wait limits and when a watched sync has finished.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "commands/statistics_record.h"

namespace cw {

// Statistics read while syncing: the 4-byte requester serial as payload, room for the whole
// record as the statistics report reads it (a service sending all 568 bytes is not oversized).
inline constexpr size_t kSyncStatsReplyCapacity = kStatsReplyCapacity;
// Room for the answer to the Sync request itself.
inline constexpr size_t kSyncReplyCapacity = 128;
// The master's name: at most 127 characters (a 128-byte buffer with its NUL).
inline constexpr size_t kMasterNameCapacity = 128;

// The first NUL-terminated name of a Discover Master reply, at most 127 characters.
std::string MasterNameFromReply(std::span<const uint8_t> reply);

enum class SyncAnswer {
  NoResponse,  // nothing came back, or an empty text
  Declined,    // a text that does not begin with "ACK"
  Accepted,    // "ACK" in any case
};
SyncAnswer ClassifySyncReply(std::span<const uint8_t> reply);

// -wait alone and waits below 5 seconds become 5; anything above 240 becomes 240.
uint32_t ClampSyncWaitSeconds(uint32_t seconds);

// The counters of the statistics record that show a check or a correction happening.
struct SyncCounters {
  int64_t errors = 0;
  int64_t checks = 0;
  int64_t corrections = 0;
};
// A correction was made, or a check ran that found no error (the clock was within limits).
// A failed check (checks and errors both grew) is not the end of the sync.
bool SyncFinished(const SyncCounters& before, const SyncCounters& now);

}  // namespace cw
