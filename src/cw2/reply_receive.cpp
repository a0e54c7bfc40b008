#include "cw2/reply_receive.h"

#include <chrono>

#include "common/installed_settings.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "cw2/exchange_timing.h"

namespace cw {

uint32_t ReceiveDatagramFromRemote(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                                   uint32_t timeoutMs, uint64_t& receiveTime) {
  using Clock = std::chrono::steady_clock;
  received = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const bool stamped = Installed().softwareTimestampsEnabled;
  for (;;) {
    os::ReceiveTimestamp stamp;
    os::SocketAddress from;
    uint32_t fromLength = 0;
    size_t got = 0;
    uint32_t st = s.socket.ReceiveFrom(buffer, capacity, got, from, fromLength, stamped ? &stamp : nullptr);
    uint64_t counterAfter = CounterNow();
    uint64_t preciseAfter = PreciseTime();
    if (st && st != status::kWsaMessageSize) return st;
    if (!from.SameEndpoint(s.remote)) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return status::kWsaTimedOut;
      s.socket.SetReceiveTimeout(static_cast<uint32_t>(left));
      continue;
    }
    s.receiveAddress = from;
    s.receiveAddressLength = fromLength;
    received = got;
    receiveTime = ReceiveTimeOf(stamp, preciseAfter, counterAfter);
    return st;
  }
}

uint32_t ReceiveStream(CClientSocket& s, uint8_t* buffer, size_t capacity, size_t& received,
                       uint64_t& receiveTime) {
  ReplySink* sink = s.sink;
  received = 0;
  while (!ProcessStopEvent().IsSet()) {
    if (!sink && received >= capacity) break;
    uint8_t* into = sink ? buffer : buffer + received;
    size_t room = sink ? capacity : capacity - received;
    if (room == 0) return status::kInsufficientBuffer;
    size_t got = 0;
    if (uint32_t st = s.socket.Receive(into, room, got)) return st;
    if (got == 0) break;  // the peer closed: the reply is complete
    if (!receiveTime) receiveTime = PreciseTime();
    if (sink) {
      if (uint32_t wst = sink->Write(into, got)) return wst;
    }
    received += got;
  }
  if (received == 0) {
    uint32_t pending = s.socket.PendingError();
    return pending ? pending : status::kWsaConnReset;
  }
  return 0;
}

}  // namespace cw
