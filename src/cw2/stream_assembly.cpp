/*
 * Reads a TCP reply chunk by chunk from a StreamSource until the peer closes, either into a fixed
 * buffer or through a sink that takes each chunk. A full buffer is probed with one more byte to
 * tell a complete reply from an oversized one.
 */
#include "cw2/stream_assembly.h"

#include <algorithm>

#include "common/win_status.h"

namespace cw {

uint32_t AssembleStream(StreamSource& source, const StreamLimits& limits, uint8_t* buffer, size_t& received) {
  received = 0;
  // Both limits are raised to at least 1 ms, so a zero setting still allows one short wait.
  const uint64_t deadline = source.NowMs() + std::max<uint32_t>(limits.deadlineMs, 1);
  const uint32_t perChunk = std::max<uint32_t>(limits.receiveTimeoutMs, 1);
  while (!source.Stopped()) {
    const uint64_t now = source.NowMs();
    if (now >= deadline) return status::kWsaTimedOut;
    const auto wait = static_cast<uint32_t>(std::min<uint64_t>(perChunk, deadline - now));

    if (!limits.sink && received >= limits.capacity) {
      // The buffer is full: one more byte tells a whole reply from an oversized one.
      uint8_t probe = 0;
      size_t got = 0;
      const uint32_t st = source.Receive(&probe, 1, got, wait);
      return st == 0 && got != 0 ? status::kWsaMessageSize : 0;
    }
    uint8_t* into = limits.sink ? buffer : buffer + received;
    // With a sink the whole buffer is reused for every chunk.
    const size_t room = limits.sink ? limits.capacity : limits.capacity - received;
    if (room == 0) return status::kInsufficientBuffer;
    size_t got = 0;
    if (uint32_t st = source.Receive(into, room, got, wait)) return st;
    if (got == 0) break;  // the peer closed: the reply is complete
    got = std::min(got, room);
    if (limits.sink) {
      if (uint32_t wst = limits.sink->Write(into, got)) return wst;
    }
    received += got;
  }
  // A close with no bytes at all is a failure, never an empty reply.
  if (received == 0) {
    const uint32_t pending = source.PendingError();
    return pending ? pending : status::kWsaConnReset;
  }
  return 0;
}

}  // namespace cw
