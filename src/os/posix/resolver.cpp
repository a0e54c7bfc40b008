/*
 * Converts between address text, host names and SocketAddress values using inet_pton/inet_ntop and
 * getaddrinfo/getnameinfo, and reports failures as Windows-socket style status numbers. Parsing
 * numeric text and looking up names both go through Lookup, whose AddrInfoList hands the result
 * list to freeaddrinfo when it goes out of scope. Family codes are first turned into AF_INET,
 * AF_INET6 or AF_UNSPEC by SystemFamily.
 */
#include "os/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "os/posix/sockaddr_convert.h"
#include "os/status.h"

namespace os {

namespace {

constexpr uint32_t kWsaInvalid = 10022;
constexpr uint32_t kWsaHostNotFound = 11001;

// Both IPv6 codes map to AF_INET6; any other code gives AF_UNSPEC, which ParseNumericAddress
// refuses and LookupName passes on as "any family".
int SystemFamily(uint16_t family) {
  if (family == kFamilyIPv4) return AF_INET;
  if (family == kFamilyIPv6 || family == kFamilyIPv6Linux) return AF_INET6;
  return AF_UNSPEC;
}

struct AddrInfoFree {
  void operator()(addrinfo* p) const { freeaddrinfo(p); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// `out` owns the list only when getaddrinfo succeeded; on failure it is emptied, so nothing is
// ever freed that getaddrinfo did not return.
int Lookup(const char* node, const char* service, const addrinfo& hints, AddrInfoList& out) {
  addrinfo* raw = nullptr;
  int rc = getaddrinfo(node, service, &hints, &raw);
  out.reset(rc == 0 ? raw : nullptr);
  return rc;
}

}  // namespace

uint32_t ParseNumericAddress(const std::string& text, uint16_t family, SocketAddress& out) {
  out = {};
  const int sysFamily = SystemFamily(family);
  if (sysFamily == AF_UNSPEC || text.empty() || text.find('\0') != std::string::npos) return kWsaInvalid;
  // A strict dotted quad for IPv4 (inet_pton), as the address-string parser of Windows accepts;
  // getaddrinfo's numeric IPv6 form is what understands "%scope" by number or interface name.
  if (sysFamily == AF_INET) {
    uint8_t a[4];
    if (inet_pton(AF_INET, text.c_str(), a) != 1) return kWsaInvalid;
    out = SocketAddress::IPv4(a);
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  AddrInfoList list;
  // AI_NUMERICHOST means no name query is made, and only the first result is used.
  if (Lookup(text.c_str(), nullptr, hints, list) != 0 || !list) return kWsaInvalid;
  out = posix::FromSystem(list->ai_addr, list->ai_addrlen);
  // A numeric text carries no port, so whatever port the conversion left is cleared.
  out.setPort(0);
  return out.isIPv6() ? 0 : kWsaInvalid;
}

uint32_t LookupName(const std::string& name, uint16_t family, bool tcp, uint16_t port,
                    std::vector<SocketAddress>& out) {
  out.clear();
  if (name.empty() || name.find('\0') != std::string::npos) return kWsaHostNotFound;
  addrinfo hints{};
  hints.ai_family = SystemFamily(family);
  hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
  // The port is passed as a decimal service, for example 443 as "443", so every result carries it.
  const std::string service = std::to_string(port);
  AddrInfoList list;
  int rc = Lookup(name.c_str(), service.c_str(), hints, list);
  if (rc != 0) return StatusFromResolver(rc);
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    SocketAddress s = posix::FromSystem(ai->ai_addr, ai->ai_addrlen);
    // Entries FromSystem cannot convert are dropped; if every entry is dropped, the name counts as
    // not found.
    if (!s.empty()) out.push_back(s);
  }
  return out.empty() ? kWsaHostNotFound : 0;
}

uint32_t NumericAddressText(const SocketAddress& address, std::string& text) {
  text.clear();
  char host[INET6_ADDRSTRLEN] = {};
  if (address.isIPv4()) {
    if (!inet_ntop(AF_INET, address.ipv4().data(), host, sizeof host)) return StatusFromErrno(errno, true);
    text = host;
    if (address.port()) text += ":" + std::to_string(address.port());
    return 0;
  }
  if (address.isIPv6()) {
    if (!inet_ntop(AF_INET6, address.ipv6().data(), host, sizeof host)) return StatusFromErrno(errno, true);
    std::string core = host;
    if (address.scopeId()) core += "%" + std::to_string(address.scopeId());
    // A port forces brackets so its colon is not read as part of the address, as in
    // "[fe80::1%3]:443"; the scope is written as a number.
    text = address.port() ? "[" + core + "]:" + std::to_string(address.port()) : core;
    return 0;
  }
  return kWsaInvalid;
}

uint32_t LookupAddressName(const SocketAddress& address, std::string& name) {
  name.clear();
  sockaddr_storage sa;
  socklen_t len = 0;
  if (!posix::ToSystem(address, sa, len)) return kWsaInvalid;
  char host[NI_MAXHOST] = {};
  // With no flags, getnameinfo falls back to the numeric host form when no name is found.
  int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&sa), len, host, sizeof host, nullptr, 0, 0);
  if (rc != 0) return StatusFromResolver(rc);
  name = host;
  return 0;
}

}  // namespace os
