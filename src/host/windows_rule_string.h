#pragma once
// Reads one value of the Windows firewall policy (FirewallRules key): which of our rows it is,
// and the rule's port, state and profiles. Pure, so both targets and the fuzzer test it.
#include <string_view>

#include "host/firewall_rules.h"

namespace cw {

enum class PolicyValueKind {
  NotOurs,   // another program's rule, or one of ours that cannot be read: left alone
  Obsolete,  // our obsolete rule: it forces a rewrite
  Unsafe,    // looks like ours but its name could not be passed on safely: reported, left alone
  Ours,
};

struct PolicyValue {
  PolicyValueKind kind = PolicyValueKind::NotOurs;
  FoundRule rule;  // for Ours and Unsafe (row and found name)
};

// `valueName` and `data` as the policy holds them (the data's text without its terminator).
PolicyValue ReadPolicyValue(std::string_view valueName, std::string_view data);

}  // namespace cw
