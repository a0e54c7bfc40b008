/*
 * Builds netsh argument vectors for firewall steps, one argument per vector element, with the
 * netsh path first. The protocol and the new name come from the kFirewallRules entry at the step's
 * row. The port and the change flags come from the row, and the profile text from the caller.
 */
#include "host/netsh_commands.h"

namespace cw {

std::vector<std::string> NetshDeleteRule(const std::string& netsh, const std::string& name) {
  return {netsh, "advfirewall", "firewall", "delete", "rule", "dir=in", "name=" + name};
}

std::vector<std::string> NetshRowCommand(const std::string& netsh, const FirewallStep& step,
                                         const FirewallRow& row, const std::string& profileText) {
  // Looked up for every action, although the Delete case uses only the name it found.
  const FirewallRuleRow& rule = kFirewallRules[step.row];
  switch (step.action) {
    case FirewallAction::Delete:
      return NetshDeleteRule(netsh, step.foundName);
    case FirewallAction::Update: {
      // Update addresses the rule by the name it was found under. After "new" it appends only the
      // parts the row marks as changed. When both enable and disable are set, enable wins.
      std::vector<std::string> argv = {netsh,  "advfirewall",           "firewall", "set", "rule",
                                       "dir=in", "name=" + step.foundName, "new"};
      if (row.portChanged) argv.push_back("localport=" + std::to_string(row.port));
      if (row.nameDiffers) argv.push_back(std::string("name=") + rule.name);
      if (row.profilesChanged) argv.push_back("profile=" + profileText);
      if (row.enable) argv.push_back("enable=yes");
      else if (row.disable) argv.push_back("enable=no");
      return argv;
    }
    case FirewallAction::Add:
      break;
  }
  // Add is the only action that reaches here. It always creates an enabled allow rule carrying the
  // row's own name.
  return {netsh,
          "advfirewall",
          "firewall",
          "add",
          "rule",
          "dir=in",
          "action=allow",
          "enable=yes",
          std::string("protocol=") + (rule.transport == Transport::Udp ? "UDP" : "TCP"),
          "localport=" + std::to_string(row.port),
          "profile=" + profileText,
          std::string("name=") + rule.name};
}

}  // namespace cw
