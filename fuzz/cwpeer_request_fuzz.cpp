// cwpeer's request parser and every reply it builds, fed arbitrary datagrams: no crash, no read
// outside the input, and every reply within what one datagram carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cwpeer/peer_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  cwpeer::Request request;
  if (cwpeer::ExpectedRequestSize(bytes) > cwpeer::kMaxPacket) std::abort();
  if (!cwpeer::ParseRequest(bytes, request)) return 0;
  if (request.packet.size() > size || request.packet.size() < cwpeer::kHeaderSize) std::abort();
  cwpeer::Identity who;
  cwpeer::Behaviour how;
  how.checkAuthentication = (size & 1) != 0;
  auto reply = cwpeer::Answer(request, who, how, 133000000000000000ull);
  if (reply && reply->size() > 1024) std::abort();
  return 0;
}
