#pragma once
// Name-server and DHCP-lease files (Linux side only), read as outside input: lines are cut,
// counts capped, and anything that does not parse is skipped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os::posix {

// The "nameserver" addresses of a resolv.conf, in order (at most 16, text as written).
std::vector<std::string> ParseResolvConf(std::string_view text);

// The servers of a systemd-resolved per-link state file ("SERVERS=a b c"; "DNS=" in older ones).
std::vector<std::string> ParseResolvedLinkServers(std::string_view text);

// One lease block of a dhclient lease file.
struct DhcpLease {
  std::string interface;
  std::string address;  // fixed-address
  std::string server;   // option dhcp-server-identifier; empty when missing
  int64_t leaseSeconds = -1;  // option dhcp-lease-time
  int64_t expires = -1;       // "expire" as seconds since 1970 (UTC or "epoch"), -1 when missing
  bool infinite = false;      // "expire never"
};

// The lease blocks of a dhclient lease file, in file order (the last one is the newest).
std::vector<DhcpLease> ParseDhclientLeases(std::string_view text);

// True when a dhclient DHCPv6 lease file holds a lease with an address of its own (an "ia-na")
// for `interface`: the interface is configured statefully.
bool HasDhcpv6AddressLease(std::string_view text, std::string_view interface);

// Seconds since 1970 of a UTC calendar time ("2026/12/13 07:25:00"); false when it is no such time.
bool ParseLeaseTime(std::string_view date, std::string_view time, int64_t& out);

}  // namespace os::posix
