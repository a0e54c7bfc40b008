// nftables' JSON: which listed rules are ours, the limits on what is parsed, and the batches
// (golden JSON) that change only our table.
#include <gtest/gtest.h>

#include <string>

#include "host/nft_json.h"

namespace {

// Comment, port and handle are spliced in as raw JSON, so callers supply their own quotes and can
// pass a string handle, a set or escapes instead. extra adds one more expression before the
// accept.
std::string Rule(const std::string& comment, const std::string& proto, const std::string& port,
                 const std::string& handle = "4", const std::string& extra = "") {
  return R"({"rule":{"family":"inet","table":"chronwell","chain":"input","handle":)" + handle +
         R"(,"comment":)" + comment + R"(,"expr":[{"match":{"op":"==","left":{"payload":{"protocol":")" +
         proto + R"(","field":"dport"}},"right":)" + port + "}}," + extra + R"({"accept":null}]}})";
}

// Wraps objects in a listing that already holds our inet table and its input chain with the given
// policy.
std::string Listing(const std::string& objects, const std::string& policy = "accept") {
  return R"({"nftables":[{"metainfo":{"version":"1.0.6"}},{"table":{"family":"inet","name":"chronwell","handle":1}},)"
         R"({"chain":{"family":"inet","table":"chronwell","name":"input","handle":1,"type":"filter","hook":"input","prio":0,"policy":")" +
         policy + R"("}})" + (objects.empty() ? "" : "," + objects) + "]}";
}

TEST(NftJsonReader, OnlyExactSinglePortAcceptRulesAreOurs) {
  struct Case {
    std::string rule;
    bool ours;
  };
  // A rule is ours only if all of these hold: its comment matches exactly (case and suffix
  // included), its transport and port fit that comment, the port is a single number from 1 to
  // 65535, no other expression sits between the match and the accept, and the handle is numeric.
  // With one rule in the chain, onlyOurs gives the same answer.
  const Case cases[] = {
      {Rule(R"("Chronwell II NTP")", "udp", "123"), true},
      {Rule("\"Chronwell II NTP (lab)\"", "udp", "123"), false},
      {Rule(R"("\"x\" ; flush ruleset")", "udp", "123"), false},
      {Rule(R"("chronwell ii ntp")", "udp", "123"), false},
      {Rule(R"("Chronwell II NTP")", "tcp", "123"), false},  // transport of another row
      {Rule(R"("Chronwell II NTP")", "udp", "0"), false},
      {Rule(R"("Chronwell II NTP")", "udp", "65536"), false},
      {Rule(R"("Chronwell II NTP")", "udp", R"({"set":[123,124]})"), false},
      {Rule(R"("Chronwell II NTP")", "udp", "123", "4", R"({"counter":{"packets":0,"bytes":0}},)"),
       false},
      {Rule(R"("Chronwell II NTP")", "udp", "123", R"("4")"), false},  // handle not a number
      {Rule(R"("Chronwell II CW2-TCP")", "tcp", "9909"), true},
  };
  for (const Case& c : cases) {
    cw::NftTableView view;
    ASSERT_EQ(cw::ReadNftTable(Listing(c.rule), view), 0u) << c.rule;
    EXPECT_EQ(view.ours.size(), c.ours ? 1u : 0u) << c.rule;
    EXPECT_EQ(view.onlyOurs, c.ours) << c.rule;
    EXPECT_TRUE(view.chainExists);
  }
  cw::NftTableView view;
  // Row 4 is the NTP/udp entry, matching the golden batches, and key holds the handle as text.
  ASSERT_EQ(cw::ReadNftTable(Listing(Rule(R"("Chronwell II NTP")", "udp", "123", "17")), view), 0u);
  ASSERT_EQ(view.ours.size(), 1u);
  EXPECT_EQ(view.ours[0].row, 4u);
  EXPECT_EQ(view.ours[0].key, "17");
  EXPECT_EQ(view.ours[0].port, 123);
}

TEST(NftJsonReader, TableThatMayBeRemoved) {
  cw::NftTableView view;
  // The table counts as only ours when nothing else is in it. A drop policy or a set object clears
  // onlyOurs, while an empty chain with an accept policy keeps it.
  ASSERT_EQ(cw::ReadNftTable(Listing(Rule(R"("Chronwell II NTP")", "udp", "123"), "drop"), view), 0u);
  EXPECT_FALSE(view.onlyOurs);  // the test's own drop policy
  ASSERT_EQ(cw::ReadNftTable(
                Listing(R"({"set":{"family":"inet","table":"chronwell","name":"s","type":"ipv4_addr"}})"),
                view),
            0u);
  EXPECT_FALSE(view.onlyOurs);
  ASSERT_EQ(cw::ReadNftTable(Listing(""), view), 0u);
  EXPECT_TRUE(view.onlyOurs);
}

TEST(NftJsonReader, RefusesWhatIsNotAListingOrTooDeep) {
  cw::NftTableView view;
  bool exists = true;
  // Each of these returns 13: empty text, a bare array, a non-array nftables member, truncated
  // JSON, null, and a number where an object belongs.
  for (std::string bad : {"", "[]", "{\"nftables\":{}}", "{\"nftables\":[", "null", "{\"nftables\":[1]}"}) {
    EXPECT_EQ(cw::ReadNftTable(bad, view), 13u) << bad;
  }
  // 100 nested arrays go past the depth limit, but 100 brackets inside a string are plain text and
  // do not count.
  std::string deep = "{\"nftables\":[" + std::string(100, '[') + std::string(100, ']') + "]}";
  EXPECT_EQ(cw::ReadNftTableExists(deep, exists), 13u);
  std::string brackets_in_text = "{\"nftables\":[{\"table\":{\"family\":\"inet\",\"name\":\"chronwell\","
                                 "\"comment\":\"" + std::string(100, '[') + "\"}}]}";
  EXPECT_EQ(cw::ReadNftTableExists(brackets_in_text, exists), 0u);
  EXPECT_TRUE(exists);
  // One byte over kNftJsonMaxBytes is refused even when it is all whitespace.
  EXPECT_EQ(cw::ReadNftTableExists(std::string(cw::kNftJsonMaxBytes + 1, ' '), exists), 13u);
  // Only the inet family counts, so an ip table with our name does not exist for this check.
  EXPECT_EQ(cw::ReadNftTableExists(R"({"nftables":[{"table":{"family":"ip","name":"chronwell"}}]})",
                                   exists),
            0u);
  EXPECT_FALSE(exists);
}

TEST(NftJsonReader, DropChainsOutsideOurTable) {
  std::string json = R"({"nftables":[
    {"chain":{"family":"inet","table":"chronwell","name":"input","hook":"input","policy":"drop"}},
    {"chain":{"family":"ip","table":"filter","name":"INPUT","hook":"input","policy":"drop"}},
    {"chain":{"family":"ip","table":"filter","name":"FORWARD","hook":"forward","policy":"drop"}},
    {"chain":{"family":"inet","table":"fw","name":"in","hook":"input","policy":"accept"}},
    {"chain":{"family":"inet","table":"fw","name":"helper"}}]})";
  // Only input-hooked chains with a drop policy in other tables are reported. Our own chain, the
  // forward hook, the accept policy and the hookless chain are left out.
  std::vector<cw::NftDropChain> chains;
  ASSERT_EQ(cw::ReadNftDropChains(json, chains), 0u);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].family + " " + chains[0].table + " " + chains[0].chain, "ip filter INPUT");
}

