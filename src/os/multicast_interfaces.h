#pragma once
// The interfaces a listener joins multicast groups on: adapters that are up, may receive
// multicast and are of a kind that carries PTP (Ethernet, which on Linux includes 802.11 and
// veth; PPP; 802.11; tunnels; IEEE 1394). Loopback never is. The adapter table comes from
// os/adapters.h (Windows GetAdaptersAddresses resolved at run time, 127 when missing; Linux
// rtnetlink with the type from /sys/class/net/IF/type).
#include <cstdint>
#include <vector>

#include "os/adapters.h"

namespace os {

// Pure: the IPv4 (family 2) or IPv6 (family 23) interface indexes of the adapters above, in
// table order, without index 0 (the family is not enabled on that adapter).
std::vector<uint32_t> MulticastInterfaceIndexes(const std::vector<AdapterAddresses>& adapters, uint16_t family);

// The same from the system's adapter table; the table's status (the list is then empty).
uint32_t ListMulticastInterfaces(uint16_t family, std::vector<uint32_t>& indexes);

}  // namespace os
