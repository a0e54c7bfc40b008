#pragma once
// Name and address conversion. Windows: getaddrinfo/getnameinfo, WSAStringToAddressA and
// WSAAddressToStringA. Linux: getaddrinfo/getnameinfo and inet_ntop with the same text forms.
// Statuses are Winsock codes (11001 host not found, 10022 invalid argument, ...).
#include <cstdint>
#include <string>
#include <vector>

#include "os/socket_address.h"

namespace os {

// A numeric address text of one family (kFamilyIPv4 or kFamilyIPv6) into `out` with port 0.
// IPv6 texts may carry a scope id, numeric or an interface name ("fe80::1%2", "fe80::1%lo").
// Nothing is looked up; 10022 when the text is not a numeric address of that family.
uint32_t ParseNumericAddress(const std::string& text, uint16_t family, SocketAddress& out);

// Forward look-up (getaddrinfo) of a name for the given family (0 for any), socket kind and
// port. The results keep the order the resolver returned; families other than IPv4 and IPv6
// are left out. Returns 0 with at least one address, or the resolver's status.
uint32_t LookupName(const std::string& name, uint16_t family, bool tcp, uint16_t port,
                    std::vector<SocketAddress>& out);

// The numeric text in the WSAAddressToStringA form: "a.b.c.d", "a.b.c.d:port",
// "fe80::1%2", "[fe80::1%2]:port" (port shown when not 0, scope id when not 0).
uint32_t NumericAddressText(const SocketAddress& address, std::string& text);

// Reverse look-up with default flags (getnameinfo): the host name, or the numeric host text
// when there is no name. At most 1025 characters.
uint32_t LookupAddressName(const SocketAddress& address, std::string& name);

}  // namespace os
