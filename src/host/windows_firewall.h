#pragma once
#include <string>

#include "host/firewall_backend.h"

namespace cw {

// The Windows firewall: the service's state, our rules read from the firewall policy in the
// registry, changes by netsh (each argument quoted on its own). Portable code over the seam, so
// the policy read is tested on both targets against the registry store.
class WindowsFirewall : public FirewallBackend {
 public:
  FirewallTraits Traits() const override { return {.hasProfiles = true}; }
  uint32_t CheckState() override;
  uint32_t Load(FirewallState& state) override;
  uint32_t DeleteObsolete() override;
  uint32_t RunStep(const FirewallStep& step, const FirewallState& state,
                   const std::string& profileText) override;
};

inline constexpr char kFirewallPolicyRulesKey[] =
    "System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

// Reads our rules from the policy key into the rows (already reset); names that cannot be passed
// on safely are reported and left alone. A missing key is an empty policy; another failure is
// the result.
uint32_t LoadWindowsFirewallPolicy(FirewallState& state);

}  // namespace cw
