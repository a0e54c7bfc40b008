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
// An older service's record without the extended counters (Identity::statsForm Basic): it ends
// before the record-size field.
inline constexpr size_t kStatsRecordSizeBasic = 355;

// The 568-byte record with extended counters and a precise delta, or the basic record when the
// identity asks for it; `now` is the identity's clock.
std::vector<uint8_t> StatisticsRecord(const Identity& who, uint64_t now);

}  // namespace cwpeer
