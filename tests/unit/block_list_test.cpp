// The block-list reply read whole and within its own length, the clear reply, the sort orders and
// the report text.
#include "commands/block_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_io.h"

namespace {

using cw::BlockList;
using cw::BlockListEntry;

struct Row {
  const char* ipv4;  // a.b.c.d, or nullptr for an IPv6 address ending in `last`
  uint8_t last;
  uint64_t hits;
  uint32_t banned, extended;
};

std::vector<uint8_t> Reply(const std::vector<Row>& rows, uint32_t flags = 3, uint32_t banned = 0,
                           uint32_t claimed = UINT32_MAX, uint32_t version = cw::kBlockListTableVersion) {
  cw::ByteWriter w;
  const auto n = static_cast<uint32_t>(rows.size());
  w.u32(0).u32(version).u32(20).u32(10).u32(3600).u32(flags).zeros(4);
  w.u32(n).u32(banned ? banned : n).u32(claimed == UINT32_MAX ? n : claimed);
  for (const Row& r : rows) {
    w.u64(r.hits).u32(r.banned).u32(r.extended);
    std::vector<uint8_t> address(28, 0);
    if (r.ipv4) {
      address[0] = 2;
      unsigned a, b, c, d;
      sscanf(r.ipv4, "%u.%u.%u.%u", &a, &b, &c, &d);
      address[4] = uint8_t(a), address[5] = uint8_t(b), address[6] = uint8_t(c), address[7] = uint8_t(d);
    } else {
      address[0] = 23;
      address[8] = 0x20, address[9] = 0x01, address[10] = 0x0d, address[11] = 0xb8, address[23] = r.last;
    }
    w.raw(address.data(), address.size());
  }
  return w.buffer();
}

std::string Report(const std::vector<uint8_t>& reply, uint32_t column = 1) {
  BlockList list;
  EXPECT_EQ(cw::ReadBlockList(reply, list), 0u);
  return cw::BlockListReport(list, {column, false, ""}).Plain();
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

TEST(BlockListReply, StatusesOfRepliesThatHoldNoTable) {
  std::vector<uint8_t> version = Reply({}, 3, 0, UINT32_MAX, 20190606);
  std::vector<uint8_t> headerOnly20 = Reply({});
  headerOnly20.resize(20);
  struct {
    std::vector<uint8_t> reply;
    uint32_t status;
  } cases[] = {
      {Bytes({87, 0, 0, 0}), 50},            // a parameter refusal
      {Bytes({0x0D, 0x36, 0, 0}), 13837},    // any other refusal, as it is
      {Bytes({0, 0, 0, 0}), 1756},           // a zero word is no table either
      {Bytes({0, 0, 0, 0, 1}), 1756},        // too short to hold the version
      {version, 777},
      {headerOnly20, 1756},                  // right version, header cut
  };
  for (const auto& c : cases) {
    BlockList list;
    EXPECT_EQ(cw::ReadBlockList(c.reply, list), c.status) << c.reply.size();
  }
  BlockList list;
  cw::ReadBlockList(version, list);
  EXPECT_EQ(list.version, 20190606u);
}

TEST(BlockListReply, EntriesAreReadOnlyAsFarAsTheReplyGoes) {
  // The count says 1000, three entries follow, and the last one is cut short.
  std::vector<uint8_t> reply = Reply({{"192.0.2.1", 0, 1, 5, 5}, {"192.0.2.2", 0, 2, 5, 5}, {"192.0.2.3", 0, 3, 5, 5}},
                                     3, 1000, 1000);
  reply.resize(reply.size() - 1);
  BlockList list;
  ASSERT_EQ(cw::ReadBlockList(reply, list), 0u);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.claimed, 1000u);
  EXPECT_NE(Report(reply).find("IPs currently banned: 1000 (showing first 2)\n"), std::string::npos);
  // Fewer claimed than held: only the claimed ones.
  ASSERT_EQ(cw::ReadBlockList(Reply({{"192.0.2.1", 0, 1, 5, 5}, {"192.0.2.2", 0, 2, 5, 5}}, 3, 2, 1), list), 0u);
  EXPECT_EQ(list.entries.size(), 1u);
}

TEST(BlockListReport, SettingsAndTable) {
  const std::vector<Row> rows = {{"192.0.2.9", 0, 7, 1700000000, 1700003600},  // extended
                                 {nullptr, 7, 3, 1720000000, 1720000000}};
  EXPECT_EQ(Report(Reply(rows, 3)),
            "Total IPs in table:   2\n"
            "IPs currently banned: 2\n"
            "DoS enabled:          Yes\n"
            "DoS threshold:        20 requests within 10 seconds\n"
            "DoS absolution:       3600 seconds\n"
            "DoS auto-extend:      Enabled\n"
            "Date/time column is:  UTC\n\n"
            "                             IP Address  yyyy-mm-dd hh:mm:ss  Ext  HitCount\n"
            "---------------------------------------  -------------------  ---  --------\n"
            "                              192.0.2.9  2023-11-14 23:13:20   *   7\n"
            "                            2001:db8::7  2024-07-03 09:46:40       3\n");
  // Auto-extend off: the ban time and no mark, even for an extended entry.
  EXPECT_NE(Report(Reply(rows, 1)).find("DoS auto-extend:      Disabled\n"), std::string::npos);
  EXPECT_NE(Report(Reply(rows, 1)).find("192.0.2.9  2023-11-14 22:13:20       7\n"), std::string::npos);
  EXPECT_TRUE(Report(Reply(rows, 2)).ends_with("DoS auto-extend:      Enabled (when DoS enabled)\n"
                                              "\nDoS not enabled; no table to display\n"));
  EXPECT_TRUE(Report(Reply({}, 3)).ends_with("\nNo IPs are banned; no table to display\n"));
}

TEST(BlockListSort, EachColumnIsATotalOrder) {
  // Ties on every column's key: the address decides, so the order never depends on the reply's.
  const std::vector<Row> rows = {{"192.0.2.3", 0, 5, 100, 100},
                                 {"192.0.2.1", 0, 9, 100, 300},
                                 {"192.0.2.2", 0, 5, 300, 100},
                                 {"10.0.0.1", 0, 9, 200, 200}};
  auto order = [&](uint32_t column) {
    BlockList list;
    cw::ReadBlockList(Reply(rows), list);
    cw::SortBlockList(list.entries, column);
    std::string out;
    for (const BlockListEntry& e : list.entries) out += std::to_string(e.address.bytes[4]) + std::to_string(e.address.bytes[7]) + " ";
    return out;
  };
  EXPECT_EQ(order(1), "101 1921 1922 1923 ");
  EXPECT_EQ(order(7), order(1));
  EXPECT_EQ(order(2), "1923 101 1921 1922 ");  // latest of the two times; 300 twice
  EXPECT_EQ(order(3), "1921 1922 1923 101 ");  // the extended one first, then hits, address
  EXPECT_EQ(order(4), "1922 1923 101 1921 ");
}

TEST(BlockListClear, RepliesAndStatuses) {
  struct {
    std::vector<uint8_t> reply;
    uint32_t exchange;
    uint32_t status;
    bool answered;
  } cases[] = {
      {Bytes({'A', 'C', 'K'}), 0, 0, true},
      {Bytes({'a', 'c', 'k', 0}), 0, 0, true},  // the 4-byte form is no status word
      {Bytes({'N', 'A', 'K'}), 0, 50, true},
      {Bytes({87, 0, 0, 0}), 0, 50, false},
      {Bytes({0x0D, 0x36, 0, 0}), 0, 13837, false},
      {Bytes({0, 0, 0, 0}), 0, 50, true},
      {Bytes({}), 0, 10060, false},
      {Bytes({}), 10054, 10054, false},
      {Bytes({'A', 'C', 'K'}), 10040, 10040, false},
  };
  for (const auto& c : cases) {
    const cw::ClearOutcome outcome = cw::JudgeClearReply(c.reply, c.exchange);
    EXPECT_EQ(outcome.status, c.status) << c.reply.size() << " " << c.exchange;
    EXPECT_EQ(outcome.answered, c.answered) << c.reply.size() << " " << c.exchange;
  }
}

}  // namespace
