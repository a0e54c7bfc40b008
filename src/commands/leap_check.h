#pragma once
// -leapCheck: a time server's leap-second flag, from its Filetime reply, in colour.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/coloured_text.h"

namespace cw {

// Services from this version on report the leap indicator at offset 89 of the Filetime reply.
inline constexpr uint64_t kLeapReportingVersion = 5220110501ull;
inline constexpr size_t kLeapReplyCapacity = 176;
inline constexpr size_t kLeapReplyMinimum = 90;  // through the indicator byte

// The reply's meaning: a 4-byte refusal is its status with no text; otherwise status 0 and the
// indicator's line, or the "does not support" line for an older or shorter reply.
struct LeapVerdict {
  uint32_t status = 0;
  ColouredText text;
};
LeapVerdict JudgeLeapReply(std::span<const uint8_t> reply, const std::string& target);

struct LeapCheckSettings {
  std::string targetName;  // empty: this machine's service
  bool tcp = false;
  uint32_t timeoutMs = 2000;
};
uint32_t LeapCheck(const LeapCheckSettings& settings);

}  // namespace cw
