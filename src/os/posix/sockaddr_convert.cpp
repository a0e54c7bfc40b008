/*
 * Converts between SocketAddress and sockaddr_in or sockaddr_in6 by copying each field, turning
 * ports through htons and ntohs. IPv6 flow information is copied raw into and out of bytes 4 to 7
 * of SocketAddress::bytes, so converting one way and back keeps it unchanged.
 */
#include "os/posix/sockaddr_convert.h"

#include <netinet/in.h>

#include <cstring>

namespace os::posix {

bool ToSystem(const SocketAddress& in, sockaddr_storage& out, socklen_t& length) {
  // Zeroing first leaves sin_zero, padding and any field not set below at zero.
  std::memset(&out, 0, sizeof out);
  if (in.isIPv4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(in.port());
    std::memcpy(&v4->sin_addr, in.ipv4().data(), 4);
    length = sizeof(sockaddr_in);
    return true;
  }
  if (in.isIPv6()) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(in.port());
    // The four raw bytes at offset 4 of `bytes` become sin6_flowinfo with no byte-order change;
    // FromSystem writes them back to the same place.
    std::memcpy(&v6->sin6_flowinfo, in.bytes.data() + 4, 4);
    std::memcpy(&v6->sin6_addr, in.ipv6().data(), 16);
    v6->sin6_scope_id = in.scopeId();
    length = sizeof(sockaddr_in6);
    return true;
  }
  length = 0;
  return false;
}

SocketAddress FromSystem(const sockaddr* in, socklen_t length) {
  if (!in) return {};
  // The length is checked before copying, so a buffer too short for its stated family yields an
  // empty address instead of a read past its end.
  if (in->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    // Copying into a local struct reads the fields without going through a pointer cast to another
    // type.
    std::memcpy(&v4, in, sizeof v4);
    uint8_t a[4];
    std::memcpy(a, &v4.sin_addr, 4);
    return SocketAddress::IPv4(a, ntohs(v4.sin_port));
  }
  if (in->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, in, sizeof v6);
    uint8_t a[16];
    std::memcpy(a, &v6.sin6_addr, 16);
    SocketAddress s = SocketAddress::IPv6(a, ntohs(v6.sin6_port), v6.sin6_scope_id);
    std::memcpy(s.bytes.data() + 4, &v6.sin6_flowinfo, 4);
    return s;
  }
  return {};
}

}  // namespace os::posix
