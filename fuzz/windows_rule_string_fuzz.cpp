// Any policy value (name, a newline, then its data): a rule read as ours has a port of 1..65535
// and a name that reaches netsh only as one argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/netsh_commands.h"
#include "host/windows_rule_string.h"
#include "os/child_process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find('\n');
  std::string_view name = split == std::string_view::npos ? text : text.substr(0, split);
  std::string_view value = split == std::string_view::npos ? "" : text.substr(split + 1);
  cw::PolicyValue read = cw::ReadPolicyValue(name, value);
  if (read.kind != cw::PolicyValueKind::Ours) return 0;
  const cw::FoundRule& rule = read.rule;
  if (rule.row >= cw::kFirewallRuleCount || rule.port == 0) __builtin_trap();
  for (char c : rule.name) {
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  }
  cw::FirewallStep step{cw::FirewallAction::Delete, rule.row, rule.key, rule.name, false};
  cw::FirewallRow row;
  std::vector<std::string> argv = cw::NetshRowCommand("netsh", step, row, "All");
  std::string line;
  if (!os::JoinWindowsCommandLine(argv, line)) __builtin_trap();
  if (argv.back() != "name=" + rule.name) __builtin_trap();
  return 0;
}