TEST(NftJsonBatch, Golden) {
  // Object keys come out in alphabetical order, which these strings pin. With both flags set the
  // batch adds the table and chain before the insert; with neither set it only inserts.
  EXPECT_EQ(cw::NftInsertBatch(true, true, 4, 123),
            R"({"nftables":[{"add":{"table":{"family":"inet","name":"chronwell"}}},)"
            R"({"add":{"chain":{"family":"inet","hook":"input","name":"input","policy":"accept","prio":0,"table":"chronwell","type":"filter"}}},)"
            R"({"insert":{"rule":{"chain":"input","comment":"Chronwell II NTP","expr":[{"match":{"left":{"payload":{"field":"dport","protocol":"udp"}},"op":"==","right":123}},{"accept":null}],"family":"inet","table":"chronwell"}}}]})");
  EXPECT_EQ(cw::NftInsertBatch(false, false, 1, 9909),
            R"({"nftables":[{"insert":{"rule":{"chain":"input","comment":"Chronwell II CW2-TCP","expr":[{"match":{"left":{"payload":{"field":"dport","protocol":"tcp"}},"op":"==","right":9909}},{"accept":null}],"family":"inet","table":"chronwell"}}}]})");
  // Replace keeps handle 42 and takes its comment and transport from row 9, like the row argument
  // of insert.
  EXPECT_EQ(cw::NftReplaceBatch(42, 9, 9999),
            R"({"nftables":[{"replace":{"rule":{"chain":"input","comment":"Chronwell II Status Monitor-UDP","expr":[{"match":{"left":{"payload":{"field":"dport","protocol":"udp"}},"op":"==","right":9999}},{"accept":null}],"family":"inet","handle":42,"table":"chronwell"}}}]})");
  EXPECT_EQ(cw::NftDeleteRuleBatch(7),
            R"({"nftables":[{"delete":{"rule":{"chain":"input","family":"inet","handle":7,"table":"chronwell"}}}]})");
  EXPECT_EQ(cw::NftDeleteTableBatch(),
            R"({"nftables":[{"delete":{"table":{"family":"inet","name":"chronwell"}}}]})");
}

}  // namespace
