/*
 * Carries out the firewall open and close command against a FirewallBackend. RunFirewallWith
 * refuses remote targets, reads the operation and resets the state. Open or Close then check the
 * firewall's state, load its rows, mark what must change and run Apply, which prints a progress
 * line per step and runs every step even after one fails. RunFirewallCommand supplies the system's
 * backend, the ports of the installed role and whether the machine is a domain member.
 */
#include "host/firewall_command.h"

#include "common/installed_settings.h"
#include "common/local_only.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/text_compare.h"
#include "host/netsh_commands.h"
#include "host/nft_firewall.h"
#include "host/windows_firewall.h"
#include "os/firewall.h"
#include "os/registry.h"
#include "os/system_facts.h"

namespace cw {
namespace {

constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kStopped = 1115;

enum class Operation { Open, Close, Unknown };

// Case does not matter. "on", or any text starting with "cl" such as "close" or "clo", closes;
// "off", or text starting with "op", opens; anything else is Unknown.
Operation OperationOf(const std::string& argument) {
  if (EqualsNoCase(argument, "on") || StartsWithNoCase(argument, "cl")) return Operation::Close;
  if (EqualsNoCase(argument, "off") || StartsWithNoCase(argument, "op")) return Operation::Open;
  return Operation::Unknown;
}

// Returns the fallback when the key or value cannot be read, or the value is 0 or above 65535; for
// example, 70000 gives the fallback.
uint16_t PortSetting(const char* path, const char* name, uint16_t fallback) {
  os::RegKey key;
  uint32_t value = 0;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, path, false, key) != 0 ||
      key.ReadDword(name, value) != 0 || value == 0 || value > 65535) {
    return fallback;
  }
  return static_cast<uint16_t>(value);
}

// Runs the pending changes; the first failure is the result, the rest still run.
uint32_t Apply(const FirewallState& state, FirewallBackend& backend) {
  FirewallTraits traits = backend.Traits();
  uint32_t result = 0;
  // A successful change ends its progress line with a newline. A failure keeps only the first
  // status, the backend having printed its own error lines.
  auto keep = [&result](uint32_t status) {
    if (status == 0) Print("\n");
    else if (result == 0) result = status;
  };
  // The obsolete rule goes first, before the planned steps.
  if (state.forceRewrite) {
    if (ProcessStopEvent().IsSet()) return kStopped;
    Print("Delete old rule %s...", kObsoleteRuleName);
    keep(backend.DeleteObsolete());
  }
  for (const FirewallStep& step : PlanFirewallSteps(state)) {
    // A stop ends the run, keeping an earlier failure over kStopped.
    if (ProcessStopEvent().IsSet()) return result ? result : kStopped;
    const FirewallRow& row = state.rows[step.row];
    std::string profileText = FirewallProfileText(row.profiles, traits);
    Print("%s %s {%s}...", FirewallActionName(step.action), kFirewallRules[step.row].name,
          profileText.c_str());
    keep(backend.RunStep(step, state, profileText));
  }
  return result;
}

uint32_t Open(const FirewallSettings& settings, FirewallContext& context, FirewallState& state,
              bool& changed) {
  FirewallTraits traits = context.backend.Traits();
  FirewallProfiles wanted = settings.profiles;
  if (wanted.standard) {
    Print("Vista and above only has public, private, and domain profiles, not standard\n");
    return kInvalidParameter;
  }
  // With no profile named: the private profile, plus the domain profile only on a domain member.
  if (!wanted.Any()) {
    wanted.privateProfile = true;
    wanted.domain = context.domainMember;
  }
  if (uint32_t status = context.backend.CheckState()) return status;
  if (uint32_t status = context.backend.Load(state)) return status;
  // Duplicate rows alone count as a change.
  changed = !state.duplicates.empty();
  for (const auto& [row, port] : RowsToOpen(context.ports)) {
    if (EnsureFirewallRow(state.rows[row], row, wanted, port, traits)) changed = true;
  }
  if (!changed && !state.forceRewrite) return 0;
  // A forced rewrite with nothing else to change still runs Apply and reports changes.
  changed = true;
  return Apply(state, context.backend);
}

