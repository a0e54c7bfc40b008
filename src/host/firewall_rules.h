#pragma once
// The firewall rule engine: the thirteen inbound rules of the time protocols, what was found of
// them, and the changes that bring them to the wanted state. Pure logic over what a backend read
// (Windows policy or nftables); the backend carries the steps out.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cw {

enum class Transport { Udp, Tcp };

struct FirewallRuleRow {
  const char* name;
  uint16_t defaultPort;
  Transport transport;
};

inline constexpr size_t kFirewallRuleCount = 13;
// Row n of the table is index n - 1.
extern const std::array<FirewallRuleRow, kFirewallRuleCount> kFirewallRules;

struct FirewallProfiles {
  bool publicProfile = false;
  bool privateProfile = false;
  bool domain = false;
  bool standard = false;
  bool Any() const { return publicProfile || privateProfile || domain || standard; }
};

// A rule as a backend found it, already tied to a row. `key` addresses it for a change: the
// policy value's name (Windows) or the rule's handle (nftables).
struct FoundRule {
  size_t row = 0;  // index into kFirewallRules
  std::string key;
  std::string name;
  uint16_t port = 0;
  bool enabled = false;
  FirewallProfiles profiles;
};

struct FirewallRow {
  std::string foundName;
  std::string key;
  uint16_t port = 0;
  bool exists = false;
  bool enabled = false;
  FirewallProfiles profiles;
  // Pending changes.
  bool nameDiffers = false;
  bool portChanged = false;
  bool profilesChanged = false;
  bool enable = false;
  bool disable = false;
  bool remove = false;
  bool dirty = false;
};

struct FirewallState {
  std::array<FirewallRow, kFirewallRuleCount> rows;
  // An obsolete rule of ours was seen and must be deleted.
  bool forceRewrite = false;
  // Further copies of a row's rule (the first one found is the row's): deleted by the apply.
  std::vector<FoundRule> duplicates;
};

// Every row back to "not found" with its default port; nothing pending.
void ResetFirewallState(FirewallState& state);
// Takes a found rule into its row, or into the duplicates when the row already has one.
void TakeFoundRule(FirewallState& state, const FoundRule& rule);

// Whether the backend knows profiles (Windows) or reads every rule as all of them (nftables).
struct FirewallTraits {
  bool hasProfiles = true;
};

// Brings a row to enabled, exactly the wanted profiles and `port` (0 keeps its port); true when
// anything changed.
bool EnsureFirewallRow(FirewallRow& row, size_t index, const FirewallProfiles& wanted,
                       uint16_t port, const FirewallTraits& traits);
// Marks every existing row for deletion; true when any exists.
bool MarkFirewallRowsForClose(FirewallState& state);

// "Public,Private,Domain" in that order for the set ones, "All" when none is set (or the backend
// has no profiles).
std::string FirewallProfileText(const FirewallProfiles& profiles, const FirewallTraits& traits);

// The ports of the rows an open ensures, in the order it ensures them: (row index, port).
struct PortsOfRole {
  bool server = false;
  uint16_t monitorPort = 9911;
  uint16_t httpPort = 80;
  uint16_t alertPort = 9910;
};
std::vector<std::pair<size_t, uint16_t>> RowsToOpen(const PortsOfRole& ports);

enum class FirewallAction { Add, Update, Delete };
const char* FirewallActionName(FirewallAction action);  // "Add", "Update", "Delete"

// One change for the backend, in the order they run.
struct FirewallStep {
  FirewallAction action = FirewallAction::Add;
  size_t row = 0;
  // The rule a Delete or Update addresses (key and found name); empty for an Add.
  std::string key;
  std::string foundName;
  bool duplicate = false;  // a further copy of the row's rule
};
// The duplicates' deletions first, then the dirty rows in table order.
std::vector<FirewallStep> PlanFirewallSteps(const FirewallState& state);

}  // namespace cw
