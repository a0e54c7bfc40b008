/*
 * Keeps the timing and duplicate state of one broadcast collection. The constructor sets a quiet
 * window one time-out long and a deadline ten time-outs out; e.g. a 500 ms time-out starting at
 * 1000 gives 1500 and 6000. WaitMs reports time left to the nearer of the two. Offer moves the
 * quiet window only for a kept reply.
 */
#include "cw2/reply_collector.h"

#include <algorithm>

namespace cw {

ReplyCollector::ReplyCollector(uint32_t receiveTimeoutMs, uint64_t startMs, size_t dataCapacity)
    : timeoutMs_(std::max<uint32_t>(receiveTimeoutMs, 1)),
      quietUntil_(startMs + timeoutMs_),
      deadline_(startMs + uint64_t{timeoutMs_} * kCollectionDeadlineFactor),
      capacity_(dataCapacity) {}

uint32_t ReplyCollector::WaitMs(uint64_t nowMs) const {
  const uint64_t end = std::min(quietUntil_, deadline_);
  return nowMs >= end ? 0 : static_cast<uint32_t>(end - nowMs);
}

ReplyCollector::Verdict ReplyCollector::Offer(const os::SocketAddress& sender, uint32_t senderLength,
                                              size_t byteCount, bool truncated, uint64_t nowMs) {
  if (truncated || byteCount > capacity_) {
    ++overLong_;
    return Verdict::OverLong;
  }
  // Only the last kept sender is compared, so replies from A, B, A are all kept.
  if (sender.bytes == previous_.bytes) return Verdict::Repeat;
  previous_ = {};
  const size_t keep = senderLength ? std::min<size_t>(senderLength, os::kSocketAddressSize) : sender.length();
  std::copy_n(sender.bytes.begin(), keep, previous_.bytes.begin());
  ++kept_;
  quietUntil_ = nowMs + timeoutMs_;
  return Verdict::Kept;
}

}  // namespace cw
