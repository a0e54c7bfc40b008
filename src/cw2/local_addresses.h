#pragma once
// The process-wide cache of the local machine's names and addresses, built once (at start-up,
// or on first use). The IPv4/IPv6 availability flags steer every address look-up.
#include <string>
#include <vector>

#include "os/socket_address.h"

namespace cw {

struct LocalAddressCache {
  std::string hostName;           // at most 1025 characters; the computer name when none
  std::string netbiosName;        // the computer name, at most 15 characters
  std::string localMachineAlias;  // "..localmachine"
  bool ipv4Available = false;     // a UDP socket of family IPv4 could be created
  bool ipv6Available = false;     // a UDP socket of family IPv6 could be created
  // Each address once, port 0: the interfaces' addresses, then those the host name resolves to.
  // The lists leave out the unspecified and the loopback addresses (0.0.0.0, 127.0.0.0/8, ::, ::1).
  std::vector<os::SocketAddress> ipv4Addresses;
  std::vector<os::SocketAddress> ipv6Addresses;

  // Whether an address (port ignored) is one of the lists above.
  bool IsLocalAddress(const os::SocketAddress& address) const;
};

// Builds the cache now if nobody has; the start-up sequence calls it with the network start-up.
void BuildLocalAddressCache();
const LocalAddressCache& LocalAddresses();

// The list-building rule over given addresses (what BuildLocalAddressCache feeds it).
void AddLocalAddresses(LocalAddressCache& cache, const std::vector<os::SocketAddress>& found);

}  // namespace cw
