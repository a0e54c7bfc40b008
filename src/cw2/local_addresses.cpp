/*
 * Builds, once per process, the cache of local names and addresses. Build reads the computer and
 * host names and probes whether IPv4 and IPv6 UDP sockets can be created. It then feeds
 * AddLocalAddresses the interface addresses and those the host name resolves to. That rule zeroes
 * ports and drops duplicates, unspecified addresses and loopback addresses.
 */
#include "cw2/local_addresses.h"

#include <algorithm>

#include "os/local_host.h"
#include "os/resolver.h"

namespace cw {

namespace {

constexpr size_t kNetbiosNameLength = 15;

bool SameHost(const os::SocketAddress& a, const os::SocketAddress& b) {
  // Copies are used, so the callers' addresses keep their ports and only the host part is
  // compared.
  os::SocketAddress x = a, y = b;
  x.setPort(0);
  y.setPort(0);
  return x.SameEndpoint(y);
}

bool Contains(const std::vector<os::SocketAddress>& list, const os::SocketAddress& a) {
  return std::any_of(list.begin(), list.end(), [&](const os::SocketAddress& b) { return SameHost(a, b); });
}

// The unspecified address and every loopback address (all of 127.0.0.0/8: Debian names the host
// 127.0.1.1); a survey sent from one of them would never leave the machine.
bool IsAnyOrLoopbackV4(const os::SocketAddress& a) {
  auto b = a.ipv4();
  bool any = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
  return any || b[0] == 127;
}

bool IsAnyOrLoopbackV6(const os::SocketAddress& a) {
  // Only :: and ::1 match; ::2 or an IPv4-mapped loopback is kept.
  auto b = a.ipv6();
  for (size_t i = 0; i < 15; ++i)
    if (b[i]) return false;
  return b[15] <= 1;
}

LocalAddressCache Build() {
  LocalAddressCache cache;
  std::string computer = os::ComputerName();
  if (!os::HostName(cache.hostName)) cache.hostName = computer;
  // substr keeps names shorter than 15 characters whole.
  cache.netbiosName = computer.substr(0, kNetbiosNameLength);
  cache.localMachineAlias = "..localmachine";
  cache.ipv4Available = os::CanCreateUdpSocket(os::kFamilyIPv4);
  cache.ipv6Available = os::CanCreateUdpSocket(os::kFamilyIPv6);

  std::vector<os::SocketAddress> found;
  if (os::InterfaceAddresses(found) == 0) AddLocalAddresses(cache, found);
  if (!cache.hostName.empty() && os::LookupName(cache.hostName, os::kFamilyUnspecified, false, 0, found) == 0)
    AddLocalAddresses(cache, found);
  return cache;
}

}  // namespace

bool LocalAddressCache::IsLocalAddress(const os::SocketAddress& address) const {
  return Contains(address.isIPv4() ? ipv4Addresses : ipv6Addresses, address);
}

void AddLocalAddresses(LocalAddressCache& cache, const std::vector<os::SocketAddress>& found) {
  for (os::SocketAddress a : found) {
    a.setPort(0);
    if (a.isIPv4()) {
      if (!IsAnyOrLoopbackV4(a) && !Contains(cache.ipv4Addresses, a)) cache.ipv4Addresses.push_back(a);
    } else if (a.isIPv6()) {
      a.setFamily(os::kFamilyIPv6);
      if (!IsAnyOrLoopbackV6(a) && !Contains(cache.ipv6Addresses, a)) cache.ipv6Addresses.push_back(a);
    }
  }
}

const LocalAddressCache& LocalAddresses() {
  // A function-local static is built on the first call, and concurrent first calls wait for that
  // one build.
  static const LocalAddressCache cache = Build();
  return cache;
}

void BuildLocalAddressCache() { (void)LocalAddresses(); }

}  // namespace cw
