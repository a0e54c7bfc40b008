#pragma once
// Target naming and address resolution: what "no target" means, how names and address texts
// become socket addresses (preferring IPv4 when it is available), and how addresses are shown.
#include <cstdint>
#include <string>
#include <vector>

#include "os/socket_address.h"

namespace cw {

// Which address families this machine can use (from the local address cache).
struct NetAvailability {
  bool ipv4 = false;
  bool ipv6 = false;
};
NetAvailability CurrentNetAvailability();

// The target text when the user named no machine: the first of the local service's
// "CW2 Active IPs (ephemeral)", else "127.0.0.1" when its IPv4 listening is on, else "::1" when
// IPv6 listening is on, else the NetBIOS name. Reads the installed component's registry values.
std::string DefaultLocalTarget();
// The same rule over given facts (what DefaultLocalTarget reads), for callers and tests.
std::string DefaultLocalTargetFrom(const std::vector<std::string>& activeIps, bool ipv4ListenEnabled,
                                   bool ipv6ListenEnabled, const std::string& netbiosName);

// For bind addresses, multicast groups and display look-ups: an empty text gives a zeroed
// address; a numeric IPv4 or IPv6 text gives that address; a text made only of letters, digits
// and "-._:%" is looked up (IPv4 first when available, then IPv6 when available) and the first
// result is taken; anything else, or a failed look-up, leaves the family 0. The port is 0.
os::SocketAddress ResolveAddress(const std::string& text);
// Only these characters (letters, digits and "-._:%") make a text worth handing to the resolver.
bool LooksLikeHostName(const std::string& text);
os::SocketAddress ResolveAddress(const std::string& text, NetAvailability net);

// The look-up for a directed request (the socket opener tries the candidates in order and uses
// the first for which a socket can be created). `requiredFamily` 0 means any: then IPv4 is asked
// for when available, else IPv6 when available, else any family, and a failed IPv4 look-up is
// repeated for IPv6 when IPv6 is available. With a required family, results of another family
// are left out. Returns 0 with at least one candidate, or the look-up's status (e.g. 11001).
uint32_t ResolveForDirectedRequest(const std::string& name, uint16_t port, bool tcp, uint16_t requiredFamily,
                                   std::vector<os::SocketAddress>& candidates);
uint32_t ResolveForDirectedRequest(const std::string& name, uint16_t port, bool tcp, uint16_t requiredFamily,
                                   NetAvailability net, std::vector<os::SocketAddress>& candidates);

// Numeric text of an address; `dropPort`/`dropScope` clear the port and the IPv6 scope id first.
// An IPv4-mapped IPv6 address shows as the plain IPv4 address. On failure the text is
// "Unable to resolve address (error <status>)".
std::string AddressToText(const os::SocketAddress& address, bool dropPort, bool dropScope);
// As AddressToText, but "" on failure.
std::string AddressToTextOrEmpty(const os::SocketAddress& address, bool dropPort, bool dropScope);
// The host name from a reverse look-up (scope id cleared first), else the numeric text, else the
// failure text of AddressToText.
std::string AddressToName(const os::SocketAddress& address);
// Numeric text without the port into a 64-byte buffer; emptied on failure.
inline constexpr size_t kAddressText64Size = 64;
void AddressToText64(const os::SocketAddress& address, char (&out)[kAddressText64Size]);

}  // namespace cw
