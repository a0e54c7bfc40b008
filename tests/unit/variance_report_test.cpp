/*
 * Tests the clock-variance report from its arithmetic to its text. The remote clock's offset is
 * measured against the midpoint of the send and receive times and then printed as signed seconds.
 * A reply counts as a time only when it is exactly sixteen bytes of eight 16-bit fields. Rows are
 * sorted earliest first and laid out as a table that ends with the earliest and latest clocks and
 * the spread between them. HarvestReplies turns raw reply records into entries, dropping any that
 * are malformed.
 */
#include "commands/variance_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "commands/variance_command.h"

#include "common/byte_io.h"

namespace {

using cw::VarianceKind;
using cw::VarianceRow;

// kBase and every time below are FILETIME values in 100-ns units, so kMs, at 10000 units, is one
// millisecond.
constexpr uint64_t kBase = 133500000000000000ull;  // an instant in 2024, FILETIME
constexpr uint64_t kMs = 10000;

// The offset is (remote − midpoint) in 100-ns units, divided by 10000 with truncation toward zero.
// So +17000 gives 1 and −17000 gives −1, while −9999 still gives 0.
TEST(VarianceOffset, IsRemoteMinusMidpointInWholeMillisecondsTruncatedTowardZero) {
  struct Case {
    const char* what;
    int64_t remoteFromMidpoint;  // 100-ns units
    int64_t expectedMs;
  };
  const Case cases[] = {
      {"exactly on the midpoint", 0, 0},
      {"0.4 ms ahead", 4000, 0},
      {"1.7 ms ahead", 17000, 1},
      {"1.7 ms behind", -17000, -1},
      {"0.9999 ms behind", -9999, 0},
      {"250 ms ahead", 2500000, 250},
      {"an hour behind", -36000000000, -3600000},
  };
  // Send at kBase, receive 3 ms later: the midpoint is kBase + 1.5 ms.
  const uint64_t send = kBase, receive = kBase + 3 * kMs;
  // send + (receive − send) / 2 = kBase + 30000 / 2 = kBase + 15000, which is the 1.5 ms midpoint.
  const int64_t midpoint = static_cast<int64_t>(kBase + 15000);
  for (const Case& c : cases) {
    uint64_t remote = static_cast<uint64_t>(midpoint + c.remoteFromMidpoint);
    EXPECT_EQ(cw::VarianceMilliseconds(remote, send, receive), c.expectedMs) << c.what;
  }
  // An odd round trip: the half is truncated toward the receive time, as the midpoint rule says.
  EXPECT_EQ(cw::VarianceMilliseconds(kBase + 10000, kBase, kBase + 1), 0);
  // With a 1-unit round trip, the midpoint is taken as kBase + 1. So kBase + 10000 is only 9999
  // units ahead, giving 0, while kBase + 10001 is a full 10000 units ahead, giving 1.
  EXPECT_EQ(cw::VarianceMilliseconds(kBase + 10001, kBase, kBase + 1), 1);
}

// Milliseconds are shown as seconds with three decimals. A positive value gets '+', a negative one
// '-', and zero gets a space so the columns line up; for example, −12345 becomes "-12.345".
TEST(VarianceText, SignedSecondsWithZeroUnsigned) {
  EXPECT_EQ(cw::VarianceText(0), " 0.000");
  EXPECT_EQ(cw::VarianceText(1), "+0.001");
  EXPECT_EQ(cw::VarianceText(-1), "-0.001");
  EXPECT_EQ(cw::VarianceText(-12345), "-12.345");
  EXPECT_EQ(cw::VarianceText(3600000), "+3600.000");
}

// The reply is eight 16-bit fields in the same order as SystemTime. Fifteen bytes, seventeen bytes
// or an empty buffer are all refused, even though the first sixteen bytes of the longer one are
// valid.
TEST(SystemtimeReply, OnlyExactlySixteenBytesAreAnAnswer) {
  cw::ByteWriter w;
  for (int v : {2024, 3, 5, 12, 23, 59, 58, 999}) w.u16(static_cast<uint16_t>(v));
  cw::SystemTime t;
  ASSERT_TRUE(cw::DecodeSystemtimeReply(w.buffer(), t));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.dayOfWeek, 5);
  EXPECT_EQ(t.day, 12);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.milliseconds, 999);

  std::vector<uint8_t> shorter(w.buffer().begin(), w.buffer().end() - 1);
  std::vector<uint8_t> longer = w.buffer();
  longer.push_back(0);
  EXPECT_FALSE(cw::DecodeSystemtimeReply(shorter, t));
  EXPECT_FALSE(cw::DecodeSystemtimeReply(longer, t));
  EXPECT_FALSE(cw::DecodeSystemtimeReply({}, t));
}

// Every row carries the same remote date. Only the milliseconds differ, so after sorting, the time
// column shows which input row ended up where.
VarianceRow Row(int64_t ms, VarianceKind kind, const std::string& name, const std::string& address,
                uint16_t millis = 0) {
  VarianceRow r;
  r.remote = {2024, 3, 2, 12, 8, 30, 5, millis};
  r.milliseconds = ms;
  r.kind = kind;
  r.name = name;
  r.addressText = address;
  return r;
}

