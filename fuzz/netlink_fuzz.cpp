// The rtnetlink walker and the link/address/route decoders over arbitrary receive buffers: the
// walk must end (no zero-length loop) and never read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/posix/netlink_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace os::posix;
  int error = 0;
  size_t visited = 0;
  WalkNetlinkMessages(std::span(data, size), [&](const NetlinkMessage& m) {
    ++visited;
    LinkRecord link;
    AddressRecord address;
    RouteRecord route;
    DecodeLink(m.payload, link);
    DecodeAddress(m.payload, address);
    DecodeRoute(m.payload, route);
    if (address.length != 0 && address.length != 4 && address.length != 16) __builtin_trap();
  }, error);
  if (visited > size / 16 + 1) __builtin_trap();
  return 0;
}
