// The readers of system text files behind the adapter tables (/proc/net/igmp, igmp6 and
// anycast6, resolv.conf, resolved's link state, dhclient leases for IPv4 and IPv6) over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/posix/host_config.h"
#include "os/posix/proc_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace os::posix;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const ProcNetAddress& a : ParseIgmp(text)) {
    if (a.length != 4 || a.index <= 0) __builtin_trap();
  }
  for (const ProcNetAddress& a : ParseIpv6Table(text)) {
    if (a.length != 16 || a.index <= 0) __builtin_trap();
  }
  if (ParseResolvConf(text).size() > 16 || ParseResolvedLinkServers(text).size() > 16) __builtin_trap();
  for (const DhcpLease& lease : ParseDhclientLeases(text)) {
    if (lease.server.size() > 64 || lease.address.size() > 64 || lease.expires < -1) __builtin_trap();
  }
  (void)HasDhcpv6AddressLease(text, "eth0");
  return 0;
}
