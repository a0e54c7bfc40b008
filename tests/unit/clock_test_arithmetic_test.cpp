// The pure parts of the clock tests: the -ssta argument, the reliability result and the -drift
// reply.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "clock/adjustment_argument.h"
#include "clock/reliability.h"
#include "commands/drift_command.h"
#include "common/time_stamp.h"

namespace {

using cw::AdjustmentArgumentError;

TEST(AdjustmentArgument, ValuesFlagsAndRefusals) {
  // The three fields are what the argument works from. A signed offset is added to the first (+3
  // gives 156253), "default" takes the second (156001, and "default+2" gives 156003), and a flag
  // after a comma replaces the third.
  const os::TimeAdjustment startup{156250, 156001, false};
  struct Case {
    const char* text;
    AdjustmentArgumentError error;
    uint32_t adjustment;
    bool disabled;
  };
  // Flags t and y read as disabled, 0 and F as enabled; "x" or an empty flag is a Flag error.
  const Case cases[] = {
      {"+3,t", AdjustmentArgumentError::None, 156253, true},
      {"-3", AdjustmentArgumentError::None, 156247, false},  // start-up flag kept
      {"default", AdjustmentArgumentError::None, 156001, false},
      {"DEFAULT+2,y", AdjustmentArgumentError::None, 156003, true},
      {"Default-1,0", AdjustmentArgumentError::None, 156000, false},
      {"0x10", AdjustmentArgumentError::None, 16, false},
      {"010,F", AdjustmentArgumentError::None, 8, false},  // a leading 0 is octal
      {"40000junk", AdjustmentArgumentError::None, 40000, false},  // reading ends at a non-digit
      {"4294967295", AdjustmentArgumentError::None, 4294967295u, false},
      {"5,x", AdjustmentArgumentError::Flag, 0, false},
      {"5,", AdjustmentArgumentError::Flag, 0, false},
      {"-99999999", AdjustmentArgumentError::Value, 0, false},  // below 0: no wrap-around
      {"-156250", AdjustmentArgumentError::Value, 0, false},    // exactly 0 stops the clock
      {"0", AdjustmentArgumentError::Value, 0, false},
      {"0x100000000", AdjustmentArgumentError::Value, 0, false},
      {"+4294967295", AdjustmentArgumentError::Value, 0, false},  // the 32-bit sum would wrap
      {"99999999999999999999999", AdjustmentArgumentError::Value, 0, false},
      {"+", AdjustmentArgumentError::Value, 0, false},
      {"fast", AdjustmentArgumentError::Value, 0, false},
      {"", AdjustmentArgumentError::Value, 0, false},
  };
  // Value and flag are compared only for accepted arguments; a refusal's other fields are left
  // unchecked.
  for (const Case& c : cases) {
    cw::AdjustmentRequest r = cw::ParseAdjustmentArgument(c.text, startup);
    EXPECT_EQ(r.error, c.error) << c.text;
    if (c.error != AdjustmentArgumentError::None) continue;
    EXPECT_EQ(r.adjustment, c.adjustment) << c.text;
    EXPECT_EQ(r.disabled, c.disabled) << c.text;
  }
  // Without a comma the flag is the start-up one, whichever it is.
  EXPECT_TRUE(cw::ParseAdjustmentArgument("default", {156250, 156001, true}).disabled);
}

TEST(Reliability, MeaningfulDeltaSteps) {
  // Each pair is a reliability result and the delta it maps to, placed on both sides of the
  // boundaries. For example, 4.99 gives 5 but 5.0 gives 10, anything from 2000 up gives 5000, and
  // a negative result gives 5 like 0.
  const std::pair<double, uint32_t> steps[] = {
      {0.0, 5},    {4.99, 5},    {5.0, 10},     {15.99, 16},   {16.0, 25},    {49.0, 50},
      {74.9, 75},  {99.0, 100},  {249.0, 250},  {499.0, 500},  {999.0, 1000}, {1999.0, 2000},
      {2000.0, 5000}, {1e9, 5000}, {-3.0, 5},
  };
  for (auto [r, d] : steps) EXPECT_EQ(cw::MeaningfulDelta(r), d) << r;
}

TEST(Reliability, ReportSaysMillisecondOnlyForExactlyOne) {
  // The singular "millisecond" appears only for exactly 1.0; 1.2 already gives the plural.
  EXPECT_NE(cw::ReliabilityReport(1.0).find("tested to 1 millisecond. A delta of\nfewer than 5 milliseconds"),
            std::string::npos);
  EXPECT_NE(cw::ReliabilityReport(1.2).find("tested to 1 milliseconds."), std::string::npos);
  EXPECT_NE(cw::ReliabilityReport(16.0).find("fewer than 25 milliseconds"), std::string::npos);
  // Counter milliseconds minus whole system milliseconds (truncated toward zero).
  EXPECT_DOUBLE_EQ(cw::ReliabilityContribution(1500000000, 1000000000, 14999999), 1500.0 - 1499.0);
  // Truncation is toward zero for a negative system time too: -15000 hns is -1.5 ms and counts as
  // -1, which yields the expected 1.0.
  EXPECT_DOUBLE_EQ(cw::ReliabilityContribution(10, 0, -15000), 1.0);
}

// Lays out each 16-bit field little-endian, low byte first, so eight fields make a 16-byte
// SYSTEMTIME reply.
std::vector<uint8_t> SystemtimeBytes(std::initializer_list<uint16_t> fields) {
  std::vector<uint8_t> out;
  for (uint16_t f : fields) {
    out.push_back(static_cast<uint8_t>(f));
    out.push_back(static_cast<uint8_t>(f >> 8));
  }
  return out;
}

TEST(DriftReply, OnlyAWellFormedSystemtimeIsATime) {
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    uint32_t status;
  };
  // A 16-byte SYSTEMTIME is a time. A 4-byte word is the remote's refusal status, except that a
  // zero word gives 1756. Eight bytes or none give 59, and 17 bytes or a month of 13 give 1756.
  const Case cases[] = {
      {"good", SystemtimeBytes({2026, 12, 0, 13, 7, 30, 15, 250}), 0},
      {"refusal", {5, 0, 0, 0}, 5},
      {"zero refusal word", {0, 0, 0, 0}, 1756},
      {"short", {1, 2, 3, 4, 5, 6, 7, 8}, 59},
      {"empty", {}, 59},
      {"long", std::vector<uint8_t>(17, 1), 1756},
      {"month 13", SystemtimeBytes({2026, 13, 0, 13, 7, 30, 15, 250}), 1756},
  };
  for (const Case& c : cases) {
    cw::SystemTime remote;
    uint64_t remoteTime = 0;
    EXPECT_EQ(cw::ReadDriftReply(c.reply, remote, remoteTime), c.status) << c.what;
  }
  cw::SystemTime remote;
  uint64_t remoteTime = 0;
  // The good reply is read again to check what it fills in: hour is the fifth packed field, and
  // the file time converts to a fixed count of Unix seconds.
  ASSERT_EQ(cw::ReadDriftReply(SystemtimeBytes({2026, 12, 0, 13, 7, 30, 15, 250}), remote, remoteTime), 0u);
  EXPECT_EQ(remote.hour, 7);
  EXPECT_EQ(cw::UnixSecondsFromFileTime(remoteTime), 1797147015);
}

}  // namespace
