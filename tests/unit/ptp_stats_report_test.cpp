// The PTP statistics record and its report, from records laid down at the documented offsets
// (not through the decoder's own structures).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/time_stamp.h"
#include "ptp/ptp_stats_record.h"
#include "ptp/ptp_stats_report.h"
#include "ptp/stable_copy.h"

namespace {

// The fixed "now" that every age in the counter table is measured from, so the ages come out
// exact.
constexpr uint32_t kNow = 1700000000;

// Copies bytes one at a time from an offset; used for addresses and identities laid down byte by
// byte.
void PutBytes(cw::ByteWriter& w, size_t at, std::vector<uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) w.setU8(at + i, bytes[i]);
}

// A slave port whose delay and delta are in nanoseconds.
cw::ByteWriter SlaveRecord() {
  // The record is 696 bytes, and its own size field at offset 0 must agree: the read cases below
  // reject a field of 695 and a 697-byte reply. They also reject versions 20100911 and 0 at offset
  // 4.
  cw::ByteWriter w(696);
  w.setU32(0, 696);
  w.setU32(4, 20100912);
  w.setU8(8, 1);     // enabled
  w.setU8(9, 1);     // running
  w.setU8(12, 9);    // slave
  w.setU8(13, 1);    // end-to-end
  w.setU8(14, 4);    // current domain
  w.setU8(15, 3);    // smoothing: delta
  w.setU8(22, 2);    // query: success
  w.setU8(34, 1);    // dynamic domain
  w.setU8(36, 0x04); // nanoseconds
  w.setU32(52, 10);  // sync time-out
  w.setU32(56, 2);   // delay-request interval
  w.setU32(60, 6);   // announce time-out
  // The delta is signed: -1234 is stored as its two's-complement 64-bit pattern and read back as
  // -1234 ns, shown as -0.000001234 seconds.
  w.setU64(104, static_cast<uint64_t>(int64_t{-1234}));
  w.setU64(112, 56789);
  // Sync counters: bytes in, last in 5 s ago, packets in; bytes out 0 and never.
  w.setU64(120, 1234);
  // Times are file times; 5 seconds before kNow gives the 5 in the Sync row's LastActv column.
  w.setU64(128, cw::FileTimeFromUnix(kNow - 5));
  // 0x80000000 packets in shows as 2147483648 in the table, so the count is printed unsigned.
  w.setU32(136, 0x80000000u);
  // Totals: everything both ways.
  const size_t totals = 120 + 10 * 48;
  // Ten 48-byte counter blocks follow offset 120, one per message row, so the totals block starts
  // at 600. Within a block, inbound bytes, time and packets sit at +0, +8 and +16, and outbound at
  // +24, +32 and +40.
  w.setU64(totals, 999);
  w.setU64(totals + 8, cw::FileTimeFromUnix(kNow - 1));
  w.setU32(totals + 16, 9);
  w.setU64(totals + 24, 555);
  w.setU64(totals + 32, cw::FileTimeFromUnix(kNow - 2));
  w.setU32(totals + 40, 5);
  // 0x01, 0x3F is port 319, high byte first, after the 2 that precedes it.
  PutBytes(w, 648, {2, 0, 0x01, 0x3F, 192, 0, 2, 7});  // IPv4 192.0.2.7, port 319
  // The master's identity with port 1; the next line writes this port's own identity, shown under
  // Port Identity.
  PutBytes(w, 676, {0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55, 1, 0});
  PutBytes(w, 686, {0x4C, 0x7A, 0x1E, 0xFF, 0xFE, 0x00, 0x00, 0x01, 1, 0});
  return w;
}

// Decodes as a UDP reply; the status check marks the test failed but still returns what was read.
cw::PtpStatsRecord Decoded(const cw::ByteWriter& w) {
  cw::PtpStatsRecord record;
  EXPECT_EQ(cw::ReadPtpStatsRecord(w.buffer(), cw::PtpStatsSource::Udp, record), 0u);
  return record;
}

