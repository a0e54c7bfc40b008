/*
 * Converts between SocketAddress, whose bytes hold a Windows sockaddr, and Winsock for numeric
 * parsing, forward and reverse name lookup and numeric text. Each public function clears its
 * output first. Each refuses empty input and returns WSANOTINITIALISED until WinsockStarted()
 * reports true. Results are 0 or a Winsock error code.
 */
#include "os/resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>

#include "os/win32/winsock_start.h"

namespace os {

namespace {

constexpr uint32_t kWsaInvalid = WSAEINVAL;
constexpr uint32_t kWsaHostNotFound = WSAHOST_NOT_FOUND;

int SystemFamily(uint16_t family) {
  if (family == kFamilyIPv4) return AF_INET;
  // The Linux IPv6 family constant is accepted as IPv6. Any other value becomes AF_UNSPEC, which
  // ParseNumericAddress refuses but LookupName passes on as "any family".
  if (family == kFamilyIPv6 || family == kFamilyIPv6Linux) return AF_INET6;
  return AF_UNSPEC;
}

// The portable form is the Windows layout itself; only family 10 needs renaming.
SocketAddress FromSystem(const sockaddr* sa, size_t length) {
  SocketAddress s;
  // A null or non-IP address gives an empty SocketAddress, which callers treat as "no result".
  // Longer addresses are cut to the size of bytes.
  if (!sa || (sa->sa_family != AF_INET && sa->sa_family != AF_INET6)) return s;
  std::memcpy(s.bytes.data(), sa, length < s.bytes.size() ? length : s.bytes.size());
  return s;
}

void ToSystem(const SocketAddress& in, sockaddr_storage& out, int& length) {
  std::memset(&out, 0, sizeof out);
  length = static_cast<int>(in.length());
  std::memcpy(&out, in.bytes.data(), in.bytes.size());
  // The family field is rewritten from isIPv6(), so stored bytes with a foreign family value still
  // reach Winsock as a valid family.
  reinterpret_cast<sockaddr*>(&out)->sa_family = static_cast<ADDRESS_FAMILY>(in.isIPv6() ? AF_INET6 : AF_INET);
}

struct AddrInfoFree {
  // freeaddrinfo releases the whole chain from its head.
  void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

}  // namespace

uint32_t ParseNumericAddress(const std::string& text, uint16_t family, SocketAddress& out) {
  out = {};
  const int sysFamily = SystemFamily(family);
  if (sysFamily == AF_UNSPEC || text.empty() || text.find('\0') != std::string::npos) return kWsaInvalid;
  if (!win32::WinsockStarted()) return WSANOTINITIALISED;
  sockaddr_storage sa{};
  INT length = sizeof sa;
  std::string copy = text;  // the API takes a non-const text
  if (WSAStringToAddressA(copy.data(), sysFamily, nullptr, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
    return kWsaInvalid;
  out = FromSystem(reinterpret_cast<const sockaddr*>(&sa), static_cast<size_t>(length));
  out.setPort(0);
  return out.empty() ? kWsaInvalid : 0;
}

uint32_t LookupName(const std::string& name, uint16_t family, bool tcp, uint16_t port,
                    std::vector<SocketAddress>& out) {
  out.clear();
  if (name.empty() || name.find('\0') != std::string::npos) return kWsaHostNotFound;
  if (!win32::WinsockStarted()) return WSANOTINITIALISED;
  addrinfo hints{};
  hints.ai_family = SystemFamily(family);
  hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
  // The port goes in as a numeric service, so every returned address already carries it.
  const std::string service = std::to_string(port);
  addrinfo* raw = nullptr;
  int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &raw);
  // From here, list frees the chain on every return.
  if (rc != 0) return static_cast<uint32_t>(rc);  // already a Winsock code
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    SocketAddress s = FromSystem(ai->ai_addr, ai->ai_addrlen);
    // Entries are kept in getaddrinfo's order, skipping any that are not IPv4 or IPv6.
    if (!s.empty()) out.push_back(s);
  }
  return out.empty() ? kWsaHostNotFound : 0;
}

uint32_t NumericAddressText(const SocketAddress& address, std::string& text) {
  text.clear();
  if (address.empty()) return kWsaInvalid;
  if (!win32::WinsockStarted()) return WSANOTINITIALISED;
  sockaddr_storage sa;
  int length = 0;
  ToSystem(address, sa, length);
  char buf[1026] = {};
  // size is given in characters and leaves the last byte of buf as a terminator.
  DWORD size = sizeof buf - 1;
  if (WSAAddressToStringA(reinterpret_cast<sockaddr*>(&sa), static_cast<DWORD>(length), nullptr, buf, &size) != 0)
    return static_cast<uint32_t>(WSAGetLastError());
  text = buf;
  return 0;
}

uint32_t LookupAddressName(const SocketAddress& address, std::string& name) {
  name.clear();
  if (address.empty()) return kWsaInvalid;
  if (!win32::WinsockStarted()) return WSANOTINITIALISED;
  sockaddr_storage sa;
  int length = 0;
  ToSystem(address, sa, length);
  char host[NI_MAXHOST] = {};
  // With flags 0, a host without a name comes back in numeric form instead of failing.
  int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&sa), length, host, sizeof host, nullptr, 0, 0);
  if (rc != 0) return static_cast<uint32_t>(rc);
  name = host;
  return 0;
}

}  // namespace os
