/*
 * Reads nft's JSON listings with nlohmann::json and builds command batches as JSON documents.
 * Every reader first goes through Objects, which bounds size and nesting with a cheap scan, parses
 * without exceptions and hands back the "nftables" array. A rule is recognised as a row's only
 * when its comment equals a kFirewallRules name and its expression is the single match-and-accept
 * shape that RuleBody builds, so rules written here read back as ours. Batch wraps a command array
 * as {"nftables": [...]} and serialises it.
 */
#include "host/nft_json.h"

#include <nlohmann/json.hpp>

namespace cw {
namespace {

using Json = nlohmann::json;

// Depth of nesting, counted outside strings; stops counting past the cap.
bool WithinLimits(std::string_view text) {
  // Brackets inside strings are skipped, honouring backslash escapes. A closing bracket at depth 0
  // is ignored rather than refused. With a cap of 64, the 65th nested opening bracket refuses the
  // text.
  if (text.size() > kNftJsonMaxBytes) return false;
  size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') {
      if (++depth > kNftJsonMaxDepth) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The listing's objects ({"nftables": [ ... ]}), or false.
bool Objects(std::string_view text, Json& doc, const Json*& list) {
  if (!WithinLimits(text)) return false;
  // With exceptions off, text that is not JSON becomes a discarded value instead of throwing.
  doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto it = doc.find("nftables");
  if (it == doc.end() || !it->is_array()) return false;
  list = &*it;
  return true;
}

// Returns null for a non-object or a missing key, so callers can chain lookups without checking
// types first.
const Json* Member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool IsText(const Json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool IsOurTable(const Json& object) {
  return IsText(Member(object, "family"), kNftFamily) && IsText(Member(object, "table"), kNftTable);
}

// "udp|tcp dport N accept" with N in 1..65535, else false.
bool SinglePortAccept(const Json& expr, Transport& transport, uint16_t& port) {
  // The expected shape is
  // [{"match":{"op":"==","left":{"payload":{"protocol":"udp","field":"dport"}},"right":N}},{"accept":null}].
  // Any extra expression refuses the rule.
  if (!expr.is_array() || expr.size() != 2) return false;
  const Json* match = Member(expr[0], "match");
  const Json* accept = Member(expr[1], "accept");
  if (!match || !accept || !accept->is_null()) return false;
  if (!IsText(Member(*match, "op"), "==")) return false;
  const Json* left = Member(*match, "left");
  const Json* payload = left ? Member(*left, "payload") : nullptr;
  if (!payload || !IsText(Member(*payload, "field"), "dport")) return false;
  if (IsText(Member(*payload, "protocol"), "udp")) transport = Transport::Udp;
  else if (IsText(Member(*payload, "protocol"), "tcp")) transport = Transport::Tcp;
  else return false;
  const Json* right = Member(*match, "right");
  // Only an unsigned integer is accepted, so a negative number, a string or a set of ports is
  // refused.
  if (!right || !right->is_number_unsigned()) return false;
  uint64_t value = right->get<uint64_t>();
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// The comment must equal a row's name in full; the first matching row wins.
bool RowOfComment(const Json* comment, size_t& row) {
  if (!comment || !comment->is_string()) return false;
  const std::string& text = comment->get_ref<const std::string&>();
  for (size_t i = 0; i < kFirewallRuleCount; ++i) {
    if (text == kFirewallRules[i].name) {
      row = i;
      return true;
    }
  }
  return false;
}

// Builds the same shape that SinglePortAccept accepts, with the row's name as the comment, so the
// rule is found again by ReadNftTable.
Json RuleBody(size_t row, uint16_t port) {
  const FirewallRuleRow& rule = kFirewallRules[row];
  Json payload = {{"protocol", rule.transport == Transport::Udp ? "udp" : "tcp"},
                  {"field", "dport"}};
  Json match = {{"op", "=="}, {"left", {{"payload", payload}}}, {"right", port}};
  return {{"family", kNftFamily},
          {"table", kNftTable},
          {"chain", kNftChain},
          {"comment", rule.name},
          {"expr", Json::array({{{"match", match}}, {{"accept", nullptr}}})}};
}

std::string Batch(Json commands) { return Json{{"nftables", std::move(commands)}}.dump(); }

}  // namespace

uint32_t ReadNftTableExists(std::string_view json, bool& exists) {
  exists = false;
  Json doc;
  const Json* list = nullptr;
  if (!Objects(json, doc, list)) return 13;
  for (const Json& object : *list) {
    const Json* table = Member(object, "table");
    // Any other object in the listing is ignored.
    if (table && IsText(Member(*table, "family"), kNftFamily) &&
        IsText(Member(*table, "name"), kNftTable)) {
      exists = true;
    }
  }
  return 0;
}

uint32_t ReadNftTable(std::string_view json, NftTableView& out) {
  out = NftTableView{};
  Json doc;
  const Json* list = nullptr;
  if (!Objects(json, doc, list)) return 13;
  for (const Json& object : *list) {
    // Each element must be an object with a single key naming its kind; anything else refuses the
    // whole listing with 13.
    if (!object.is_object() || object.size() != 1) return 13;
    const std::string& kind = object.begin().key();
    const Json& body = object.begin().value();
    if (kind == "metainfo" || kind == "table") continue;
    if (kind == "chain") {
      // A policy other than accept on our chain, or any other chain, means the table may not be
      // removed on close.
      if (IsText(Member(body, "name"), kNftChain) && IsText(Member(body, "family"), kNftFamily)) {
        out.chainExists = true;
        if (!IsText(Member(body, "policy"), "accept")) out.onlyOurs = false;
      } else {
        out.onlyOurs = false;
      }
      continue;
    }
    if (kind != "rule") {
      out.onlyOurs = false;  // sets, maps, counters ...: someone else's
      continue;
    }
    FoundRule rule;
    Transport transport = Transport::Udp;
    const Json* handle = Member(body, "handle");
    const Json* expr = Member(body, "expr");
    // Every condition must hold. A tcp rule whose comment names a udp row is not ours.
    bool ours = IsOurTable(body) && IsText(Member(body, "chain"), kNftChain) && handle &&
                handle->is_number_unsigned() && RowOfComment(Member(body, "comment"), rule.row) &&
                expr && SinglePortAccept(*expr, transport, rule.port) &&
                transport == kFirewallRules[rule.row].transport;
    if (!ours) {
      out.onlyOurs = false;
      continue;
    }
    // The decimal handle becomes the key that HandleOf turns back into a number.
    rule.key = std::to_string(handle->get<uint64_t>());
    rule.name = kFirewallRules[rule.row].name;
    rule.enabled = true;
    // Fixed values, since an nft rule carries no enabled flag or profiles.
    rule.profiles = {true, true, true, false};
    out.ours.push_back(std::move(rule));
  }
  return 0;
}

// Keeps only input-hook chains with policy drop in the ip, ip6 or inet families, leaving out our
// own table. Elements without the needed strings are skipped.
uint32_t ReadNftDropChains(std::string_view json, std::vector<NftDropChain>& out) {
  out.clear();
  Json doc;
  const Json* list = nullptr;
  if (!Objects(json, doc, list)) return 13;
  for (const Json& object : *list) {
    const Json* chain = Member(object, "chain");
    if (!chain || !IsText(Member(*chain, "hook"), "input") ||
        !IsText(Member(*chain, "policy"), "drop")) {
      continue;
    }
    const Json* family = Member(*chain, "family");
    const Json* table = Member(*chain, "table");
    const Json* name = Member(*chain, "name");
    if (!family || !family->is_string() || !table || !table->is_string() || !name ||
        !name->is_string()) {
      continue;
    }
    const std::string& f = family->get_ref<const std::string&>();
    if (f != "ip" && f != "ip6" && f != "inet") continue;
    if (f == kNftFamily && table->get_ref<const std::string&>() == kNftTable) continue;
    out.push_back({f, table->get<std::string>(), name->get<std::string>()});
  }
  return 0;
}

// Commands go in this order within one batch, so the table and chain are declared before the rule
// is inserted into them.
std::string NftInsertBatch(bool addTable, bool addChain, size_t row, uint16_t port) {
  Json commands = Json::array();
  if (addTable) {
    commands.push_back({{"add", {{"table", {{"family", kNftFamily}, {"name", kNftTable}}}}}});
  }
  if (addChain) {
    commands.push_back({{"add",
                         {{"chain",
                           {{"family", kNftFamily},
                            {"table", kNftTable},
                            {"name", kNftChain},
                            {"type", "filter"},
                            {"hook", "input"},
                            {"prio", 0},
                            {"policy", "accept"}}}}}});
  }
  commands.push_back({{"insert", {{"rule", RuleBody(row, port)}}}});
  return Batch(std::move(commands));
}

// The rule is addressed by its handle, and its whole body is rebuilt from the row: comment,
// protocol and port are all rewritten.
std::string NftReplaceBatch(uint64_t handle, size_t row, uint16_t port) {
  Json rule = RuleBody(row, port);
  rule["handle"] = handle;
  return Batch(Json::array({{{"replace", {{"rule", rule}}}}}));
}

// Addressed by handle alone; the body is not compared.
std::string NftDeleteRuleBatch(uint64_t handle) {
  return Batch(Json::array({{{"delete",
                              {{"rule",
                                {{"family", kNftFamily},
                                 {"table", kNftTable},
                                 {"chain", kNftChain},
                                 {"handle", handle}}}}}}}));
}

// Removes the table with everything in it. NftFirewall calls it only when onlyOurs is set.
std::string NftDeleteTableBatch() {
  return Batch(
      Json::array({{{"delete", {{"table", {{"family", kNftFamily}, {"name", kNftTable}}}}}}}));
}

}  // namespace cw