TEST(PtpStatsReport, SlaveHeadInNanoseconds) {
  // The Default Domain line follows this argument: 5 here, and 0 in the calls below.
  const cw::PtpStatsHead head = cw::PtpStatsHeadText(Decoded(SlaveRecord()), 5);
  // followsMaster is set for a running slave and, below, for a calibrating port; it is clear when
  // the port is stopped or listening.
  EXPECT_TRUE(head.followsMaster);
  EXPECT_EQ(head.text,
            "Enabled:            Yes\n"
            "Running:            Yes\n"
            "Current State:      Slave\n"
            "Port Identity:      4c7a1e-fffe-000001.1\n"
            "Default Domain:     5\n"
            "Dynamic Domain:     Enabled\n"
            "Current Domain:     4\n"
            "Current Master:     001122-fffe-334455.1 (192.0.2.7)\n"
            "Sync Timeout:       10s\n"
            "Announce Timeout:   6s\n"
            "DelayReq Frequency: 2s\n"
            "PTP Profile:        End-to-End\n"
            "Smoothing Enabled:  Delta\n"
            "PortDataSet Reply:  Success\n"
            "Current Delay:       0.000056789 seconds (   56.789 microseconds)\n"
            "Current Delta:      -0.000001234 seconds (   -1.234 microseconds)\n");
  // With the nanosecond flag at offset 36, values keep nine decimals: 56789 ns prints as
  // 0.000056789 s and 56.789 microseconds.
  EXPECT_EQ(cw::PtpMeasurementText(Decoded(SlaveRecord())),
            "\rDelta -0.000001234 seconds   Delay +0.000056789 seconds");
}

