/*
 * Holds the table of the thirteen rules and the pure steps that turn what a backend found into
 * changes. A run calls ResetFirewallState, then TakeFoundRule for each rule found; then
 * EnsureFirewallRow for each pair RowsToOpen gives, or MarkFirewallRowsForClose. PlanFirewallSteps
 * then reads the dirty rows and the duplicates into ordered steps, so the row flags are the only
 * link between marking and planning.
 */
#include "host/firewall_rules.h"

#include "common/text_compare.h"

namespace cw {

const std::array<FirewallRuleRow, kFirewallRuleCount> kFirewallRules = {{
    {"Chronwell II CW2-UDP", 9909, Transport::Udp},
    {"Chronwell II CW2-TCP", 9909, Transport::Tcp},
    {"Chronwell II PTPv2-Event", 319, Transport::Udp},
    {"Chronwell II PTPv2-General", 320, Transport::Udp},
    {"Chronwell II NTP", 123, Transport::Udp},
    {"Chronwell II Daytime-UDP", 13, Transport::Udp},
    {"Chronwell II Daytime-TCP", 13, Transport::Tcp},
    {"Chronwell II TIME/ITP-UDP", 37, Transport::Udp},
    {"Chronwell II TIME/ITP-TCP", 37, Transport::Tcp},
    {"Chronwell II Status Monitor-UDP", 9911, Transport::Udp},
    {"Chronwell II Status Monitor-TCP", 9911, Transport::Tcp},
    {"Chronwell II Real-Time Alert Sharing", 9910, Transport::Tcp},
    {"Chronwell II CW2-HTTP", 80, Transport::Tcp},
}};

void ResetFirewallState(FirewallState& state) {
  for (size_t i = 0; i < kFirewallRuleCount; ++i) {
    state.rows[i] = FirewallRow{};
    // Rows start at the table's default port, so a row never found still has a port to add its
    // rule with.
    state.rows[i].port = kFirewallRules[i].defaultPort;
  }
  state.forceRewrite = false;
  state.duplicates.clear();
}

void TakeFoundRule(FirewallState& state, const FoundRule& rule) {
  if (rule.row >= kFirewallRuleCount) return;
  FirewallRow& row = state.rows[rule.row];
  if (row.exists) {
    // Only a copy that is exactly ours is deleted; anything else is someone else's rule.
    if (rule.name == kFirewallRules[rule.row].name) state.duplicates.push_back(rule);
    return;
  }
  row.exists = true;
  row.key = rule.key;
  row.foundName = rule.name;
  row.port = rule.port;
  row.enabled = rule.enabled;
  row.profiles = rule.profiles;
  // The name compare ignores case, so a rule whose name differs only in letter case still fills
  // the row, but is flagged; EnsureFirewallRow turns that flag into a change.
  row.nameDiffers = !EqualsNoCase(rule.name, kFirewallRules[rule.row].name);
}

bool EnsureFirewallRow(FirewallRow& row, size_t index, const FirewallProfiles& wanted,
                       uint16_t port, const FirewallTraits& traits) {
  bool changed = false;
  // A row never found has enabled false, so it always turns dirty here and is planned as an Add.
  if (!row.enabled) {
    row.enable = true;
    changed = true;
  }
  if (traits.hasProfiles) {
    FirewallProfiles& have = row.profiles;
    // Extra profiles are stripped only from a rule that has some, then the wanted ones are added.
    // Example: have Public and Domain, want Private and Domain: the first loop clears Public, the
    // second sets Private.
    if (have.Any()) {
      bool* flags[] = {&have.publicProfile, &have.privateProfile, &have.domain, &have.standard};
      const bool want[] = {wanted.publicProfile, wanted.privateProfile, wanted.domain,
                           wanted.standard};
      for (size_t i = 0; i < 4; ++i) {
        if (*flags[i] && !want[i]) {
          *flags[i] = false;
          row.profilesChanged = changed = true;
        }
      }
    }
    bool* flags[] = {&have.publicProfile, &have.privateProfile, &have.domain, &have.standard};
    const bool want[] = {wanted.publicProfile, wanted.privateProfile, wanted.domain,
                         wanted.standard};
    for (size_t i = 0; i < 4; ++i) {
      if (want[i] && !*flags[i]) {
        *flags[i] = true;
        row.profilesChanged = changed = true;
      }
    }
  }
  // Port 0 keeps the row's port; a monitor port of 9911 on a rule found at 9000 moves it to 9911.
  if (port != 0 && port != row.port) {
    row.port = port;
    row.portChanged = changed = true;
  }
  if (row.exists) {
    if (row.nameDiffers) changed = true;
  } else {
    // A new row takes the table name, so its Add step carries the name to create.
    row.foundName = kFirewallRules[index].name;
  }
  if (changed) row.dirty = true;
  return changed;
}

bool MarkFirewallRowsForClose(FirewallState& state) {
  bool any = false;
  for (FirewallRow& row : state.rows) {
    if (!row.exists) continue;
    // Each existing row becomes a Delete; the duplicates are planned for deletion whatever this
    // returns.
    row.remove = row.dirty = any = true;
  }
  return any;
}

std::string FirewallProfileText(const FirewallProfiles& profiles, const FirewallTraits& traits) {
  if (!traits.hasProfiles) return "All";
  std::string text;
  const std::pair<bool, const char*> parts[] = {{profiles.publicProfile, "Public"},
                                                {profiles.privateProfile, "Private"},
                                                {profiles.domain, "Domain"}};
  for (const auto& [set, name] : parts) {
    if (!set) continue;
    if (!text.empty()) text += ',';
    text += name;
  }
  // Example: Public and Domain set give "Public,Domain".
  return text.empty() ? "All" : text;
}

std::vector<std::pair<size_t, uint16_t>> RowsToOpen(const PortsOfRole& ports) {
  // These five rows are opened for every role, at fixed ports. A server also gets the monitor,
  // HTTP and alert rows at its own ports, plus Daytime and TIME. Other roles get only the two
  // monitor rows.
  std::vector<std::pair<size_t, uint16_t>> rows = {{0, 9909}, {1, 9909}, {2, 319}, {3, 320},
                                                   {4, 123}};
  if (ports.server) {
    const std::pair<size_t, uint16_t> more[] = {
        {9, ports.monitorPort}, {10, ports.monitorPort}, {12, ports.httpPort},
        {11, ports.alertPort},  {5, 13},                 {6, 13},
        {7, 37},                {8, 37}};
    rows.insert(rows.end(), std::begin(more), std::end(more));
  } else {
    rows.push_back({9, ports.monitorPort});
    rows.push_back({10, ports.monitorPort});
  }
  return rows;
}

const char* FirewallActionName(FirewallAction action) {
  switch (action) {
    case FirewallAction::Add: return "Add";
    case FirewallAction::Update: return "Update";
    case FirewallAction::Delete: return "Delete";
  }
  return "";
}

std::vector<FirewallStep> PlanFirewallSteps(const FirewallState& state) {
  std::vector<FirewallStep> steps;
  for (const FoundRule& copy : state.duplicates) {
    // Duplicates are deleted first, each by its own key, with `duplicate` set.
    steps.push_back({FirewallAction::Delete, copy.row, copy.key, copy.name, true});
  }
  for (size_t i = 0; i < kFirewallRuleCount; ++i) {
    const FirewallRow& row = state.rows[i];
    if (!row.dirty) continue;
    // remove wins over exists, so a row marked for close is a Delete even though it exists.
    FirewallAction action = row.remove   ? FirewallAction::Delete
                            : row.exists ? FirewallAction::Update
                                         : FirewallAction::Add;
    steps.push_back({action, i, row.exists ? row.key : "", row.foundName, false});
  }
  return steps;
}

}  // namespace cw
