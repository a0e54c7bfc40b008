#pragma once
// The statistics record a simulated service sends for a Stats request, laid out field by field
// from the record's table (little-endian, packed).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cwpeer/peer_sync.h"

namespace cwpeer {

struct Identity;

// 568 bytes for a request whose 12-byte payload ends in the record version 20210427 (room for
// the precise delta); 547 bytes, the older record, for the 4-byte request.
inline constexpr size_t kStatsRecordSize = 568;
inline constexpr size_t kStatsRecordSizeOld = 547;
inline constexpr uint32_t kStatsRecordVersion = 20210427;

// Advances the ledger first, so a correction that is due shows. `now` is the identity's clock.
std::vector<uint8_t> StatisticsRecord(std::span<const uint8_t> requestPayload, const Identity& who,
                                      SyncLedger& ledger, const SyncBehaviour& how, uint64_t now);

}  // namespace cwpeer
