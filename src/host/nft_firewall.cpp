// The firewall backend of nftables: our rules in table inet chronwell, chain input, read with
// `nft -j` and changed by JSON batches on the standard input of `nft -j -f -`.
#include "host/nft_firewall.h"

#include <cstdlib>

#include "common/print.h"
#include "host/nft_json.h"
#include "os/firewall.h"

namespace cw {
namespace {

// The key must be 1 to 19 decimal digits. Even 9999999999999999999 fits in 64 bits, so the
// accumulation cannot overflow.
bool HandleOf(const std::string& key, uint64_t& handle) {
  if (key.empty() || key.size() > 19) return false;
  handle = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    handle = handle * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// Runs nft with "-j" and the words, capturing standard output into json. A failed lookup of the
// program path is returned unchanged.
uint32_t NftFirewall::List(std::vector<std::string> words, std::string& json) {
  std::string nft;
  if (uint32_t status = os::FirewallProgramPath(nft)) return status;
  std::vector<std::string> argv = {nft, "-j"};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunFirewallProgram(std::move(argv), nullptr, true, &json);
}

uint32_t NftFirewall::Batch(const std::string& batch) {
  std::string nft;
  if (uint32_t status = os::FirewallProgramPath(nft)) return status;
  // The batch is fed to nft on its standard input.
  return RunFirewallProgram({nft, "-j", "-f", "-"}, &batch, true);
}

uint32_t NftFirewall::CheckState() {
  std::string json;
  uint32_t status = List({"list", "tables"}, json);
  // tableExists_ is set here. Load and RunStep depend on it, so CheckState must run first.
  if (status == 0) status = ReadNftTableExists(json, tableExists_);
  if (status != 0) Print("Could not read the current state of the nftables firewall\n");
  return status;
}

uint32_t NftFirewall::Load(FirewallState& state) {
  view_ = NftTableView{};
  // view_ is already reset, so a later AfterClose sees no table and removes nothing.
  if (!tableExists_) return 0;  // no table: no rules of ours
  std::string json;
  uint32_t status = List({"-a", "list", "table", kNftFamily, kNftTable}, json);
  if (status == 0) status = ReadNftTable(json, view_);
  if (status != 0) {
    Print("Could not read the rules of table %s %s\n", kNftFamily, kNftTable);
    return status;
  }
  for (const FoundRule& rule : view_.ours) TakeFoundRule(state, rule);
  return 0;
}

uint32_t NftFirewall::RunStep(const FirewallStep& step, const FirewallState& state,
                              const std::string&) {
  const FirewallRow& row = state.rows[step.row];
  uint64_t handle = 0;
  // Update and Delete need a numeric handle from the key. A key that is not one stops the step
  // with 13 before nft runs.
  if (step.action != FirewallAction::Add && !HandleOf(step.key, handle)) {
    Print("\nError %u, retcode %u\n", 13u, 5u);
    return 13;
  }
  std::string batch;
  switch (step.action) {
    case FirewallAction::Add:
      // The table and chain are added in the same batch only when the last reading found them
      // absent.
      batch = NftInsertBatch(!tableExists_, !view_.chainExists, step.row, row.port);
      break;
    case FirewallAction::Update:
      batch = NftReplaceBatch(handle, step.row, row.port);
      break;
    case FirewallAction::Delete:
      batch = NftDeleteRuleBatch(handle);
      break;
  }
  uint32_t status = Batch(batch);
  // Marks both as present so later adds in this run do not declare them again.
  if (status == 0 && step.action == FirewallAction::Add) tableExists_ = view_.chainExists = true;
  return status;
}

uint32_t NftFirewall::AfterClose() {
  // Our rules are gone; the table goes too when nothing else was in it.
  if (!tableExists_ || !view_.onlyOurs) return 0;
  uint32_t status = Batch(NftDeleteTableBatch());
  if (status == 0) tableExists_ = false;
  return status;
}

void NftFirewall::AfterOpen() {
  std::string json;
  std::vector<NftDropChain> chains;
  // Failing to list or parse the chains just prints no notes.
  if (List({"list", "chains"}, json) != 0 || ReadNftDropChains(json, chains) != 0) return;
  for (const NftDropChain& c : chains) {
    Print("Note: table %s %s chain %s drops by policy; rules in table inet chronwell cannot lift "
          "it\n",
          c.family.c_str(), c.table.c_str(), c.chain.c_str());
  }
}

}  // namespace cw
