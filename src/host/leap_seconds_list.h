#pragma once
// The published leap-seconds list ("leap-seconds.list"): its dates, the leap second in force and
// the next one announced, and the checks that decide whether a copy may be used or installed.
#include <cstdint>
#include <string>
#include <string_view>

namespace cw {

// Times are seconds since 1970 (UTC). NTP seconds in the list are read in 64 bits, so lists
// that reach past 2036 are fine.
struct LeapSecondsInfo {
  int64_t lastUpdate = 0;        // "#$"
  int64_t expiry = 0;            // "#@"
  int64_t currentLeapTime = 0;   // the latest entry that is not in the future
  uint32_t currentOffset = 0;    // TAI-UTC seconds from then on
  int64_t nextLeapTime = 0;      // the earliest entry in the future; 0 when none
  uint32_t nextOffset = 0;
};

enum class LeapListVerdict {
  Valid,
  Malformed,     // 2013, "file is unexpected format"
  HashMismatch,  // 2013, "file hash does not match"
  Expired,       // 1931, "file on server has expired"
};

// Reads one copy of the list as of `nowUnix`. The "#h" line (SHA-1 over the digits of "#$",
// "#@" and the first two fields of every entry) must be present and match; it catches a cut or
// damaged copy, not a forged one. Malformed: no "#$" or "#@" (or either twice), expiry before the
// last update, an entry without an offset, entries out of order, offsets that do not step by one,
// a number that does not fit, no entry that is already in force.
LeapListVerdict ParseLeapSecondsList(std::string_view text, int64_t nowUnix, LeapSecondsInfo& out);

// 0, 2013 or 1931, and the message line each verdict prints ("" for Valid).
uint32_t LeapListStatus(LeapListVerdict verdict);
std::string LeapListMessage(LeapListVerdict verdict);

// The four lines that show a copy: last update, expiry, the leap second in force (shown as the
// 60th second of the minute before it) and the next one or "Not scheduled yet".
std::string LeapListSummary(const LeapSecondsInfo& info);

}  // namespace cw
