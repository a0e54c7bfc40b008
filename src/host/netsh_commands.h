#pragma once
// The netsh argument vectors that change the Windows firewall's inbound rules (advfirewall
// context). Each part is one argument, so a name travels as one argument whatever it holds; the
// child-process layer quotes it for the command line.
#include <string>
#include <vector>

#include "host/firewall_rules.h"

namespace cw {

inline constexpr char kObsoleteRuleName[] = "Chronwell II 9910 UDP";

// "advfirewall firewall delete rule dir=in name=NAME".
std::vector<std::string> NetshDeleteRule(const std::string& netsh, const std::string& name);
// The step's command for a row: delete by found name; set ... new with the pending parts; add.
std::vector<std::string> NetshRowCommand(const std::string& netsh, const FirewallStep& step,
                                         const FirewallRow& row, const std::string& profileText);

}  // namespace cw
