/*
 * Runs one directed CW2 exchange. Open resolves and prepares the socket, Send records the time of
 * the first transmission, and Receive passes to the stream or datagram receiver, which fills
 * receiveTime. QueryAuditRecord runs this sequence for a single Audit Data request. It then tells
 * a reply apart by its length: 4 bytes is a status, a full record is checked by version and
 * request id, and anything else counts as malformed.
 */
#include "cw2/command.h"

#include <cstring>

#include "common/byte_io.h"
#include "common/win_status.h"
#include "cw2/exchange_timing.h"
#include "cw2/reply_receive.h"
#include "cw2/machine_serial.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/transaction.h"
#include "os/status.h"

namespace cw {

uint32_t CW2Command::Open(const std::string& target) {
  if (target.empty()) {
    os::SetLastStatus(status::kInvalidParameter);
    return status::kInvalidParameter;
  }
  // IPv4 is tried first and IPv6 only if that fails. On double failure the IPv6 attempt's status
  // is returned.
  uint32_t st = OpenClientSocket(socket, target, kCw2Port, isTcp, os::kFamilyIPv4);
  if (st) st = OpenClientSocket(socket, target, kCw2Port, isTcp, os::kFamilyIPv6);
  if (st) return st;
  // The bind's status is ignored. A failed bind leaves the source for the system to choose.
  BindLocal(socket, ConfiguredSourceAddress(socket.isIPv6), 0);
  if (isTcp) {
    if (uint32_t cst = socket.socket.Connect(socket.connectAddress, kMinimumDirectedTimeoutMs)) return cst;
  } else {
    socket.socket.DisableConnectionResetReports();
  }
  return 0;
}

uint32_t CW2Command::Send(const void* data, size_t& length, uint32_t sendTimeoutMs) {
  // The result of ApplySendTimeout is ignored.
  if (sendTimeoutMs) socket.ApplySendTimeout(sendTimeoutMs);
  // Both counter readings bracket the send, and SendTimeAfter derives the send time from them and
  // the precise time.
  uint64_t before = PreciseTime();
  uint64_t c1 = CounterNow();
  size_t sent = 0;
  uint32_t st = isTcp ? socket.socket.Send(data, length, sent)
                      : socket.socket.SendTo(data, length, socket.remote, sent);
  uint64_t c2 = CounterNow();
  if (st) return st;
  // sendTime is nonzero after the first successful send, so later sends keep it. A failed send
  // leaves it unset.
  if (!sendTime) sendTime = SendTimeAfter(before, c1, c2);
  length = sent;
  return 0;
}

uint32_t CW2Command::Receive(void* buffer, size_t capacity, size_t& received, uint32_t timeoutMs) {
  // Applied on every call, unlike Send, where a time-out of 0 keeps the current one.
  socket.ApplyReceiveTimeout(timeoutMs);
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (isTcp) return ReceiveStream(socket, bytes, capacity, received, receiveTime);
  return ReceiveDatagram(socket, bytes, capacity, received, receiveTime);
}

uint32_t QueryAuditRecord(const std::string& target, uint8_t (&record)[kAuditRecordSize],
                          os::SocketAddress* address, const AuditQueryTimeouts& timeouts) {
  CW2Command command;
  if (uint32_t st = command.Open(target)) return st;
  // The address is reported as soon as Open succeeds, even when the exchange later fails.
  if (address) *address = command.socket.remote;

  const uint32_t requestId = NewRequestId();
  CW2Packet packet = CW2Packet::ForTransaction(requestId, 200);  // Audit Data
  packet.AppendU32(MachineSerial());
  // The payload is the local serial followed by the word 0x501.
  packet.AppendU32(0x00000501);
  packet.SealLength();

  size_t length = packet.size();
  if (uint32_t st = command.Send(packet.data(), length, timeouts.sendMs)) return st;
  uint8_t reply[kAuditRecordSize];
  size_t got = 0;
  uint32_t st = command.Receive(reply, sizeof reply, got, timeouts.receiveMs);
  // A reply longer than the record is a reply of the wrong form, not a transport failure.
  if (st == status::kWsaMessageSize) st = status::kInvalidDataType;
  if (st) return st;

  ByteReader r(reply, got);
  uint32_t result;
  // A 4-byte reply carries the target's status instead of a record.
  if (got == 4) {
    // A status of 0 would claim success without a record.
    result = r.u32(0) ? r.u32(0) : status::kInvalidDataType;
  } else if (got == kAuditRecordSize && r.u8(13) == kAuditRecordVersion) {
    // The record is copied only when the ids match, so the caller's record stays untouched on
    // every failure.
    result = r.u32(kAuditRequestIdOffset) == requestId ? 0 : status::kRequestIdMismatch;
    if (result == 0) std::memcpy(record, reply, kAuditRecordSize);
  } else {
    result = status::kInvalidDataType;
  }
  // The last status is set on each path that reaches here. The early returns above leave it as the
  // failing call set it.
  os::SetLastStatus(result);
  return result;
}

}  // namespace cw
