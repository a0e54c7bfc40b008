/*
 * Receives the reply of a directed exchange on a CClientSocket. ReceiveDatagram takes one datagram
 * with its sender and arrival time, passing a time-stamp slot only when software time-stamps are
 * installed. ReceiveStream wraps the socket in a StreamSource and leaves the chunking, time-outs
 * and deadline to AssembleStream. Both report the arrival time through `receiveTime`.
 */
#include "cw2/reply_receive.h"

#include <chrono>

#include "common/installed_settings.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "cw2/exchange_timing.h"
#include "cw2/stream_assembly.h"

namespace cw {

namespace {

// A connected socket as the source of a TCP reply's chunks.
class SocketStream : public StreamSource {
 public:
  SocketStream(CClientSocket& s, uint64_t& receiveTime) : s_(s), receiveTime_(receiveTime) {}

  uint32_t Receive(uint8_t* into, size_t room, size_t& received, uint32_t waitMs) override {
    // The time-out is set only when it changes; after a failed set, applied_ keeps its old value,
    // so the next call tries again.
    if (waitMs != applied_ && s_.socket.SetReceiveTimeout(waitMs) == 0) applied_ = waitMs;
    const uint32_t st = s_.socket.Receive(into, room, received);
    // Only the first chunk with data stamps the time; after that receiveTime_ is non-zero and
    // later chunks leave it, as does a non-zero value passed in.
    if (st == 0 && received != 0 && !receiveTime_) receiveTime_ = PreciseTime();
    return st;
  }
  uint32_t PendingError() override { return s_.socket.PendingError(); }
  bool Stopped() override { return ProcessStopEvent().IsSet(); }
  uint64_t NowMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

 private:
  CClientSocket& s_;
  uint64_t& receiveTime_;
  uint32_t applied_ = 0;
};

}  // namespace

uint32_t ReceiveDatagram(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                         uint64_t& receiveTime) {
  received = 0;
  const bool stamped = Installed().softwareTimestampsEnabled;
  os::ReceiveTimestamp stamp;
  os::SocketAddress from;
  uint32_t fromLength = 0;
  size_t got = 0;
  const uint32_t st = s.socket.ReceiveFrom(buffer, capacity, got, from, fromLength, stamped ? &stamp : nullptr);
  const uint64_t counterAfter = CounterNow();
  const uint64_t preciseAfter = PreciseTime();
  // A datagram that did not fit (10040) still stores the sender, the bytes that fit and the time,
  // and its status goes back to the caller.
  if (st && st != status::kWsaMessageSize) return st;
  s.receiveAddress = from;
  s.receiveAddressLength = fromLength;
  received = got;
  receiveTime = ReceiveTimeOf(stamp, preciseAfter, counterAfter);
  return st;
}

uint32_t ReceiveStream(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                       uint64_t& receiveTime) {
  SocketStream source(s, receiveTime);
  StreamLimits limits;
  limits.capacity = capacity;
  limits.sink = s.sink;
  limits.receiveTimeoutMs = s.receiveTimeout;
  // A stream deadline of 0 means none was set, so the deadline becomes the receive time-out times
  // kRecordDeadlineFactor.
  limits.deadlineMs = s.streamDeadlineMs ? s.streamDeadlineMs : s.receiveTimeout * kRecordDeadlineFactor;
  return AssembleStream(source, limits, buffer, received);
}

}  // namespace cw
