#pragma once
// -drift: this machine's system time against a remote machine's, once a second.
#include <cstdint>
#include <span>

namespace cw {

struct ClockTestSettings;
struct SystemTime;

// The remote time out of a Systemtime reply: 0, or why the reply is not one — a 4-byte refusal's
// status, 59 for a shorter reply, 1756 for any other size, a zero refusal word or fields no
// calendar holds.
uint32_t ReadDriftReply(std::span<const uint8_t> reply, SystemTime& remote, uint64_t& remoteTime);

uint32_t RunDrift(const ClockTestSettings& settings);

}  // namespace cw
