#include "cw2/xcast.h"

#include <algorithm>

#include "clock/critical_timing.h"
#include "common/installed_settings.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "cw2/exchange_timing.h"
#include "cw2/targets.h"
#include "os/status.h"

namespace cw {
namespace {

// Leaves the critical-timing section on every path.
class CriticalSection {
 public:
  CriticalSection() { CriticalTiming().Enter(); }
  ~CriticalSection() { CriticalTiming().Leave(); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
};

}  // namespace

uint32_t CXCast::Open() {
  socket.Close();
  socket.broadcastEnabled = false;
  socket.isTcp = false;
  destination_ = ResolveAddress(group);
  if (destination_.empty()) {
    // A group that is neither an address nor a resolvable name: nothing is sent.
    uint32_t st = os::LastStatus() ? os::LastStatus() : status::kWsaHostNotFound;
    os::SetLastStatus(st);
    return st;
  }
  socket.isIPv6 = destination_.isIPv6();
  if (socket.isIPv6) destination_.setFamily(os::kFamilyIPv6);
  destination_.setPort(port);
  socket.remote = destination_;
  socket.hostName = group;
  if (uint32_t st = os::Socket::Create(destination_.family(), false, socket.socket)) return st;

  socket.ApplySendTimeout(500);
  socket.ApplyReceiveTimeout(receiveTimeout);
  socket.socket.DisableConnectionResetReports();
  uint32_t st = BindLocal(socket, bindAddress, localPort);
  if (multicast) {
    uint32_t hops = socket.isIPv6 ? Installed().ipv6MulticastHops : Installed().ipv4MulticastTtl;
    socket.socket.SetMulticastHops(std::clamp<uint32_t>(hops, 1, 255));
    // Sending once per bound local address reaches every interface: the group stays the same,
    // only the source (and so the interface) changes.
    if (st == 0 && !bindAddress.empty()) socket.socket.SelectMulticastInterface(socket.local);
  } else {
    socket.ApplyBroadcast();
  }
  if (Installed().softwareTimestampsEnabled) socket.socket.EnableReceiveTimestamps();
  os::SetLastStatus(st);
  return st;
}

uint32_t CXCast::Exchange(const uint8_t* packet, size_t length) {
  if (uint32_t st = Open()) return st;
  CriticalSection timing;

  os::SocketAddress previous;  // all zero: nobody yet
  size_t sent = 0;
  uint32_t st = socket.socket.SendTo(packet, length, destination_, sent);
  const uint64_t sendTime = PreciseTime();
  if (st) return st;

  const bool stamped = Installed().softwareTimestampsEnabled;
  uint32_t collected = 0;
  while (!ProcessStopEvent().IsSet()) {
    CW2ReplyRecord record;
    os::ReceiveTimestamp stamp;
    size_t got = 0;
    // One byte less than the record holds, so the data always ends with its NUL.
    st = socket.socket.ReceiveFrom(record.data.data(), kReplyDataSize - 1, got, record.sender,
                                   record.senderLength, stamped ? &stamp : nullptr);
    uint64_t counterAfter = CounterNow();
    uint64_t preciseAfter = PreciseTime();
    if (st) {
      if (st == status::kWsaTimedOut) st = collected ? 0 : status::kWsaTimedOut;
      break;
    }
    // A service heard twice in a row (two interfaces, one address) is listed once.
    if (record.sender.bytes == previous.bytes) continue;
    previous = {};
    size_t keep = record.senderLength ? std::min<size_t>(record.senderLength, os::kSocketAddressSize)
                                      : record.sender.length();
    std::copy_n(record.sender.bytes.begin(), keep, previous.bytes.begin());

    record.byteCount = static_cast<uint32_t>(got);
    record.data[got] = 0;
    record.sendTime = sendTime;
    record.receiveTime = ReceiveTimeOf(stamp, preciseAfter, counterAfter);
    replies.push_back(record);
    ++collected;
    if ((maximumReplies && collected >= maximumReplies) || replies.size() >= kXCastOwnLimit) break;
  }
  os::SetLastStatus(st);
  return st;
}

}  // namespace cw
