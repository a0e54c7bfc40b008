// -variance: one Systemtime request to the IPv4 broadcast address and to the CW2 multicast
// groups from every local address, every answer turned into an offset from this machine's clock.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "clock/critical_timing.h"
#include "commands/variance_command.h"
#include "commands/variance_report.h"
#include "common/local_only.h"
#include "common/installed_settings.h"
#include "common/print.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/local_addresses.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/targets.h"
#include "cw2/xcast.h"
#include "os/console.h"

namespace cw {
namespace {

inline constexpr uint32_t kVarianceMaximumReplies = 1000;
inline constexpr uint32_t kVarianceReceiveTimeoutCapMs = 1000;

// The IPv6 loopback address is no interface to the segment.
// Sends one Systemtime request with a fresh id and prints how many answered.
uint32_t SendOne(CXCast& cast) {
  CW2Packet packet =
      CW2Packet::BareHeader(NewRequestId(), static_cast<uint8_t>(CW2MessageType::Systemtime));
  FlushOutput();
  uint32_t status = cast.Exchange(packet.data(), packet.size());
  Print("%s", ReplyCountText(cast.replies.size()).c_str());
  FlushOutput();
  return status;
}

// Reverse look-ups are slow and the same node answers several sends: one look-up per address.
class NameCache {
 public:
  const std::string& NameOf(const os::SocketAddress& address) {
    auto key = address.bytes;
    auto it = names_.find(key);
    if (it == names_.end()) it = names_.emplace(key, AddressToName(address)).first;
    return it->second;
  }

 private:
  std::map<std::array<uint8_t, os::kSocketAddressSize>, std::string> names_;
};

}  // namespace

void HarvestReplies(VarianceKind kind, const std::vector<CW2ReplyRecord>& replies,
                    std::vector<VarianceEntry>& entries) {
  for (const CW2ReplyRecord& record : replies) {
    SystemTime remote;
    if (!DecodeSystemtimeReply(std::span<const uint8_t>(record.data.data(), record.byteCount), remote)) {
      continue;
    }
    uint64_t remoteTime = 0;
    // A time no calendar holds is no answer either.
    if (!SystemTimeToFileTime(remote, remoteTime)) continue;
    VarianceEntry e;
    e.address = record.sender;
    e.remote = remote;
    e.kind = kind;
    e.milliseconds = VarianceMilliseconds(remoteTime, record.sendTime, record.receiveTime);
    entries.push_back(e);
  }
}

uint32_t ShowVariance(const VarianceSettings& settings) {
  if (uint32_t refused = RefuseRemoteTarget(settings.targetName)) return refused;
  PrintColoured(os::kColourHeading, "%s", VarianceHeading());
  FlushOutput();

  const LocalAddressCache& local = LocalAddresses();
  const InstalledSettings& installed = Installed();
  std::vector<VarianceEntry> entries;
  entries.reserve(kVarianceMaximumReplies);
  uint32_t result = status::kWsaNetDown;

  CriticalTiming().Enter();
  CXCast cast;
  cast.port = kCw2Port;
  cast.maximumReplies = kVarianceMaximumReplies;
  cast.receiveTimeout = std::min(settings.timeoutMs, kVarianceReceiveTimeoutCapMs);
  if (local.ipv4Available && settings.ipv4) {
    cast.group = installed.ipv4BroadcastAddress;
    Print("Sending IPv4 bcast to %s...", cast.group.c_str());
    result = SendOne(cast);
    HarvestReplies(VarianceKind::Broadcast, cast.replies, entries);
    for (const os::SocketAddress& address : local.ipv4Addresses) {
      cast.replies.clear();
      cast.group = installed.ipv4MulticastCw2;
      cast.multicast = true;
      cast.bindAddress = AddressToText(address, true, false);
      Print("Sending IPv4 mcast to %s on %s...", cast.group.c_str(), cast.bindAddress.c_str());
      result = SendOne(cast);
      HarvestReplies(VarianceKind::Multicast4, cast.replies, entries);
    }
  }
  if (local.ipv6Available && settings.ipv6) {
    for (const os::SocketAddress& address : local.ipv6Addresses) {
      cast.replies.clear();
      cast.group = installed.ipv6MulticastCw2;
      cast.multicast = true;
      cast.bindAddress = AddressToText(address, true, false);
      Print("Sending IPv6 mcast to %s on %s...", cast.group.c_str(), cast.bindAddress.c_str());
      result = SendOne(cast);
      HarvestReplies(VarianceKind::Multicast6, cast.replies, entries);
    }
  }
  CriticalTiming().Leave();

  if (entries.empty()) return result;
  result = VarianceResult(result, true);

  const bool lookups = !settings.noLookups;
  NameCache names;
  std::vector<VarianceRow> rows;
  rows.reserve(entries.size());
  for (const VarianceEntry& e : entries) {
    VarianceRow row;
    row.remote = e.remote;
    row.milliseconds = e.milliseconds;
    row.kind = e.kind;
    row.addressText = AddressToText(e.address, true, true);
    row.name = lookups ? names.NameOf(e.address) : row.addressText;
    rows.push_back(std::move(row));
  }
  SortByVariance(rows);
  Print("%s", VarianceTableText(rows, lookups).c_str());
  return result;
}

}  // namespace cw
