/*
 * Classifies one firewall policy value. Our obsolete rule is known by its value name, and one of
 * our rows by a fixed value name or an exact name field. For our rows, the port, the enabled flag
 * and the profiles are read from the '|'-separated text. The helpers search without regard to case
 * and return an empty optional where the text does not fit, which ReadPolicyValue turns into
 * NotOurs.
 */
#include "host/windows_rule_string.h"

#include <optional>
#include <utility>

#include "common/text_compare.h"

namespace cw {
namespace {

// Our rules' fixed value names in the policy.
constexpr std::pair<const char*, size_t> kValueNames[] = {
    {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AA}", 0}, {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AC}", 9},
    {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AD}", 4}, {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AE}", 2},
    {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AF}", 3}, {"{B6E2C0D4-8A1F-4c37-A5D9-6F04E2B791F1}", 1},
    {"{B6E2C0D4-8A1F-4c37-A5D9-6F04E2B791F2}", 11}, {"{B6E2C0D4-8A1F-4c37-A5D9-6F04E2B791F3}", 10},
};
constexpr char kObsoleteValueName[] = "{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AB}";

// Gives npos when part is longer than what is left of text; an empty part matches at from.
size_t FindNoCase(std::string_view text, std::string_view part, size_t from = 0) {
  for (size_t i = from; i + part.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, part.size()), part)) return i;
  }
  return std::string_view::npos;
}

// The text of a field up to the next '|' (or the end).
std::optional<std::string_view> Field(std::string_view data, std::string_view tag) {
  size_t at = FindNoCase(data, tag);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = data.substr(at + tag.size());
  // With no later '|' the field runs to the end; "|lport=123|x" gives "123".
  return rest.substr(0, rest.find('|'));
}

// Exactly one port, 1 to 65535, in plain decimal.
std::optional<uint16_t> Port(std::string_view text) {
  // At most five digits keeps the sum far from overflow; "99999" passes here and is refused by the
  // range check, and "080" is taken as 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool SafeName(std::string_view name) {
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Quotes and control characters are refused because the name is passed on as a quoted netsh
    // argument.
    if (c == '"' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::optional<size_t> RowOf(std::string_view valueName, std::string_view data) {
  // A known value name picks its row even when the name field differs.
  for (const auto& [name, row] : kValueNames) {
    if (EqualsNoCase(valueName, name)) return row;
  }
  // Otherwise by the name field: exactly a row's name, so "Chronwell II NTP (lab)" is not ours.
  std::optional<std::string_view> name = Field(data, "|name=");
  if (!name) return std::nullopt;
  for (size_t i = 0; i < kFirewallRuleCount; ++i) {
    if (EqualsNoCase(*name, kFirewallRules[i].name)) return i;
  }
  return std::nullopt;
}

}  // namespace

PolicyValue ReadPolicyValue(std::string_view valueName, std::string_view data) {
  PolicyValue out;
  if (EqualsNoCase(valueName, kObsoleteValueName)) {
    out.kind = PolicyValueKind::Obsolete;
    return out;
  }
  std::optional<size_t> row = RowOf(valueName, data);
  if (!row) return out;
  // A rule counts as UDP only with protocol=17 between separators; a rule whose protocol differs
  // from its row's transport stays not ours.
  bool udp = FindNoCase(data, "|protocol=17|") != std::string_view::npos;
  if (udp != (kFirewallRules[*row].transport == Transport::Udp)) return out;
  std::optional<std::string_view> name = Field(data, "|name=");
  std::optional<std::string_view> portText = Field(data, "|lport=");
  if (!name || !portText) return out;
  std::optional<uint16_t> port = Port(*portText);
  if (!port) return out;

  FoundRule& rule = out.rule;
  rule.row = *row;
  rule.key = std::string(valueName);
  rule.name = std::string(*name);
  // Row, key and name are filled before this check, so an Unsafe result can still be reported.
  if (!SafeName(*name)) {
    out.kind = PolicyValueKind::Unsafe;
    return out;
  }
  rule.port = *port;
  rule.enabled = FindNoCase(data, "|active=true|") != std::string_view::npos;
  // Without any profile field the rule holds for all three profiles; with one, each profile is set
  // only by its own exact field.
  if (FindNoCase(data, "|profile=") != std::string_view::npos) {
    rule.profiles.publicProfile = FindNoCase(data, "|profile=public|") != std::string_view::npos;
    rule.profiles.privateProfile = FindNoCase(data, "|profile=private|") != std::string_view::npos;
    rule.profiles.domain = FindNoCase(data, "|profile=domain|") != std::string_view::npos;
  } else {
    rule.profiles.publicProfile = rule.profiles.privateProfile = rule.profiles.domain = true;
  }
  out.kind = PolicyValueKind::Ours;
  return out;
}

}  // namespace cw
