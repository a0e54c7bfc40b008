/*
 * Implements the Windows firewall backend. It checks the firewall service through CServiceControl,
 * reads our rules from the registry's policy values through ReadPolicyValue, and applies changes
 * by running netsh. Loading sorts each policy value into not ours, obsolete, unsafe or ours: an
 * obsolete value forces a rewrite, and ours go to TakeFoundRule. RunStep removes duplicate copies
 * straight from the policy key and sends every other step to netsh.
 */
#include "host/windows_firewall.h"

#include "common/print.h"
#include "host/netsh_commands.h"
#include "host/service_control.h"
#include "host/windows_rule_string.h"
#include "os/firewall.h"
#include "os/registry.h"

namespace cw {
namespace {

constexpr uint32_t kNoMoreItems = 259;
constexpr uint32_t kNotFound = 2;
constexpr size_t kMaxRuleText = 31999;

std::string TextOf(const os::RegValue& value) {
  std::string text(value.data.begin(), value.data.end());
  size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

uint32_t LoadWindowsFirewallPolicy(FirewallState& state) {
  os::RegKey key;
  uint32_t status = os::RegKey::Open(os::RegRoot::LocalMachine, kFirewallPolicyRulesKey, false, key);
  // A missing policy key is an empty policy, not an error.
  if (status == kNotFound) return 0;
  if (status != 0) return status;
  for (uint32_t index = 0;; ++index) {
    os::RegValue value;
    status = key.EnumValue(index, value);
    if (status == kNoMoreItems) return 0;
    if (status != 0) return status;
    // Only REG_SZ values of at most kMaxRuleText bytes are parsed; any other value is skipped
    // without failing the load.
    if (value.type != os::RegType::Sz || value.data.size() > kMaxRuleText) continue;
    PolicyValue read = ReadPolicyValue(value.name, TextOf(value));
    switch (read.kind) {
      case PolicyValueKind::NotOurs:
        break;
      case PolicyValueKind::Obsolete:
        state.forceRewrite = true;
        break;
      case PolicyValueKind::Unsafe:
        Print("Left alone: rule %s of %s has a name that cannot be passed to netsh\n",
              value.name.c_str(), kFirewallRules[read.rule.row].name);
        break;
      case PolicyValueKind::Ours:
        TakeFoundRule(state, read.rule);
        break;
    }
  }
}

uint32_t WindowsFirewall::CheckState() {
  uint32_t state = 0;
  // A default CServiceControl on the system port, against this machine (empty name).
  uint32_t status = CServiceControl().QueryState("", "MpsSvc", state);
  if (status != 0) {
    Print("Could not read the current state of the Windows Firewall service\n");
    return status;
  }
  if (state != os::service_state::kRunning) {
    Print("The Windows Firewall service must be running in order to change its settings\n");
    // 1062 is the same not-active code CServiceControl gives for a service that is not running.
    return 1062;
  }
  return 0;
}

uint32_t WindowsFirewall::Load(FirewallState& state) {
  uint32_t status = LoadWindowsFirewallPolicy(state);
  if (status != 0) Print("Could not read the firewall policy; error %u\n", status);
  return status;
}

uint32_t WindowsFirewall::DeleteObsolete() {
  std::string netsh;
  if (uint32_t status = os::FirewallProgramPath(netsh)) return status;
  return RunFirewallProgram(NetshDeleteRule(netsh, kObsoleteRuleName), nullptr, false);
}

uint32_t WindowsFirewall::RunStep(const FirewallStep& step, const FirewallState& state,
                                  const std::string& profileText) {
  if (step.duplicate) {
    // A further copy of our rule: its policy value goes (netsh would take every copy by name).
    os::RegKey key;
    uint32_t status =
        os::RegKey::Open(os::RegRoot::LocalMachine, kFirewallPolicyRulesKey, true, key);
    // The value is removed by its own key name, so only this copy goes, and the rule that netsh
    // names stays.
    if (status == 0) status = key.DeleteValue(step.key);
    if (status != 0) Print("\nError %u, retcode %u\n", status, 5u);
    return status;
  }
  std::string netsh;
  // netsh is located anew for each step; failing to find it becomes the step's status.
  if (uint32_t status = os::FirewallProgramPath(netsh)) return status;
  return RunFirewallProgram(NetshRowCommand(netsh, step, state.rows[step.row], profileText),
                            nullptr, false);
}

}  // namespace cw
