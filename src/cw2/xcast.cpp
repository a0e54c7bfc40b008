/*
 * Sends one packet to a broadcast address or multicast group and gathers every reply. Open
 * rebuilds the socket from the public fields on each call. Exchange calls Open, sends once inside
 * a critical-timing section, then loops on ReceiveFrom while ReplyCollector decides how long to
 * wait and which datagrams to keep. Each kept reply is stamped with the send time and its own
 * receive time and appended to replies; skipped over-long datagrams add to overLong.
 */
#include "cw2/xcast.h"

#include <algorithm>
#include <chrono>

#include "clock/critical_timing.h"
#include "common/installed_settings.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "cw2/exchange_timing.h"
#include "cw2/reply_collector.h"
#include "cw2/targets.h"
#include "os/status.h"

namespace cw {
namespace {

// Leaves the critical-timing section on every path.
uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Enters critical timing on construction and leaves it on destruction, so every return from
// Exchange leaves it.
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
    // Example: a configured TTL of 0 is sent as 1, and 300 as 255.
    socket.socket.SetMulticastHops(std::clamp<uint32_t>(hops, 1, 255));
    // Sending once per bound local address reaches every interface: the group stays the same,
    // only the source (and so the interface) changes.
    if (st == 0 && !bindAddress.empty()) socket.socket.SelectMulticastInterface(socket.local);
  } else {
    socket.ApplyBroadcast();
  }
  if (Installed().softwareTimestampsEnabled) socket.socket.EnableSocketTimestamps(true);
  os::SetLastStatus(st);
  return st;
}

uint32_t CXCast::Exchange(const uint8_t* packet, size_t length) {
  if (uint32_t st = Open()) return st;
  // Held from the send until the function returns.
  CriticalSection timing;

  size_t sent = 0;
  uint32_t st = socket.socket.SendTo(packet, length, destination_, sent);
  const uint64_t sendTime = PreciseTime();
  if (st) return st;

  const bool stamped = Installed().softwareTimestampsEnabled;
  ReplyCollector collector(receiveTimeout, SteadyMs(), kReplyDataSize);
  uint32_t applied = socket.receiveTimeout;
  st = status::kWsaTimedOut;
  while (!ProcessStopEvent().IsSet()) {
    const uint32_t wait = collector.WaitMs(SteadyMs());
    if (wait == 0) break;
    // The socket's time-out changes only when the wait differs and the change succeeded; applied
    // tracks what is set.
    if (wait != applied && socket.socket.SetReceiveTimeout(wait) == 0) applied = wait;
    CW2ReplyRecord record;
    os::ReceiveTimestamp stamp;
    size_t got = 0;
    // The whole record as the buffer: a datagram that fills it is one byte too long.
    const uint32_t rst = socket.socket.ReceiveFrom(record.data.data(), record.data.size(), got, record.sender,
                                                   record.senderLength, stamped ? &stamp : nullptr);
    const uint64_t counterAfter = CounterNow();
    const uint64_t preciseAfter = PreciseTime();
    if (rst == status::kWsaTimedOut) continue;  // the wait ran out: WaitMs says whether to go on
    // Any error other than a time-out or message-too-long ends the collection with that status.
    if (rst && rst != status::kWsaMessageSize) {
      st = rst;
      break;
    }
    const auto verdict = collector.Offer(record.sender, record.senderLength, got,
                                         rst == status::kWsaMessageSize, SteadyMs());
    if (verdict != ReplyCollector::Verdict::Kept) continue;
    record.byteCount = static_cast<uint32_t>(got);
    // data holds kReplyDataSize + 1 bytes, leaving room for the NUL after a reply of up to
    // kReplyDataSize bytes.
    record.data[got] = 0;
    record.sendTime = sendTime;
    record.receiveTime = ReceiveTimeOf(stamp, preciseAfter, counterAfter);
    replies.push_back(record);
    // maximumReplies 0 means no maximum, but kXCastOwnLimit still ends the collection.
    if ((maximumReplies && collector.kept() >= maximumReplies) || replies.size() >= kXCastOwnLimit) break;
  }
  // Silence after at least one kept reply is success.
  if (st == status::kWsaTimedOut && collector.kept()) st = 0;
  overLong += collector.overLong();
  os::SetLastStatus(st);
  return st;
}

}  // namespace cw
