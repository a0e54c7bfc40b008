// Deadlines over the per-call socket time-outs: one budget for a whole exchange, so a peer that
// trickles bytes cannot keep a caller waiting longer than it allowed.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "os/tls.h"

namespace os {

namespace {
constexpr uint32_t kTimedOut = 10060;

// Whole milliseconds left, rounded up so that a last fraction still gets its wait; 0 when none.
uint64_t MillisecondsLeft(SteadyTime deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}
}  // namespace

uint32_t ArmReceiveDeadline(Socket& socket, SteadyTime deadline) {
  uint64_t left = MillisecondsLeft(deadline);
  if (left == 0) return kTimedOut;
  return socket.SetReceiveTimeout(static_cast<uint32_t>(std::min<uint64_t>(left, 0x7FFFFFFF)));
}

uint32_t ArmSendDeadline(Socket& socket, SteadyTime deadline, uint32_t capMs) {
  uint64_t left = MillisecondsLeft(deadline);
  if (left == 0) return kTimedOut;
  return socket.SetSendTimeout(static_cast<uint32_t>(std::min<uint64_t>(left, capMs)));
}

}  // namespace os
