#pragma once
// A statistics record for a Stats request, laid out field by field from the record's table
// (little-endian, packed). The identity's sync ledger is written over it afterwards
// (ApplyLedgerToStats), as for any statistics record cwpeer sends.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cwpeer {

struct Identity;

inline constexpr size_t kStatsRecordSize = 568;

// The 568-byte record with extended counters and a precise delta; `now` is the identity's clock.
std::vector<uint8_t> StatisticsRecord(const Identity& who, uint64_t now);

}  // namespace cwpeer
