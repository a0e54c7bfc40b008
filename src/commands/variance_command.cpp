// -variance: one Systemtime request to the IPv4 broadcast address and to the CW2 multicast
// groups from every local address, every answer turned into an offset from this machine's clock.
#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "clock/critical_timing.h"
#include "commands/variance_command.h"
#include "commands/variance_report.h"
#include "common/local_only.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/segment_survey.h"
#include "cw2/targets.h"
#include "cw2/xcast.h"
#include "os/console.h"

namespace cw {
namespace {

inline constexpr uint32_t kVarianceMaximumReplies = 1000;
inline constexpr uint32_t kVarianceReceiveTimeoutCapMs = 1000;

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

void HarvestReplies(VarianceKind kind, std::span<const CW2ReplyRecord> replies,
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

  std::vector<VarianceEntry> entries;
  entries.reserve(kVarianceMaximumReplies);
  const SurveyOptions options{.ipv4 = settings.ipv4,
                              .ipv6 = settings.ipv6,
                              .receiveTimeoutMs = std::min(settings.timeoutMs, kVarianceReceiveTimeoutCapMs),
                              .maximumReplies = kVarianceMaximumReplies};
  // Each send carries a fresh request id; the critical-timing section is held from the first
  // send until the last harvest.
  const auto packet = [] {
    const CW2Packet header =
        CW2Packet::BareHeader(NewRequestId(), static_cast<uint8_t>(CW2MessageType::Systemtime));
    return std::vector<uint8_t>(header.data(), header.data() + header.size());
  };
  CriticalTiming().Enter();
  uint32_t result = SurveySegment(
      options, packet,
      [&](SurveySend send, std::span<const CW2ReplyRecord> replies) { HarvestReplies(send, replies, entries); },
      status::kWsaNetDown, Output());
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
  EmitVarianceTable(Output(), rows, lookups);
  return result;
}

}  // namespace cw
