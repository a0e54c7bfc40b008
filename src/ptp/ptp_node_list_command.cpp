/*
 * Sends one management GET to the suite's PTP multicast groups, then prints each unicast answer
 * until the answers stop. ListPtpNodes resolves an optional target and opens one socket through
 * OpenListSocket. It then picks a source port identity from the registry caches or from random
 * octets, and runs SendRequests and then Collect on the shared ListSocket. Collect classifies each
 * datagram against the same source identity the requests carried, so only answers addressed to
 * this run reach the Tally. The exit status comes from the tally and from whether the target
 * answered.
 */
#include "ptp/ptp_node_list_command.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "common/print.h"
#include "common/process_state.h"
#include "common/win_status.h"
#include "cw2/targets.h"
#include "os/console.h"
#include "os/random_id.h"
#include "os/registry.h"
#include "os/resolver.h"
#include "os/socket.h"
#include "ptp/ptp_listener.h"
#include "ptp/ptp_node_request.h"
#include "ptp/ptp_node_response.h"

namespace cw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNetworkUnreachable = 1232;  // the named target did not answer
// This value is also set as the socket's receive timeout, and each counted answer restarts the
// idle window from now.
constexpr uint32_t kIdleMs = 500;               // counted from the last answer
constexpr auto kCollectLimit = std::chrono::seconds(10);  // whatever keeps arriving
constexpr uint32_t kWaitSliceMs = 100;          // how often Ctrl-C is looked at
constexpr uint32_t kMulticastHops = 64;
constexpr char kIpv6Group[] = "FF05::181";
constexpr char kIpv4MappedGroup[] = "::ffff:224.0.1.129";
constexpr char kIpv4Group[] = "224.0.1.129";

// Where the time services of this machine cache their PTP port identity, server first.
constexpr std::array<const char*, 2> kIdentityCacheKeys = {
    "Software\\Ashgrove\\Chronwell Server\\Time Sources\\PTPv2 (IEEE 1588)",
    "Software\\Ashgrove\\Chronwell Client\\Time Sources\\PTPv2 (IEEE 1588)"};

// A missing key yields a cache with found and hasPort both false, which ChoosePtpSourceIdentity
// passes over. The port is read even when the identity value is absent, so the two flags are
// independent.
PtpCachedIdentity ReadCachedIdentity(const char* path) {
  PtpCachedIdentity cache;
  os::RegKey key;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, path, false, key) != 0) return cache;
  os::RegValue value;
  if (key.Read("ClockIdentity Cache", value) == 0) {
    cache.found = true;
    cache.binary = value.type == os::RegType::Binary;
    cache.clockIdentity = value.data;
  }
  cache.hasPort = key.ReadDword("PortNumber Cache", cache.portNumber) == 0;
  return cache;
}

// Random octets for the sequenceId and a made-up clock identity.
os::Uuid RandomOctets() {
  os::Uuid random{};
  if (!os::CreateRandomUuid(random)) {
    // When the system generator fails, each weak 32-bit value fills four octets, lowest byte
    // first: 0x11223344 gives 44 33 22 11.
    for (size_t i = 0; i < random.size(); i += 4) {
      const uint32_t v = os::WeakRandom32();
      for (size_t j = 0; j < 4; ++j) random[i + j] = static_cast<uint8_t>(v >> (8 * j));
    }
  }
  return random;
}

// The parse status is not checked. Every group address gets kPtpGeneralPort as its port.
os::SocketAddress Group(const char* text, uint16_t family) {
  os::SocketAddress address;
  os::ParseNumericAddress(text, family, address);
  address.setPort(kPtpGeneralPort);
  return address;
}

// The one socket of the run: dual-stack IPv6, or IPv4 alone where IPv6 is missing.
struct ListSocket {
  os::Socket socket;
  bool dualStack = false;
  uint16_t localPort = 0;
};

// IPv6 is tried first. IPv4 alone is used only when IPv6 creation fails and IPv4 is wanted;
// otherwise that failure status is returned. Any later step's failure returns at once, and
// ListPtpNodes still closes the socket.
uint32_t OpenListSocket(bool ipv4Wanted, ListSocket& out) {
  uint32_t status = os::Socket::Create(os::kFamilyIPv6, false, out.socket);
  out.dualStack = status == 0;
  if (status != 0) {
    if (!ipv4Wanted) return status;
    if ((status = os::Socket::Create(os::kFamilyIPv4, false, out.socket)) != 0) return status;
  }
  os::SocketAddress any;
  any.setFamily(out.dualStack ? os::kFamilyIPv6 : os::kFamilyIPv4);
  // Clearing IPv6-only lets the one socket reach the IPv4-mapped group and receive IPv4 replies as
  // well.
  if (out.dualStack && (status = out.socket.SetIPv6Only(false)) != 0) return status;
  if ((status = out.socket.Bind(any)) != 0) return status;
  os::SocketAddress local;
  // The port chosen at bind is read back because nodes answer by unicast to it, and it is handed
  // to ReceivePtpDatagram on each receive.
  if ((status = out.socket.LocalAddress(local)) != 0) return status;
  out.localPort = local.port();
  if ((status = out.socket.EnablePacketInfo()) != 0) return status;
  if ((status = out.socket.SetReceiveTimeout(kIdleMs)) != 0) return status;
  if ((status = out.socket.DisableConnectionResetReports()) != 0) return status;
  if ((status = out.socket.SetMulticastHops(kMulticastHops)) != 0) return status;
  // Loopback stays on so that a node on this same machine also gets the request.
  return out.socket.SetMulticastLoop(true);
}

