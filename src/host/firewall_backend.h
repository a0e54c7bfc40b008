#pragma once
// What the firewall command needs of a firewall: its state, its rules of ours, and one change at
// a time. Each backend prints its own error lines; the command prints the progress.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/firewall_rules.h"

namespace cw {

class FirewallBackend {
 public:
  virtual ~FirewallBackend() = default;
  virtual FirewallTraits Traits() const = 0;
  // Whether the firewall can be changed now; prints the error text when not.
  virtual uint32_t CheckState() = 0;
  // Fills the rows (already reset) from the firewall; a failure ends the command.
  virtual uint32_t Load(FirewallState& state) = 0;
  // Deletes the obsolete rule (after its progress line).
  virtual uint32_t DeleteObsolete() = 0;
  // Carries one step out (after its progress line); prints the error lines on failure.
  virtual uint32_t RunStep(const FirewallStep& step, const FirewallState& state,
                           const std::string& profileText) = 0;
  // After a successful close: tidies what the rules lived in.
  virtual uint32_t AfterClose() { return 0; }
  // After a successful open: notes on what could still block the rules (read-only).
  virtual void AfterOpen() {}
};

// The system's firewall (nftables on Linux, the Windows firewall through netsh).
std::unique_ptr<FirewallBackend> SystemFirewall();

// Runs the firewall's program (argument vector, optional input) and turns its outcome into the
// command's status: the launch error, 258 when it ran out of time (killed and reaped), 1066 when
// it exited non-zero, else 0. On failure prints "\nError %u, retcode %u\n" and, when
// `showMessage`, what the program wrote to standard error (capped).
uint32_t RunFirewallProgram(std::vector<std::string> argv, const std::string* input,
                            bool showMessage, std::string* output = nullptr);

}  // namespace cw
