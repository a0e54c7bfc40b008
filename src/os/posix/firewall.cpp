/*
 * Reports nftables as the firewall and its program at a fixed path.
 */
#include "os/firewall.h"

namespace os {

FirewallKind SystemFirewallKind() { return FirewallKind::Nftables; }

uint32_t FirewallProgramPath(std::string& path) {
  path = "/usr/sbin/nft";
  return 0;
}

}  // namespace os
