/*
 * Narrows the adapter table to the interface indexes a multicast listener joins: adapters that are
 * up, allow multicast and have one of the listed types. Each adapter contributes its index for the
 * requested family.
 */
#include "os/multicast_interfaces.h"

#include <algorithm>

#include "os/socket_address.h"

namespace os {

namespace {

constexpr uint32_t kOperStatusUp = 1;
constexpr uint32_t kMulticastTypes[] = {kIfTypeEthernet, kIfTypePpp, kIfTypeWifi, kIfTypeTunnel, kIfTypeFirewire};

}  // namespace

std::vector<uint32_t> MulticastInterfaceIndexes(const std::vector<AdapterAddresses>& adapters, uint16_t family) {
  std::vector<uint32_t> out;
  for (const AdapterAddresses& a : adapters) {
    if (a.operStatus != kOperStatusUp || (a.flags & kAdapterNoMulticast)) continue;
    if (std::find(std::begin(kMulticastTypes), std::end(kMulticastTypes), a.type) == std::end(kMulticastTypes)) continue;
    // Any family other than IPv4 takes the IPv6 index.
    const uint32_t index = family == kFamilyIPv4 ? a.ipv4Index : a.ipv6Index;
    if (index != 0) out.push_back(index);
  }
  return out;
}

uint32_t ListMulticastInterfaces(uint16_t family, std::vector<uint32_t>& indexes) {
  indexes.clear();
  std::vector<AdapterAddresses> adapters;
  // If the table query fails, `indexes` stays empty from the clear above.
  if (uint32_t status = QueryAdapterAddresses(adapters)) return status;
  indexes = MulticastInterfaceIndexes(adapters, family);
  return 0;
}

}  // namespace os
