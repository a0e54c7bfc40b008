#pragma once
// A survey of every CW2 node of the segment: one request to the IPv4 broadcast address, then to
// the CW2 IPv4 multicast group from each local IPv4 address, then to the CW2 IPv6 group from each
// local IPv6 address (sending from each address is how every interface is reached). Each send is
// announced and followed by the count of its replies. The single command without a target and the
// variance report survey the segment this way.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cw2/xcast.h"

namespace cw {

class OutputSink;

// Which send of the survey a reply answered.
enum class SurveySend : uint32_t { Broadcast = 0, Multicast4 = 1, Multicast6 = 2 };

struct SurveyOptions {
  bool ipv4 = true;  // the families the user allows; a family the machine lacks is skipped too
  bool ipv6 = true;
  uint32_t receiveTimeoutMs = 500;
  uint32_t maximumReplies = 0;  // for each send; 0: the exchange's own limit
};

// The request of one send (a fresh request id each time when the caller wants one per send).
using SurveyPacket = std::function<std::vector<uint8_t>()>;
// The replies of one send, in arrival order.
using SurveyHarvest = std::function<void(SurveySend, std::span<const CW2ReplyRecord>)>;

// The status of the last send, or `noSend` when the families in use allowed none.
uint32_t SurveySegment(const SurveyOptions& options, const SurveyPacket& packet, const SurveyHarvest& harvest,
                       uint32_t noSend, OutputSink& out);

// The count line after each send: "1 reply\n", "0 replies\n".
std::string ReplyCountText(size_t replies);

}  // namespace cw
