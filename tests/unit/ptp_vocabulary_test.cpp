// The PTP words against the tables they come from, with the edges of every range.
#include "ptp/vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/leap_indicator_text.h"

namespace {

// One expected mapping: an input value and the exact text it should produce.
template <typename T>
struct Row {
  T value;
  std::string text;
};

// Runs each row through the naming function; the value is cast to long in the failure message so
// int8_t and uint8_t values print as numbers rather than characters.
template <typename T, typename Fn>
void ExpectRows(const std::vector<Row<T>>& rows, Fn fn) {
  for (const Row<T>& row : rows) {
    EXPECT_EQ(std::string(fn(row.value)), row.text) << "value " << static_cast<long>(row.value);
  }
}

TEST(PtpVocabulary, PortStates) {
  // Only 15 is Invalid; 10 to 14 and 16 up are Unknown.
  ExpectRows<uint8_t>({{0, "Offline"}, {4, "Listening"}, {5, "Pre-Master"}, {8, "Calibrating"},
                       {9, "Slave"}, {10, "Unknown"}, {14, "Unknown"}, {15, "Invalid"},
                       {16, "Unknown"}, {255, "Unknown"}},
                      cw::PtpPortStateName);
}

TEST(PtpVocabulary, ClockClasses) {
  // The telecom range runs from 80 to 110, and unlisted values inside it are Telecom Unknown; 79
  // and 111 just outside it, and 254, give lower-case unknown.
  ExpectRows<uint8_t>({{0, "Any"}, {6, "Primary"}, {7, "Primary degraded"}, {52, "Primary degraded A"},
                       {80, "Telecom QL-PRS"}, {81, "Telecom Unknown"}, {95, "Telecom Unknown"},
                       {110, "Telecom QL-DUS"}, {111, "unknown"}, {79, "unknown"},
                       {187, "Primary degraded B"}, {193, "Arbitrary degraded B"}, {248, "Default"},
                       {251, "V1-compatible"}, {254, "unknown"}, {255, "Slave-only"}},
                      cw::PtpClockClassName);
}

TEST(PtpVocabulary, ClockAccuracies) {
  // 0x17 to 0x31 is the named range; 0x16 below it and 0x32 above it fall to unknown, while 0 is
  // Any.
  ExpectRows<uint8_t>({{0, "Any"}, {0x16, "unknown"}, {0x17, "1ps"}, {0x20, "25ns"}, {0x21, "100ns"},
                       {0x2F, "1s"}, {0x30, "10s"}, {0x31, "10s+"}, {0x32, "unknown"},
                       {0xFE, "unknown"}},
                      cw::PtpClockAccuracyName);
}

TEST(PtpVocabulary, TimeSources) {
  ExpectRows<uint8_t>({{0x00, "Any"}, {0x20, "GNSS"}, {0x39, "Serial"}, {0xA0, "Int oscillator"},
                       {0x38, "unknown"}, {0xFE, "unknown"}},
                      cw::PtpTimeSourceName);
}

TEST(PtpVocabulary, Intervals) {
  // Exponents from -12 to 12 are conformant: -12 is 4096 packets a second, and 12 is one packet
  // every 4096 seconds. 127 means not specified, and -13, 13 and -128 are non-conformant.
  ExpectRows<int8_t>({{-13, "non-conformant"}, {-12, "4096 pkts/sec"}, {-1, "2 pkts/sec"},
                      {0, "1 pkt/sec"}, {1, "1 pkt/2 secs"}, {12, "1 pkt/4096 secs"},
                      {13, "non-conformant"}, {127, "not specified"}, {-128, "non-conformant"}},
                     cw::PtpIntervalName);
}

TEST(PtpVocabulary, DelayMechanisms) {
  // Past the range 0 to 3, only 240, 241 and 254 have names; 4 and 255 are Unknown.
  ExpectRows<uint8_t>({{0, "Any"}, {1, "End-to-End"}, {2, "Peer-to-Peer"}, {3, "Common P2P"},
                       {4, "Unknown"}, {240, "Telecom 2008"}, {241, "Enterprise"}, {254, "Disabled"},
                       {255, "Unknown"}},
                      cw::PtpDelayMechanismName);
}

TEST(PtpVocabulary, Profiles) {
  struct Case {
    std::array<uint8_t, 6> id;
    const char* text;
  };
  // All six octets are compared, so a match on the first four with different last two falls to
  // Unknown; all zeros is Unspecified.
  const Case cases[] = {
      {{0x00, 0x1B, 0x19, 0x00, 0x02, 0x00}, "Peer-to-Peer"},
      {{0x00, 0x1B, 0x19, 0x03, 0x01, 0x00}, "High-Accuracy"},
      {{0x00, 0x19, 0x17, 0x00, 0x01, 0x02}, "ITU-I G.8265.1"},
      {{0x00, 0x19, 0x17, 0x00, 0x01, 0x00}, "Unknown"},  // last two octets count too
      {{0x00, 0x80, 0xC2, 0x00, 0x01, 0x00}, "802.1AS"},
      {{0x00, 0x1B, 0x19, 0x00, 0x01, 0x00}, "Unknown"},  // the default profile has no row
      {{0, 0, 0, 0, 0, 0}, "Unspecified"},
  };
  for (const Case& c : cases) EXPECT_STREQ(cw::PtpProfileName(c.id), c.text);
}

TEST(PtpVocabulary, MessageTypes) {
  // Between the named values, 4 is Unknown but 6 is Invalid; 14, past Management, is Unknown.
  ExpectRows<uint8_t>({{0, "Sync"}, {3, "Peer Delay Response"}, {4, "Unknown"}, {6, "Invalid"},
                       {8, "Sync Follow-up"}, {10, "Peer Delay Response Follow-up"},
                       {13, "Management"}, {14, "Unknown"}},
                      cw::PtpMessageTypeName);
}

TEST(PtpVocabulary, ManagementIds) {
  // Some ranges share one name: 0x4000 to 0x5FFF are TC and 0xE000 to 0xFFFE AltProfile. Values
  // just past a named block, such as 0x0008, 0x2022 and 0x6002, fall to General, as does 0xFFFF,
  // while 0xC000 and 0xDEF0 are Unknown.
  ExpectRows<uint16_t>({{0x0000, "Null"}, {0x0007, "FaultLogReset"}, {0x0008, "General"},
                        {0x2000, "DefaultDS"}, {0x2001, "CurrentDS"},
                        {0x2021, "AltTimeOffsetProperties"}, {0x2022, "General"},
                        {0x21FE, "PTPMon Request"}, {0x2203, "Clock Offset Response"},
                        {0x3003, "ExtPortConfigPortDS"}, {0x4000, "TC"}, {0x4001, "TC"},
                        {0x5FFF, "TC"}, {0x6000, "DelayMechanism"},
                        {0x6001, "LogMinPdelayRequestInterval"}, {0x6002, "General"},
                        {0xC000, "Unknown"}, {0xDEED, "KeysetProperties"},
                        {0xDEEF, "ChronwellProperties"}, {0xDEF0, "Unknown"},
                        {0xE000, "AltProfile"}, {0xFFFE, "AltProfile"}, {0xFFFF, "General"}},
                       cw::PtpManagementIdName);
}

TEST(PtpVocabulary, ManagementErrors) {
  // Reserved runs from 0x0007 to 0xBFFF, Undefined from 0xC000 to 0xDFFF, and Alt Profile from
  // 0xE000 to 0xFFFD; 0xFFFE is General, and both 0 and 0xFFFF are Unknown error.
  ExpectRows<uint16_t>({{0x0000, "Unknown error"}, {0x0001, "Too big"}, {0x0006, "Not supported"},
                        {0x0007, "Reserved error"}, {0xBFFF, "Reserved error"},
                        {0xC000, "Undefined error"}, {0xDFFF, "Undefined error"},
                        {0xE000, "Alt Profile error"}, {0xFFFD, "Alt Profile error"},
                        {0xFFFE, "General error"}, {0xFFFF, "Unknown error"}},
                       cw::PtpManagementErrorName);
  // The combined text gives the id in hex and its name, then the code in hex and its name.
  EXPECT_EQ(cw::PtpManagementErrorText(0x2004, 0x0005),
            "0x2004 - PortDS - Code 0x0005: Not settable");
}

TEST(PtpVocabulary, ClockTypes) {
  // Bits combine: 0xC0 names two clock kinds and 0x88 an ordinary clock that is also a management
  // node, while 0x00 and 0x07 give Unknown clock type.
  ExpectRows<uint8_t>({{0x00, "Unknown clock type"}, {0x80, "Ordinary clock"},
                       {0xC0, "Ordinary/Boundary clock"}, {0x30, "P2PTransparent/E2ETransparent clock"},
                       {0x88, "Ordinary clock/Management node"}, {0x08, "Management node"},
                       {0x07, "Unknown clock type"}},
                      [](uint8_t v) { return cw::PtpClockTypeText(v); });
}

TEST(PtpVocabulary, ServiceReasonsAndStatuses) {
  // 42, past the last named rejection reason, is Other reason.
  ExpectRows<uint8_t>({{0, "Message allowed"}, {27, "Announce interval expired"},
                       {41, "Authentication failure"}, {42, "Other reason"}},
                      cw::PtpRejectReasonName);
  // Both 0 and 8 give Internal.
  ExpectRows<uint8_t>({{0, "Internal"}, {1, "Did not see announce packet"}, {7, "IPs removed"},
                       {8, "Internal"}},
                      cw::PtpLostMasterReasonName);
  ExpectRows<uint8_t>({{0, "n/a"}, {2, "Success"}, {8, "Invalid data"}, {9, "Unknown"}},
                      cw::PtpQueryStatusName);
  // Leap indicators 1 and 2 are shown as the second count of the last minute, 61 and 59; 5 is
  // Unknown.
  ExpectRows<uint8_t>({{0, "None"}, {1, "61"}, {2, "59"}, {3, "Alarm"}, {4, "Not provided"},
                       {5, "Unknown"}},
                      cw::LeapIndicatorName);
}

TEST(PtpVocabulary, AuthResultsAndTheirRoles) {
  using cw::TextRole;
  struct Case {
    uint8_t value;
    const char* text;
    TextRole role;
  };
  // 0 is Normal, 1 to 15 are Warning and 16 to 23 are Good; 24 and 255 are Unknown with Warning.
  const Case cases[] = {
      {0, "N/A", TextRole::Normal},           {1, "Missing", TextRole::Warning},
      {7, "TLV wrong length", TextRole::Warning}, {8, "Gen Fail 1", TextRole::Warning},
      {15, "Gen Fail 8", TextRole::Warning},  {16, "HMAC-SHA256-128", TextRole::Good},
      {17, "HMAC-SHA512-256", TextRole::Good}, {18, "Pass", TextRole::Good},
      {23, "Pass", TextRole::Good},
      // An outcome this tool does not know is not shown as a pass.
      {24, "Unknown", TextRole::Warning},     {255, "Unknown", TextRole::Warning},
  };
  for (const Case& c : cases) {
    cw::PtpAuthResult r = cw::PtpAuthResultName(c.value);
    EXPECT_STREQ(r.text, c.text) << int{c.value};
    EXPECT_EQ(r.role, c.role) << int{c.value};
  }
}

TEST(PtpVocabulary, PortIdentityText) {
  // Builds an identity from eight clock bytes and a port number.
  auto id = [](std::array<uint8_t, 8> clock, uint16_t port) { return cw::PtpPortIdentity{clock, port}; };
  // Splits the 24-bit constant into its three bytes, high byte first, to fill the first three
  // clock bytes.
  const uint8_t o0 = (cw::kSuiteOui >> 16) & 0xFF, o1 = (cw::kSuiteOui >> 8) & 0xFF,
                o2 = cw::kSuiteOui & 0xFF;
  // An all-ones clock with port 0 is AllClocks, with no port suffix.
  EXPECT_EQ(cw::PtpPortIdentityText(id({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0)),
            "AllClocks");
  // The suite prefix with an all-ones tail and port 0xFFFF gives AllManagers.AllPorts; changing
  // the last byte to 0xEF gives the other group name.
  EXPECT_EQ(cw::PtpPortIdentityText(id({o0, o1, o2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF)),
            "AllManagers.AllPorts");
  EXPECT_EQ(cw::PtpPortIdentityText(id({o0, o1, o2, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF}, 0xFFFF)),
            "AllChronwell.AllPorts");
  // Another organisation's all-ones tail is an ordinary identity.
  EXPECT_EQ(cw::PtpPortIdentityText(id({0x00, 0x1B, 0x19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2)),
            "001b19-ffff-ffffff.2");
  EXPECT_EQ(cw::PtpPortIdentityText(id({0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55}, 1)),
            "001122-fffe-334455.1");
  // Port 0 drops the ".port" suffix.
  EXPECT_EQ(cw::PtpPortIdentityText(id({0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55}, 0)),
            "001122-fffe-334455");
}

TEST(PtpVocabulary, PtpTimeToFileTime) {
  // 116444736000000000 is the Unix epoch as a file time in 100 ns ticks; the next line shows 150
  // ns truncating to 1 tick.
  EXPECT_EQ(cw::PtpTimeToFileTime({0, 0}, 0), 116444736000000000);
  EXPECT_EQ(cw::PtpTimeToFileTime({0, 150}, 0), 116444736000000001);
  // The offset argument is seconds taken away: 37 s subtracts 370000000 ticks, and -1 adds
  // 10000000.
  EXPECT_EQ(cw::PtpTimeToFileTime({0, 0}, 37), 116444736000000000 - 370000000);
  EXPECT_EQ(cw::PtpTimeToFileTime({0, 0}, -1), 116444736000000000 + 10000000);
  // 2024-01-01 00:00:37 TAI, 37 s ahead of UTC: 2024-01-01 00:00:00 UTC.
  EXPECT_EQ(cw::PtpTimeToFileTime(cw::PtpTimestampFromWords(0x00A5, 0x6592, 0, 999999999), 37),
            133485408000000000 + 9999999);
  // The largest times a file time still holds, and the first it does not.
  constexpr uint64_t kLastSecond = (INT64_MAX - 9999999) / 10000000 - 11644473600;
  // kLastSecond is the last Unix second whose file time, plus 9999999 ticks for the nanoseconds,
  // stays within INT64_MAX; one second more overflows and gives the invalid marker.
  EXPECT_GT(cw::PtpTimeToFileTime({kLastSecond, 999999999}, 0), 0);
  EXPECT_EQ(cw::PtpTimeToFileTime({kLastSecond + 1, 999999999}, 0), cw::kInvalidPtpFileTime);
  // Three all-ones 16-bit words make the largest 48-bit second count, far past that limit.
  EXPECT_EQ(cw::PtpTimeToFileTime(cw::PtpTimestampFromWords(0xFFFF, 0xFFFF, 0xFFFF, 0), 0),
            cw::kInvalidPtpFileTime);
  // 2^48 seconds does not fit in 48 bits and is also invalid.
  EXPECT_EQ(cw::PtpTimeToFileTime({uint64_t{1} << 48, 0}, 0), cw::kInvalidPtpFileTime);
}

}  // namespace
