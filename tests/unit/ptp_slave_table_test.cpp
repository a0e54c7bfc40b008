// The telecom slave table: replies of every length judged before anything is read, and the report
// from a table laid down at the documented offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_io.h"
#include "ptp/ptp_slave_table.h"
#include "ptp/ptp_slaves_report.h"

namespace {

// Remaining-time grant for one message kind: seconds left and the log2 interval, kept signed so
// negative exponents such as -4 (16 packets a second) can be written.
struct Grant {
  uint16_t seconds;
  int8_t log;
};

// Lays down subscriber entry `index` in a table built by Table: entries are 48 bytes and start
// after the 20-byte header, so entry 1 begins at 20 + 48 = 68.
void PutSubscriber(cw::ByteWriter& w, size_t index, uint8_t id, Grant announce, Grant sync, Grant delay,
                   uint8_t delayType) {
  const size_t e = 20 + 48 * index;
  // The eight identity bytes run 0x20 to 0x26 and end in the id, which the report prints as
  // 202122-2324-2526 followed by the id.
  for (size_t i = 0; i < 8; ++i) w.setU8(e + i, static_cast<uint8_t>(i == 7 ? id : 0x20 + i));
  // Port number 1, shown as the ".1" suffix of the identity.
  w.setU16(e + 8, 1);
  w.setU16(e + 10, 2);  // 198.51.100.<id>, port 320
  // Port written high byte first: 0x01, 0x40 is 320.
  w.setU8(e + 12, 0x01); w.setU8(e + 13, 0x40);
  w.setU8(e + 14, 198); w.setU8(e + 15, 51); w.setU8(e + 16, 100); w.setU8(e + 17, id);
  w.setU16(e + 38, announce.seconds);
  w.setU16(e + 40, sync.seconds);
  w.setU16(e + 42, delay.seconds);
  // The signed exponents are stored as their two's-complement byte, so -4 becomes 0xFC.
  w.setU8(e + 44, static_cast<uint8_t>(announce.log));
  w.setU8(e + 45, static_cast<uint8_t>(sync.log));
  w.setU8(e + 46, static_cast<uint8_t>(delay.log));
  w.setU8(e + 47, delayType);
}

// Builds a reply holding only the header: subscriber count at 8, port state at 16, domain 24 at 17
// and the flag byte at 18. The default size 12308 is the header plus 256 entries of 48 bytes (20 +
// 256 * 48), which is room for the largest count accepted.
std::vector<uint8_t> Table(uint8_t portState, uint8_t flags, uint32_t count, size_t size = 12308) {
  cw::ByteWriter w(size);
  w.setU32(8, count);
  w.setU8(16, portState);
  w.setU8(17, 24);
  w.setU8(18, flags);
  return w.buffer();
}

// Decodes and renders in one step; the status is checked with EXPECT, so a rejected table marks
// the test failed while its text is still compared.
std::string Report(const std::vector<uint8_t>& bytes) {
  cw::PtpSlaveTable t;
  EXPECT_EQ(cw::ReadPtpSlaveTable(bytes, t), 0u);
  return cw::PtpSlavesReportText(t);
}

TEST(PtpSlaveTable, RepliesThatAreNoTableGiveTheirStatus) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t status;
  };
  // Four-byte replies of 0 and 87 both give 50, but 5 passes through as 5. A count of 300 is over
  // the 256 limit. A count of 5 in 100 bytes needs 20 + 5 * 48 = 260 bytes and is short. A count
  // of 2 needs exactly 116 bytes and is accepted.
  const Case cases[] = {
      {"4-byte 0", {0, 0, 0, 0}, 50},
      {"4-byte 87", {87, 0, 0, 0}, 50},
      {"4-byte 5", {5, 0, 0, 0}, 5},
      {"shorter than the header", std::vector<uint8_t>(19), 50},
      {"count above 256", Table(6, 1, 300), 50},
      {"counted entries not all sent", Table(6, 1, 5, 100), 50},
      {"header only, no subscribers", Table(6, 1, 0, 20), 0},
      {"exactly the counted entries", Table(6, 1, 2, 20 + 96), 0},
      {"256 entries", Table(6, 1, 256), 0},
  };
  for (const Case& c : cases) {
    cw::PtpSlaveTable t;
    EXPECT_EQ(cw::ReadPtpSlaveTable(c.bytes, t), c.status) << c.name;
  }
}

TEST(PtpSlavesReport, MasterWithTwoSubscribers) {
  // Port state 6 with flag 0x01 is an enabled telecom master; the other three flag bits turn on
  // the three "Signed" lines in the expected text.
  std::vector<uint8_t> bytes = Table(6, 0x01 | 0x02 | 0x08 | 0x20, 2);
  // Starting from an empty writer and replacing its buffer lets PutSubscriber write into the table
  // already built, not into a fresh one.
  cw::ByteWriter w(0);
  w.buffer() = bytes;
  PutSubscriber(w, 0, 1, {60, 1}, {1, -4}, {300, -3}, 9);
  // Subscriber 2 has 0 announce seconds, and the expected text has no Announce line for it; delay
  // types 9 and 3 print as E2E and P2P.
  PutSubscriber(w, 1, 2, {0, 1}, {45, 0}, {20, 0}, 3);
  EXPECT_EQ(Report(w.buffer()),
            "Current portState:      Master, domain 24\n"
            "Telecom master enabled: Yes\n"
            "Current subscribers:    2\n"
            "PTP version:            v2.1\n"
            "Announces:              Unsigned\n"
            "Syncs/Followups:        Signed\n"
            "E2E Delay Responses:    Unsigned\n"
            "P2P Delay Responses:    Signed is request is signed\n"
            "\n    1. 202122-2324-252601.1 (198.51.100.1)\n"
            "         Announce: 60 seconds remaining at 2^1 (1 pkt/2 secs)\n"
            "             Sync: 1 second remaining at 2^-4 (16 pkts/sec)\n"
            "            Delay: 300 seconds remaining at 2^-3 (8 pkts/sec) E2E\n"
            "\n    2. 202122-2324-252602.1 (198.51.100.2)\n"
            "             Sync: 45 seconds remaining at 2^0 (1 pkt/sec)\n"
            "            Delay: 20 seconds remaining at 2^0 (1 pkt/sec) P2P\n");
}

TEST(PtpSlavesReport, NoneUnlessAnEnabledTelecomMasterHasSubscribers) {
  // A listening port (state 4) with a count of 1 still shows None; only the text from the
  // subscribers line onward is compared.
  const std::string listening = Report(Table(4, 0x01, 1));
  EXPECT_EQ(listening.substr(listening.find("Current subscribers:")), "Current subscribers:    None\n");
  // With the enable flag clear, the report stops after the subscribers line, with no version or
  // signing lines.
  EXPECT_EQ(Report(Table(6, 0x00, 1)),
            "Current portState:      Master, domain 24\nTelecom master enabled: No\nCurrent subscribers:    None\n");
  // Disabled is state 3; here the enable flag is set but the count is 0.
  EXPECT_EQ(Report(Table(3, 0x01, 0)),
            "Current portState:      Disabled\nTelecom master enabled: Yes\nCurrent subscribers:    None\n");
}

}  // namespace
