/*
 * Runs a segment survey through one CXCast reused for every send. Each send flushes output, clears
 * the previous replies and sets the group, multicast mode and bind address. It then builds a fresh
 * request through the caller's packet function, exchanges it, prints the reply count and hands the
 * replies to the harvest callback. IPv4 broadcast goes first, then IPv4 multicast from each local
 * IPv4 address, then IPv6 multicast from each local IPv6 address.
 */
#include "cw2/segment_survey.h"

#include "common/installed_settings.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "cw2/local_addresses.h"
#include "cw2/packet.h"
#include "cw2/targets.h"

namespace cw {

uint32_t SurveySegment(const SurveyOptions& options, const SurveyPacket& packet, const SurveyHarvest& harvest,
                       uint32_t noSend, OutputSink& out) {
  const InstalledSettings& installed = Installed();
  const NetAvailability net = CurrentNetAvailability();
  CXCast cast;
  cast.port = kCw2Port;
  cast.receiveTimeout = options.receiveTimeoutMs;
  cast.maximumReplies = options.maximumReplies;
  // Stays noSend when no family is both allowed and present; otherwise each send overwrites it, so
  // only the last send's status comes back.
  uint32_t last = noSend;

  // The announcement is on screen before the wait for replies starts.
  const auto send = [&](SurveySend kind, const std::string& group, const std::string& bind) {
    out.Flush();
    cast.replies.clear();
    cast.group = group;
    cast.multicast = kind != SurveySend::Broadcast;
    cast.bindAddress = bind;
    const std::vector<uint8_t> request = packet();
    last = cast.Exchange(request.data(), request.size());
    out.Text(ReplyCountText(cast.replies.size()));
    out.Flush();
    harvest(kind, cast.replies);
  };

  if (options.ipv4 && net.ipv4) {
    out.Printf("Sending IPv4 bcast to %s...", installed.ipv4BroadcastAddress.c_str());
    // The broadcast is bound to no particular local address, unlike the multicast sends.
    send(SurveySend::Broadcast, installed.ipv4BroadcastAddress, "");
    for (const os::SocketAddress& local : LocalAddresses().ipv4Addresses) {
      const std::string text = AddressToText(local, true, false);
      out.Printf("Sending IPv4 mcast to %s on %s...", installed.ipv4MulticastCw2.c_str(), text.c_str());
      send(SurveySend::Multicast4, installed.ipv4MulticastCw2, text);
    }
  }
  if (options.ipv6 && net.ipv6) {
    // The lists hold no loopback address: ::1 is no interface to the segment.
    for (const os::SocketAddress& local : LocalAddresses().ipv6Addresses) {
      const std::string text = AddressToText(local, true, false);
      out.Printf("Sending IPv6 mcast to %s on %s...", installed.ipv6MulticastCw2.c_str(), text.c_str());
      send(SurveySend::Multicast6, installed.ipv6MulticastCw2, text);
    }
  }
  return last;
}

std::string ReplyCountText(size_t replies) {
  return Format("%u %s\n", static_cast<unsigned>(replies), replies == 1 ? "reply" : "replies");
}

}  // namespace cw