uint32_t Close(const FirewallSettings& settings, FirewallContext& context, FirewallState& state,
               bool& changed) {
  if (settings.profiles.Any()) {
    Print("Cannot close only specific profiles. Use -firewall:close without extra options\n");
    return kInvalidParameter;
  }
  if (uint32_t status = context.backend.CheckState()) return status;
  if (uint32_t status = context.backend.Load(state)) return status;
  // Close names no profiles of its own. Whether Apply runs depends on the rows
  // MarkFirewallRowsForClose marks, any duplicates and a forced rewrite.
  changed = MarkFirewallRowsForClose(state) || !state.duplicates.empty() || state.forceRewrite;
  uint32_t status = changed ? Apply(state, context.backend) : 0;
  // AfterClose runs even when nothing changed, but not after a failure.
  if (status == 0) status = context.backend.AfterClose();
  return status;
}

}  // namespace

uint32_t RunFirewallWith(const FirewallSettings& settings, FirewallContext& context) {
  Output().Heading("Firewall Control");
  Print("\n");
  if (uint32_t status = RefuseRemoteTarget(settings.target)) return status;
  Operation operation = OperationOf(settings.argument);
  if (operation == Operation::Unknown) {
    Print("Was expecting -firewall:open or -firewall:close\n");
    return kInvalidParameter;
  }
  Print(operation == Operation::Open ? "Firewall open ports for network time protocols\n"
                                     : "Firewall close ports for network time protocols\n");
  FirewallState state;
  ResetFirewallState(state);
  bool changed = false;
  uint32_t status = operation == Operation::Open ? Open(settings, context, state, changed)
                                                 : Close(settings, context, state, changed);
  if (status != 0) return status;
  Print(changed ? "Changes complete\n" : "No changes needed\n");
  // Notes are printed only after a successful open.
  if (operation == Operation::Open) context.backend.AfterOpen();
  return 0;
}

PortsOfRole ReadPortsOfRole(uint32_t roleNumber) {
  PortsOfRole ports;
  // Role numbers 1 to 3 read the server's three ports; any other role reads only the client's
  // monitor port. Each port falls back to its default (9911, 80 or 9910) when unset.
  ports.server = roleNumber >= 1 && roleNumber <= 3;
  if (ports.server) {
    const char* parameters = "Software\\Ashgrove\\Chronwell Server\\Parameters";
    ports.monitorPort = PortSetting(parameters, "CW2 Monitor Port", 9911);
    ports.httpPort = PortSetting(parameters, "HTTP Server Listen Port", 80);
    ports.alertPort =
        PortSetting("Software\\Ashgrove\\Chronwell II Audit Server\\Logs and Alerts\\Audit Data "
                    "Collection",
                    "Realtime Alert Sharing Port", 9910);
  } else {
    ports.monitorPort =
        PortSetting("Software\\Ashgrove\\Chronwell Client\\Parameters", "CW2 Monitor Port", 9911);
  }
  return ports;
}

std::unique_ptr<FirewallBackend> SystemFirewall() {
  // nftables when the system reports it, else the Windows firewall backend.
  if (os::SystemFirewallKind() == os::FirewallKind::Nftables) {
    return std::make_unique<NftFirewall>();
  }
  return std::make_unique<WindowsFirewall>();
}

uint32_t RunFirewallCommand(const FirewallSettings& settings) {
  std::unique_ptr<FirewallBackend> backend = SystemFirewall();
  FirewallContext context{*backend, ReadPortsOfRole(Installed().roleNumber),
                          os::QueryDomainRole() != os::DomainRole::Standalone};
  return RunFirewallWith(settings, context);
}

}  // namespace cw
