#pragma once
// Facts about the local machine used to name it and to list its own addresses.
// Windows: gethostname, GetComputerNameA, a socket's SIO_ADDRESS_LIST_QUERY. Linux: gethostname,
// the host name's first label as the computer name, getifaddrs.
#include <cstdint>
#include <string>
#include <vector>

#include "os/socket_address.h"

namespace os {

inline constexpr size_t kMaxHostNameLength = 1025;

// The host name (at most 1025 characters); false when the system gives none.
bool HostName(std::string& name);
// The computer (NetBIOS-style) name; "" when the system gives none.
std::string ComputerName();
// Whether a UDP socket of this family (kFamilyIPv4 / kFamilyIPv6) can be created here.
bool CanCreateUdpSocket(uint16_t family);
// The addresses of the local network interfaces (IPv4 and IPv6, port 0), in the system's order.
uint32_t InterfaceAddresses(std::vector<SocketAddress>& out);

}  // namespace os