void SendRequests(ListSocket& list, const PtpNodeListSettings& settings, const PtpPortIdentity& source,
                  uint16_t sequenceId) {
  const uint16_t managementId = PtpNodeManagementId(settings.allowedMasters, settings.keyset);
  size_t sent = 0;
  // Send errors are not fatal: the other family may still reach nodes.
  if (settings.ipv6 && list.dualStack) {
    const auto request = BuildPtpNodeRequest(source, sequenceId, managementId);
    list.socket.SendTo(request.data(), request.size(), Group(kIpv6Group, os::kFamilyIPv6), sent);
  }
  // The IPv4 request carries the next sequenceId, and 65535 wraps to 0. The increment happens even
  // when no IPv6 request went out.
  ++sequenceId;
  if (settings.ipv4) {
    const auto request = BuildPtpNodeRequest(source, sequenceId, managementId);
    // On a dual-stack socket the IPv4 group has to be addressed as an IPv4-mapped IPv6 address.
    const os::SocketAddress to =
        list.dualStack ? Group(kIpv4MappedGroup, os::kFamilyIPv6) : Group(kIpv4Group, os::kFamilyIPv4);
    list.socket.SendTo(request.data(), request.size(), to, sent);
  }
}

struct Tally {
  uint32_t nodes = 0;
  uint32_t matches = 0;
};

// Until 500 ms pass without a counted answer, the whole collection's limit, Ctrl-C or a receive
// error; returns the status that ended it.
uint32_t Collect(ListSocket& list, const PtpPortIdentity& ours, const std::string& targetText, Tally& tally) {
  // Two deadlines compete: the fixed overall limit and the idle end, which only counted answers
  // push forward. Reaching the earlier one returns kWsaTimedOut, the normal way out.
  const Clock::time_point limit = Clock::now() + kCollectLimit;
  Clock::time_point idleEnd = Clock::now() + std::chrono::milliseconds(kIdleMs);
  std::vector<bool> ready;
  os::Socket* sockets[] = {&list.socket};
  for (;;) {
    if (ProcessStopEvent().IsSet()) return status::kCancelled;
    const Clock::time_point now = Clock::now();
    const Clock::time_point end = std::min(limit, idleEnd);
    if (now >= end) return status::kWsaTimedOut;
    // One millisecond is added so the wait does not end just short of the deadline. For example,
    // 230 ms left gives 231, capped to 100, so Ctrl-C is checked at least every 100 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
    const uint32_t wait = static_cast<uint32_t>(std::min<int64_t>(left, kWaitSliceMs));
    if (uint32_t status = os::WaitReadable(sockets, wait, ready)) return status;
    if (!ready[0]) continue;
    PtpCaptureRecord record;
    const uint32_t status = ReceivePtpDatagram(list.socket, list.localPort, record);
    // An oversized datagram is dropped and collection goes on; any other receive error ends it
    // with that status.
    if (status == status::kWsaMessageSize) continue;
    if (status) return status;
    const PtpNodeReplyKind kind = ClassifyPtpNodeReply(record, ours);
    if (kind == PtpNodeReplyKind::kIgnored) continue;
    // Only classified answers restart the idle window, so ignored traffic cannot keep the run
    // alive.
    idleEnd = Clock::now() + std::chrono::milliseconds(kIdleMs);
    ++tally.nodes;
    const std::string sender = AddressToText(record.sender(), true, true);
    // Every answering node is counted. With a target given, only the target's answer is printed
    // and counted as a match.
    if (!targetText.empty()) {
      if (sender != targetText) continue;
      ++tally.matches;
    }
    PrintPtpNodeReply(record, kind, sender);
  }
}

}  // namespace

uint32_t ListPtpNodes(const PtpNodeListSettings& settings) {
  PrintColoured(os::kColourHeading, "PTP List (Chronwell nodes only)\n\n");
  FlushOutput();

  std::string targetText;
  // The target is turned into text exactly as each sender is, so a plain string comparison in
  // Collect finds its answer.
  if (!settings.target.empty()) {
    const os::SocketAddress target = ResolveAddress(settings.target);
    if (!target.isIPv4() && !target.isIPv6()) {
      Print("Could not resolve %s to an IP address\n", settings.target.c_str());
      return status::kWsaHostNotFound;
    }
    targetText = AddressToText(target, true, true);
  }

  Tally tally;
  ListSocket list;
  uint32_t result = OpenListSocket(settings.ipv4, list);
  if (result == 0) {
    std::vector<PtpCachedIdentity> caches;
    for (const char* path : kIdentityCacheKeys) caches.push_back(ReadCachedIdentity(path));
    // Octets 0 and 1 form the sequenceId, high byte first; octets 2 to 4 go into the fallback
    // clock identity.
    const os::Uuid random = RandomOctets();
    const PtpPortIdentity source = ChoosePtpSourceIdentity(caches, {random[2], random[3], random[4]});
    SendRequests(list, settings, source, static_cast<uint16_t>(random[0] << 8 | random[1]));
    result = Collect(list, source, targetText, tally);
  }

  // The summary prints even when the socket could not be opened, and then it shows zero nodes.
  Print("\n%u node%s responded", tally.nodes, tally.nodes == 1 ? "" : "s");
  if (!targetText.empty()) {
    if (tally.matches > 0) {
      // The plural is reversed here, as it always has been: "1 matches", "2 match".
      Print(", %u match%s %s", tally.matches, tally.matches == 1 ? "es" : "", targetText.c_str());
    } else {
      Print("; no response from %s.", targetText.c_str());
      // A named target that stayed silent overrides whatever status ended collection.
      result = kNetworkUnreachable;
    }
  }
  Print("\n");
  list.socket.Close();
  if (result == kNetworkUnreachable) return result;
  // Otherwise any answer means success. With none, the result is the status that ended collection,
  // usually kWsaTimedOut, or the socket setup failure.
  return tally.nodes > 0 ? status::kSuccess : result;
}

}  // namespace cw
