#pragma once
// -firewall:open and -firewall:close: the inbound rules of the time protocols brought to the
// wanted state, or removed, on this machine's firewall.
#include <cstdint>
#include <string>

#include "host/firewall_backend.h"
#include "host/firewall_rules.h"

namespace cw {

struct FirewallSettings {
  std::string target;
  std::string argument;  // the text after "-firewall:"
  FirewallProfiles profiles;  // the profile switches given after -firewall
};

uint32_t RunFirewallCommand(const FirewallSettings& settings);

// What the run depends on besides its settings, for tests.
struct FirewallContext {
  FirewallBackend& backend;
  PortsOfRole ports;
  bool domainMember = false;
};
uint32_t RunFirewallWith(const FirewallSettings& settings, FirewallContext& context);

// The ports the installed role's settings name (defaults when unset or out of range).
PortsOfRole ReadPortsOfRole(uint32_t roleNumber);

}  // namespace cw