TEST(PtpStatsReport, HundredNanosecondUnits) {
  cw::ByteWriter w = SlaveRecord();
  // Clearing offset 36 switches to 100 ns units: 567 units are 56700 ns, printed as 0.0000567 s
  // with seven decimals, and -12 units give -1.2 microseconds.
  w.setU8(36, 0);
  w.setU64(104, static_cast<uint64_t>(int64_t{-12}));
  w.setU64(112, 567);
  const cw::PtpStatsRecord record = Decoded(w);
  const std::string text = cw::PtpStatsHeadText(record, 0).text;
  EXPECT_NE(text.find("Current Delay:       0.0000567 seconds ( 56.7 microseconds)\n"
                      "Current Delta:      -0.0000012 seconds ( -1.2 microseconds)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(cw::PtpMeasurementText(record), "\rDelta -0.0000012 seconds   Delay +0.0000567 seconds");
}

TEST(PtpStatsReport, ShortHeads) {
  // Enabled but not running: the three first lines only.
  cw::ByteWriter stopped = SlaveRecord();
  // With running cleared, the head stops after the state line and followsMaster is false.
  stopped.setU8(9, 0);
  cw::PtpStatsHead head = cw::PtpStatsHeadText(Decoded(stopped), 0);
  EXPECT_FALSE(head.followsMaster);
  EXPECT_EQ(head.text, "Enabled:            Yes\nRunning:            No\nCurrent State:      Slave\n");

  // Listening without a lost master: "None" and nothing more.
  cw::ByteWriter listening = SlaveRecord();
  // State 4 is Listening, and clearing offset 34 disables the dynamic domain; the head ends at
  // Current Master: None with no timing lines.
  listening.setU8(12, 4);
  listening.setU8(34, 0);
  head = cw::PtpStatsHeadText(Decoded(listening), 0);
  EXPECT_FALSE(head.followsMaster);
  EXPECT_EQ(head.text,
            "Enabled:            Yes\n"
            "Running:            Yes\n"
            "Current State:      Listening\n"
            "Port Identity:      4c7a1e-fffe-000001.1\n"
            "Default Domain:     0\n"
            "Dynamic Domain:     Disabled\n"
            "Current Domain:     4\n"
            "Current Master:     None\n");

  // A lost-master time at offset 18, in Unix seconds, and reason code 2 at offset 23 add two lines
  // after Current Master; only that tail is compared.
  listening.setU32(18, kNow);
  listening.setU8(23, 2);
  head = cw::PtpStatsHeadText(Decoded(listening), 0);
  const std::string tail = "Current Master:     None\n"
                           "Lost Master:        Tue Nov 14 2023 22:13:20 UTC\n"
                           "Lost Master Reason: Did not see sync packet\n";
  // Guards the substr below, which would throw if the text were shorter than the tail.
  ASSERT_GE(head.text.size(), tail.size());
  EXPECT_EQ(head.text.substr(head.text.size() - tail.size()), tail);

  // A calibrating port follows its master like a slave.
  cw::ByteWriter calibrating = SlaveRecord();
  // State 8 is Calibrating.
  calibrating.setU8(12, 8);
  EXPECT_TRUE(cw::PtpStatsHeadText(Decoded(calibrating), 0).followsMaster);
}

TEST(PtpStatsReport, SmoothingModes) {
  // Mode 0 is No, 1 and 2 are MPD, 3 is Delta, and every value tested from 4 up, including 255,
  // prints Yes.
  const std::pair<uint8_t, const char*> cases[] = {{0, "No"}, {1, "MPD"}, {2, "MPD"}, {3, "Delta"},
                                                   {4, "Yes"}, {7, "Yes"}, {255, "Yes"}};
  for (const auto& [mode, text] : cases) {
    cw::ByteWriter w = SlaveRecord();
    w.setU8(15, mode);
    EXPECT_NE(cw::PtpStatsHeadText(Decoded(w), 0).text.find(std::string("Smoothing Enabled:  ") + text + "\n"),
              std::string::npos)
        << int{mode};
  }
}

TEST(PtpStatsReport, CounterTable) {
  // Ages are kNow minus the last activity: 5 s for Sync input, and 1 s and 2 s for the totals.
  const std::string table = cw::PtpCounterTableText(Decoded(SlaveRecord()), kNow);
  // A row with no traffic: zero counts, and "-" where the file time is 0.
  const std::string zero = "         0         0         -            0         0         -\n";
  EXPECT_EQ(table,
            "\nStatistics: 'LastActv' = number of seconds ago for the last activity\n\n"
            "                BytesIn   PktsIn    LastActv     BytesOut  PktsOut   LastActv\n"
            "                --------- --------- ---------    --------- --------- ---------\n"
            "Sync                 1234 2147483648         5            0         0         -\n"
            "Followup       " + zero +
            "Announce       " + zero +
            "Signaling      " + zero +
            "Management     " + zero +
            "DelayReq       " + zero +
            "DelayResp      " + zero +
            "PDelayReq      " + zero +
            "PDelayResp     " + zero +
            "PDelayFollowup " + zero +
            "\n"
            "TOTALS                999         9         1          555         5         2\n");
}

TEST(PtpStatsReport, CounterAgesStaySane) {
  cw::PtpCounterBlock block;
  // A time before 1970 gives a negative Unix time, so the age is 1700000000 + 100 = 1700000100.
  block.lastInFileTime = 116444736000000000ull - 100 * 10000000ull;  // 100 s before 1970
  // An age too large for int is shown as -2147483648, the int minimum.
  block.lastOutFileTime = UINT64_MAX;                                // far beyond the int range
  EXPECT_EQ(cw::PtpCounterRowText(kNow, "X", block),
            "X                       0         0 1700000100            0         0 -2147483648\n");
  // A last activity 3 s after now gives a negative age of -3, not a wrapped unsigned value; a file
  // time of 0 again shows "-".
  block.lastInFileTime = cw::FileTimeFromUnix(kNow + 3);  // a clock ahead of ours
  block.lastOutFileTime = 0;
  EXPECT_EQ(cw::PtpCounterRowText(kNow, "X", block),
            "X                       0         0        -3            0         0         -\n");
}

TEST(PtpStatsRecord, ReadsAreJudgedBeforeTheyAreShown) {
  using Source = cw::PtpStatsSource;
  const std::vector<uint8_t> good = SlaveRecord().buffer();
  // Returns a full slave record with one 32-bit word overwritten, to break a single header field.
  auto withWord = [&](size_t at, uint32_t v) {
    cw::ByteWriter w = SlaveRecord();
    w.setU32(at, v);
    return w.buffer();
  };
  // A reply holding nothing but one 32-bit word, the form of a refusal.
  auto word = [](uint32_t v) {
    cw::ByteWriter w;
    w.u32(v);
    return w.buffer();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Source source;
    uint32_t status;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // Empty replies give 10060 over UDP and 10054 over TCP, and a shared-memory section whose size
  // field is 0 gives 10060 as well. One-word replies map 87 and 0 to 50 and pass 5 through. Any
  // mismatch between length and size field gives 50, and a wrong version gives 1756.
  const Case cases[] = {
      {"sound reply", good, Source::Udp, 0},
      {"sound section", good, Source::SharedMemory, 0},
      {"nothing over UDP", {}, Source::Udp, 10060},
      {"nothing over TCP", {}, Source::Tcp, 10054},
      {"section with size 0", withWord(0, 0), Source::SharedMemory, 10060},
      {"refusal 87", word(87), Source::Udp, 50},
      {"refusal 0", word(0), Source::Tcp, 50},
      {"refusal 5", word(5), Source::Udp, 5},
      {"short reply", std::vector<uint8_t>(good.begin(), good.begin() + 600), Source::Udp, 50},
      {"three bytes", {1, 2, 3}, Source::Udp, 50},
      {"longer reply", longer, Source::Tcp, 50},
      {"size field 695", withWord(0, 695), Source::Udp, 50},
      {"section size field 4", withWord(0, 4), Source::SharedMemory, 50},
      {"version 20100911", withWord(4, 20100911), Source::Udp, 1756},
      {"section version 0", withWord(4, 0), Source::SharedMemory, 1756},
  };
  for (const Case& c : cases) {
    cw::PtpStatsRecord record;
    // Preset to a nonzero state so the check below can see whether a rejected read cleared it.
    record.portState = 9;
    EXPECT_EQ(cw::ReadPtpStatsRecord(c.bytes, c.source, record), c.status) << c.what;
    // A rejected read leaves nothing of an earlier record behind.
    if (c.status != 0) {
      EXPECT_EQ(record.portState, 0) << c.what;
    }
  }
}

TEST(StableCopy, KeepsTheCopyThatTwoReadsAgreeOn) {
  // The writer is mid-update during the first copy only.
  int copies = 0;
  // Writes 1 on the first call and 2 afterwards, so copies 1 and 2 differ and copies 2 and 3
  // agree; the call returns true after three copies, with 2 in the buffer.
  auto copy = [&](uint8_t* out) {
    out[0] = copies == 0 ? 1 : 2;
    out[1] = 7;
    ++copies;
  };
  uint8_t buffer[2] = {};
  EXPECT_TRUE(cw::CopyUntilStable(copy, std::span<uint8_t>(buffer)));
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(copies, 3);

  // A record rewritten on every copy: bounded, and the last copy is kept.
  copies = 0;
  auto moving = [&](uint8_t* out) { out[0] = static_cast<uint8_t>(copies++); out[1] = 0; };
  // Each copy differs from the one before, so with a limit of 5 the call makes exactly five
  // copies, returns false and leaves the fifth copy's value, 4.
  EXPECT_FALSE(cw::CopyUntilStable(moving, std::span<uint8_t>(buffer), 5));
  EXPECT_EQ(copies, 5);
  EXPECT_EQ(buffer[0], 4);
}

}  // namespace
