/*
 * Runs one request. The constructor lays down the packet header, and callers append payload
 * through packet(). Execute then seals the length, opens and binds the socket, sets the time-outs,
 * connects for TCP and hands off to ExchangeUdp or ExchangeTcp. Those record the send time,
 * receive one reply into the caller's buffer and fill replyLength and receiveTime. SendCW2Request
 * wraps this whole sequence for one payload and copies the reply length and sender back.
 */
#include "cw2/transaction.h"

#include <algorithm>

#include "common/installed_settings.h"
#include "common/win_status.h"
#include "cw2/exchange_timing.h"
#include "cw2/reply_receive.h"
#include "cw2/request_id.h"
#include "cw2/targets.h"
#include "os/status.h"

namespace cw {

CW2Transaction::CW2Transaction(std::string targetName, bool tcp, uint8_t messageType, uint8_t* reply,
                               size_t capacity)
    : isTcp(tcp),
      target(std::move(targetName)),
      packet_(CW2Packet::ForTransaction(NewRequestId(), messageType)),
      reply_(reply),
      capacity_(reply ? capacity : 0) {}

uint32_t CW2Transaction::Execute(uint32_t timeoutMs) {
  packet_.SealLength();
  replyLength = 0;
  status = OpenClientSocket(socket, target, kCw2Port, isTcp, 0);
  if (status) return status;
  // Built after the open, so the resolved address is known; only the port is dropped from it.
  label = target + " (" + AddressToText(socket.remote, true, false) + (isTcp ? "/tcp)" : "/udp)");
  // A source address or port that cannot be had leaves the choice to the system.
  BindLocal(socket, ConfiguredSourceAddress(socket.isIPv6), Installed().sendPortCw2);
  socket.ApplySendTimeout(kDirectedSendTimeoutMs);
  // Example: a request given 500 ms waits 2000 ms.
  const uint32_t receiveTimeout = std::max(timeoutMs, kMinimumDirectedTimeoutMs);
  socket.ApplyReceiveTimeout(receiveTimeout);
  if (isTcp) {
    socket.ApplyNoDelay();
    // The connect has a limit of its own: one lost SYN is retransmitted after a second, which the
    // send time-out would cut short.
    status = socket.socket.Connect(socket.connectAddress, receiveTimeout);
    if (status) return status;
  } else {
    socket.socket.DisableConnectionResetReports();
  }
  status = isTcp ? ExchangeTcp() : ExchangeUdp();
  // An exchange that failed before stamping still leaves both times non-zero.
  if (!sendTime) sendTime = PreciseTime();
  if (!receiveTime) receiveTime = PreciseTime();
  os::SetLastStatus(status);
  return status;
}

uint32_t CW2Transaction::ExchangeUdp() {
  uint64_t before = PreciseTime();
  uint64_t c1 = CounterNow();
  size_t sent = 0;
  uint32_t st = socket.socket.SendTo(packet_.data(), packet_.size(), socket.remote, sent);
  uint64_t c2 = CounterNow();
  sendTime = SendTimeAfter(before, c1, c2);
  // An invalid-argument send over IPv6 is reported as the network being unreachable.
  if (st) return st == status::kWsaInvalid && socket.isIPv6 ? status::kWsaNetUnreachable : st;

  return ReceiveDatagram(socket, reply_, capacity_, replyLength, receiveTime);
}

uint32_t CW2Transaction::ExchangeTcp() {
  sendTime = PreciseTime();
  size_t done = 0;
  while (done < packet_.size()) {
    size_t sent = 0;
    uint32_t st = socket.socket.Send(packet_.data() + done, packet_.size() - done, sent);
    if (st) return st;
    // A send that takes no bytes ends the loop as a reset instead of spinning.
    if (sent == 0) return status::kWsaConnReset;
    done += sent;
  }
  // Over TCP the reply can only come from the connected peer.
  socket.receiveAddress = socket.remote;
  socket.receiveAddressLength = static_cast<uint32_t>(socket.remote.length());

  return ReceiveStream(socket, reply_, capacity_, replyLength, receiveTime);
}

uint32_t SendCW2Request(const std::string& target, uint8_t messageType, const void* payload,
                        size_t payloadLength, uint8_t* reply, size_t& replyLength, uint32_t timeoutMs,
                        os::SocketAddress* from, bool tcp) {
  if (from) *from = {};
  CW2Transaction t(target, false, messageType, reply, replyLength);
  if (payloadLength) {
    if (uint32_t st = t.packet().Append(payload, payloadLength)) {
      os::SetLastStatus(st);
      return st;
    }
  }
  // Set after the append and before Execute, which reads it.
  t.isTcp = tcp;
  uint32_t st = t.Execute(timeoutMs);
  if (st == 0) {
    if (from) *from = t.socket.receiveAddress;
    // Only on success; on failure the caller's capacity stays in replyLength.
    replyLength = t.replyLength;
  }
  return st;
}

}  // namespace cw