// Rows sort by offset, earliest first, and the two equal +5 rows come out bcast before mcast4. The
// spread is 5 − (−1250) = 1255 ms. With the flag true, the earliest and latest lines add the
// address in parentheses after the name.
TEST(VarianceTable, SortedEarliestFirstWithTheSpreadBetweenTheEnds) {
  std::vector<VarianceRow> rows = {
      Row(5, VarianceKind::Broadcast, "node-b", "10.0.0.3", 10),
      Row(-1250, VarianceKind::Multicast4, "node-a", "10.0.0.2", 20),
      Row(0, VarianceKind::Multicast6, "node-c", "fd00::4", 30),
      Row(5, VarianceKind::Multicast4, "node-b", "10.0.0.3", 40),
  };
  cw::SortByVariance(rows);
  EXPECT_EQ(cw::VarianceTableText(rows, true),
            "\n  YYYY-MM-DD HH:MM:SS.mss  Secs Var  Name\n"
            "  ---------- ------------  --------  ----------------------------\n"
            "  2024-03-12 08:30:05.020    -1.250  node-a (mcast4)\n"
            "  2024-03-12 08:30:05.030     0.000  node-c (mcast6)\n"
            "  2024-03-12 08:30:05.010    +0.005  node-b (bcast)\n"
            "  2024-03-12 08:30:05.040    +0.005  node-b (mcast4)\n"
            "\n"
            "Earliest clock: node-a (10.0.0.2)\n"
            "Latest clock:   node-b (10.0.0.3)\n"
            "Clock range:    Within 1255 ms difference from this machine\n");
}

// With the flag false, the end lines show only the name. A single row is both earliest and latest,
// giving a range of 0. An empty list yields an empty string, without even the header.
TEST(VarianceTable, WithoutLookupsTheEndsCarryOnlyTheAddress) {
  std::vector<VarianceRow> rows = {Row(-3, VarianceKind::Multicast6, "fd00::9", "fd00::9")};
  std::string text = cw::VarianceTableText(rows, false);
  EXPECT_NE(text.find("    -0.003  fd00::9 (mcast6)\n"), std::string::npos) << text;
  // One answer: it is both ends and the range is 0.
  EXPECT_NE(text.find("\nEarliest clock: fd00::9\nLatest clock:   fd00::9\n"
                      "Clock range:    Within 0 ms difference from this machine\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(cw::VarianceTableText({}, true), "");
}

// Once answers have come in, codes 10060 and 10065 become 0. Every other code, and every code when
// no answers came, is returned unchanged.
TEST(VarianceResult, TimeOutAndUnreachableAreNoFailureOnceAnswersCameIn) {
  EXPECT_EQ(cw::VarianceResult(10060, true), 0u);
  EXPECT_EQ(cw::VarianceResult(10065, true), 0u);
  EXPECT_EQ(cw::VarianceResult(10051, true), 10051u);
  EXPECT_EQ(cw::VarianceResult(0, true), 0u);
  EXPECT_EQ(cw::VarianceResult(10060, false), 10060u);
  EXPECT_EQ(cw::VarianceResult(10050, false), 10050u);
}

TEST(VarianceTexts, CountLineAndHeading) {
  EXPECT_EQ(cw::ReplyCountText(0), "0 replies\n");
  EXPECT_EQ(cw::ReplyCountText(1), "1 reply\n");
  EXPECT_EQ(cw::ReplyCountText(1000), "1000 replies\n");
  EXPECT_STREQ(cw::VarianceHeading(), "System Variance Report\nResults are +- 1 millisecond\n\n");
}


namespace harvest {

// Builds a record as if sent from 10.0.0.last on port 9909. Each field is written as a 16-bit
// value, so byteCount is twice the number of fields.
cw::CW2ReplyRecord Record(std::vector<uint16_t> fields, uint64_t send, uint64_t receive, uint8_t last) {
  cw::CW2ReplyRecord r;
  std::array<uint8_t, 4> a{10, 0, 0, last};
  r.sender = os::SocketAddress::IPv4(a, 9909);
  cw::ByteWriter w;
  for (uint16_t f : fields) w.u16(f);
  std::copy(w.buffer().begin(), w.buffer().end(), r.data.begin());
  r.byteCount = static_cast<uint32_t>(w.size());
  r.sendTime = send;
  r.receiveTime = receive;
  return r;
}

// send = remote − 42 ms and receive = send + 2 ms, so the midpoint is remote − 41 ms and the
// expected offset is +41. Only the record with eight fields and a valid month survives, which is
// why the sender's last byte must be 2.
TEST(HarvestReplies, OnlyWellFormedSixteenByteTimesBecomeEntries) {
  // 2024-03-02 12:08:30.500 UTC as a FILETIME, from Unix time 1709381310.5.
  const uint64_t remote = 116444736000000000ull + 17093813105000000ull;
  const uint64_t send = remote - 42 * kMs, receive = send + 2 * kMs;  // remote 41 ms ahead
  std::vector<cw::CW2ReplyRecord> replies = {
      Record({2024, 3, 6, 2, 12, 8, 30, 500}, send, receive, 2),
      Record({2024, 3, 6, 2, 12, 8, 30}, send, receive, 3),          // 14 bytes
      Record({2024, 3, 6, 2, 12, 8, 30, 500, 0}, send, receive, 4),  // 18 bytes
      Record({2024, 13, 6, 2, 12, 8, 30, 500}, send, receive, 5),    // month 13
  };
  std::vector<cw::VarianceEntry> entries;
  cw::HarvestReplies(VarianceKind::Multicast4, replies, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].address.ipv4()[3], 2);
  EXPECT_EQ(entries[0].kind, VarianceKind::Multicast4);
  EXPECT_EQ(entries[0].milliseconds, 41);
  EXPECT_EQ(entries[0].remote.milliseconds, 500);
}

}  // namespace harvest

}  // namespace
