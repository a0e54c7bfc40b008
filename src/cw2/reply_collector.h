#pragma once
// The rules of a broadcast collection, apart from the socket, so that tests and fuzzers can drive
// them: which datagrams become records, and how long the collection goes on.
//
// - A sender heard twice in a row (two interfaces, one address) is listed once.
// - A datagram longer than a record's data is skipped and counted; the collection goes on.
// - Only a kept reply restarts the wait for the next one: a node repeating its answer cannot keep
//   a collection alive, and neither can junk.
// - The collection as a whole ends at a deadline, however the replies keep coming.
#include <cstddef>
#include <cstdint>

#include "os/socket_address.h"

namespace cw {

// A collection's deadline in receive time-outs.
inline constexpr uint32_t kCollectionDeadlineFactor = 10;

class ReplyCollector {
 public:
  enum class Verdict { Kept, Repeat, OverLong };

  // `receiveTimeoutMs` is the wait for each further reply (0 counts as 1); `startMs` is when the
  // request left, on a steady millisecond clock.
  ReplyCollector(uint32_t receiveTimeoutMs, uint64_t startMs, size_t dataCapacity);

  // How long to wait for the next datagram at `nowMs`; 0 when the collection is over.
  uint32_t WaitMs(uint64_t nowMs) const;

  // Judges one datagram: `byteCount` bytes (`truncated` when the system cut it) from `sender`,
  // whose length the receive reported as `senderLength` (0: take it from the family).
  Verdict Offer(const os::SocketAddress& sender, uint32_t senderLength, size_t byteCount, bool truncated,
                uint64_t nowMs);

  uint32_t kept() const { return kept_; }
  uint32_t overLong() const { return overLong_; }

 private:
  uint32_t timeoutMs_;
  uint64_t quietUntil_;
  uint64_t deadline_;
  size_t capacity_;
  os::SocketAddress previous_;  // all zero: nobody yet
  uint32_t kept_ = 0;
  uint32_t overLong_ = 0;
};

}  // namespace cw
