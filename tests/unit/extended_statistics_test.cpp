// The extended statistics record: decoded from bytes laid out by hand from its table (each field
// a different value, so a field read at the wrong offset or width shows), the capability text,
// which replies count as a record, and the report's grouping and optional lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/extended_statistics_record.h"
#include "common/grouped_digits.h"

namespace cw {
namespace {

// Turns a hex string into bytes two digits at a time. The bound i + 1 < size drops a trailing odd
// digit, and std::stoul throws on a pair that is not hex, so the golden string must be an even run
// of hex digits.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// size 130, adapters 2, multicast 0x0A0B0C0D, unicast 300, broadcast 4000, duplicates 50000,
// suppressed 600000, refused 7000000, incoming sum 0x1122334455667788 over 1000 packets,
// outgoing sum 0x0102030405060708 over 10, flags 3, capabilities 0x31, then 11..18 and the
// blocked hits 0x8877665544332211; the last 20 bytes A0..B3.
const std::vector<uint8_t> kGolden = FromHex(
    "82000000020000000d0c0b0a2c010000a00f000050c30000c0270900c0cf6a00"
    "8877665544332211e80300000000000008070605040302010a00000000000000"
    "0300000031000b0000000c0000000d0000000e0000000f000000100000001100"
    "0000120000001122334455667788a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1"
    "b2b3");

// Every field holds a different value in the golden bytes, so a decoder that reads one field at a
// wrong offset or width picks up a neighbour's bytes and fails that field's check. The size
// assertion comes first, so a golden buffer of the wrong length stops the test before anything is
// decoded.
TEST(ExtendedStatistics, DecodesEveryFieldAtItsOffset) {
  ASSERT_EQ(kGolden.size(), kExtendedStatsRecordSize);
  const ExtendedStatsRecord s = DecodeExtendedStatsRecord(kGolden);
  EXPECT_EQ(s.recordSize, 130u);
  EXPECT_EQ(s.adaptersConfigured, 2u);
  EXPECT_EQ(s.multicastIn, 0x0A0B0C0Du);
  EXPECT_EQ(s.unicastIn, 300u);
  EXPECT_EQ(s.broadcastIn, 4000u);
  EXPECT_EQ(s.duplicateUdpIn, 50000u);
  EXPECT_EQ(s.suppressedUdpIn, 600000u);
  EXPECT_EQ(s.refusedConnections, 7000000u);
  EXPECT_EQ(s.incomingDelaySum, 0x1122334455667788u);
  EXPECT_EQ(s.incomingTimestamped, 1000u);
  EXPECT_EQ(s.outgoingDelaySum, 0x0102030405060708u);
  EXPECT_EQ(s.outgoingTimestamped, 10u);
  EXPECT_EQ(s.flags, 3u);
  EXPECT_EQ(s.capabilities, 0x31u);
  EXPECT_EQ(s.openSockets, 11u);
  EXPECT_EQ(s.iocpReceiveStructures, 12u);
  EXPECT_EQ(s.iocpHeapAllocations, 13u);
  EXPECT_EQ(s.iocpHeapBytes, 14u);
  EXPECT_EQ(s.sharingPacketsIn, 15u);
  EXPECT_EQ(s.sharingPacketsOut, 16u);
  EXPECT_EQ(s.dosTableSize, 17u);
  EXPECT_EQ(s.dosPoisoned, 18u);
  EXPECT_EQ(s.policyBlockedHits, 0x8877665544332211u);
}

// A rejected reply also reports a size through `shown`. In these cases that size is the smaller of
// the size field and the reply length: 129 against 130 bytes gives 129, a claim of 130 in 70 bytes
// gives 70, and 4000 in 130 bytes gives 130. A 3-byte reply has no whole size field and reports 0.
TEST(ExtendedStatistics, OnlyAWholeRecordWithItsSizeCounts) {
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    bool record;
    uint32_t shown;
  } cases[] = {
      {"whole", kGolden, true, 0},
      {"size field 129", [] { auto b = kGolden; b[0] = 129; return b; }(), false, 129},
      {"70 bytes claiming 130", {kGolden.begin(), kGolden.begin() + 70}, false, 70},
      {"3 bytes", {0x82, 0, 0}, false, 0},
      {"size field 4000 in 130 bytes", [] { auto b = kGolden; b[0] = 0xA0; b[1] = 0x0F; return b; }(),
       false, 130},
  };
  // `shown` is reset to 0 for every case, and it is compared only for rejected replies, so the
  // whole record's case leaves it unchecked.
  for (const Case& c : cases) {
    uint32_t shown = 0;
    EXPECT_EQ(IsExtendedStatsRecord(c.reply, shown), c.record) << c.what;
    if (!c.record) {
      EXPECT_EQ(shown, c.shown) << c.what;
    }
  }
}

// Each row pins the text for one bits/flags pair. Bits 0x20 alone or 0x02 alone give "None". With
// no bits, flags 1 gives "Yes" but flags 2 gives "None". The first row that applies decides the
// text.
TEST(ExtendedStatistics, CapabilityTextIsTheFirstThatApplies) {
  struct Case {
    uint16_t bits;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0x33, 0, "SO_TIMESTAMPING (TX/RX)"}, {0x11, 0, "SO_TIMESTAMPING (RX)"},
      {0x20, 0, "None"},                    {0x03, 1, "SO_TIMESTAMP (TX/RX)"},
      {0x01, 0, "SO_TIMESTAMP (RX)"},       {0x02, 0, "None"},
      {0x00, 0, "None"},                    {0x00, 1, "Yes"},
      {0x00, 2, "None"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(TimestampCapabilityText(c.bits, c.flags), c.text) << c.bits << "/" << c.flags;
  }
}

// 18446744073709551615 is the largest uint64_t, so the last case checks that the widest value
// groups without losing digits.
TEST(ExtendedStatistics, GroupsDigitsInThrees) {
  EXPECT_EQ(GroupedDigits(0), "0");
  EXPECT_EQ(GroupedDigits(999), "999");
  EXPECT_EQ(GroupedDigits(1000), "1,000");
  EXPECT_EQ(GroupedDigits(123456), "123,456");
  EXPECT_EQ(GroupedDigits(1234567), "1,234,567");
  EXPECT_EQ(GroupedDigits(18446744073709551615u), "18,446,744,073,709,551,615");
}

// The incoming average is 3700 / 3 = 1233.3 per packet, and it appears as the grouped whole number
// 1,233. With no outgoing count set, neither "Outgoing" nor "outgoing" may appear anywhere in the
// body. In the second half the count stays 3 but the sum is 0, which gives "Not calculated". A
// count of 5 with no outgoing sum brings in both outgoing lines, and the second line is "Not
// calculated".
TEST(ExtendedStatistics, AveragesNeedCountAndSumAndOutgoingLinesNeedACount) {
  ExtendedStatsRecord s;
  s.incomingTimestamped = 3;
  s.incomingDelaySum = 3700;  // 1233.3 per packet
  std::string body = ExtendedStatsReportBody(s);
  EXPECT_NE(body.find("Average NDIS-layer incoming transit delay:     1,233 hectonanoseconds\n"),
            std::string::npos) << body;
  EXPECT_EQ(body.find("Outgoing"), std::string::npos) << body;
  EXPECT_EQ(body.find("outgoing"), std::string::npos) << body;

  s.incomingDelaySum = 0;
  s.outgoingTimestamped = 5;
  body = ExtendedStatsReportBody(s);
  EXPECT_NE(body.find("Average NDIS-layer incoming transit delay:     Not calculated\n\n"
                      "Outgoing packets using software timestamping:  5\n"
                      "Average NDIS-layer outgoing transit delay:     Not calculated\n\n"
                      "Multicast"),
            std::string::npos) << body;
}

}  // namespace
}  // namespace cw
