// The statistics report against records written from the wire layout (offsets and widths of the
// statistics record), with a fake date form so the expected texts stay readable.
#include "commands/statistics_report.h"
#include "common/version_number.h"

#include <gtest/gtest.h>

#include <string>

#include "common/byte_io.h"

namespace {

// The fixed current time; every expected date and duration below is an offset from it.
constexpr uint32_t kNow = 1700000000;

// formatLocalDate returns @ and the raw seconds. Dates in the expected texts can then be checked
// by arithmetic and do not depend on the machine's time zone.
cw::StatsReportContext Context() {
  cw::StatsReportContext c;
  c.targetName = "peer";
  c.targetDnsName = "peer.example";
  c.now = kNow;
  c.formatLocalDate = [](uint32_t s) { return "@" + std::to_string(s); };
  return c;
}

// Copies the characters byte by byte at the given offset, with no terminator written.
void PutText(cw::ByteWriter& w, size_t at, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) w.setU8(at + i, static_cast<uint8_t>(s[i]));
}

// A master server with every counter: extended counters, precise delta in nanoseconds.
cw::ByteWriter FullRecord() {
  // The size is 568, the same value the size field at 355 holds. Offsets 168+i, 203+8i and 259+8i
  // are the running flag, hit count and error count of protocol i. The expected text shows index 1
  // as NTP and index 6 as CW2-HTTP.
  cw::ByteWriter w(568);
  w.setU32(0, 1);                 // role
  w.setU32(4, kNow);              // current time
  w.setU32(8, kNow - 3600);       // last reset
  w.setU32(12, kNow - 100);       // last checked
  w.setU32(16, kNow - 100000);    // start
  w.setU32(20, 300);              // window
  w.setU64(24, static_cast<uint64_t>(-1500));  // last delta ms (overridden by the precise one)
  w.setU64(32, 250);              // drift
  PutText(w, 40, "Eastern Standard Time");
  PutText(w, 72, "5.2.b");
  // Bits 5 to 7 hold the leap status, so 0x20 is status 1.
  w.setU8(92, 0x02 | 0x04 | 0x20);  // sync in progress, extended, leap status 1
  // This shows as 1234-5678: the serial's hexadecimal digits split into two halves of four.
  w.setU32(94, 0x12345678);
  w.setU32(98, 3);                // duplicates
  // A signed byte of hours from UTC, printed as UTC-05:00.
  w.setU8(102, static_cast<uint8_t>(-5));
  w.setU8(103, 0);
  PutText(w, 104, "ntp.example.net");
  w.setU8(167, 1);                // last protocol NTP
  w.setU8(168 + 0, 1);
  w.setU8(168 + 1, 1);
  w.setU8(168 + 6, 1);
  w.setU64(203 + 8 * 1, 7200);
  w.setU64(259 + 8 * 1, 1);
  w.setU64(203 + 8 * 6, 30);
  w.setU64(315, 7200000);
  w.setU64(323, 3600);
  w.setU64(331, 12);              // corrections
  w.setU64(339, 1000);            // checks
  w.setU64(347, 1);               // errors
  w.setU32(355, 568);             // record size
  w.setU64(359, 5400000);
  w.setU64(367, 1800);
  w.setU64(375, 1800000);
  w.setU64(383, 1800);
  w.setU32(391, 36000);
  w.setU32(395, 360);
  w.setU32(399, 1);
  w.setU32(407, 36360);
  w.setU32(411, 0);
  w.setU32(415, 2);
  w.setU32(419, 2);               // http from servers
  w.setU32(423, 0);               // from clients
  w.setU32(427, 1);               // from browsers
  w.setU32(447, 360);             // cw2 tcp hits
  w.setU32(451, 1);
  w.setU32(476, 36000);           // cw2 udp hits
  w.setU32(480, 2);
  w.setU8(546, 1);                // daytime udp running, no hits
  // The precise delta replaces the millisecond field only when this flag is set. Units 1 means
  // nanoseconds, so 12345 prints as +12.345 microseconds.
  w.setU32(547, 1);               // precise delta present
  w.setU8(551, 1);                // nanoseconds
  w.setU64(552, 12345);
  return w;
}

std::string Body(const cw::ByteWriter& w, const cw::StatsReportContext& c = Context()) {
  return cw::StatsReportBody(cw::DecodeStatsRecord(w.buffer()), c);
}

TEST(StatisticsReport, FullRecordWithExtendedCounters) {
  // Running time of 100000 s is 1 day, 3 hours, 46 minutes, 40 seconds. The next check is last
  // checked plus the 300 s window, kNow + 200, 3 minutes 20 seconds away. Rates divide by the 3600
  // s since reset: 36000 UDP hits is 10.00 per second, while 360 TCP hits, under one per second,
  // shows as 6.00 per minute. Stability is 250 ms of drift over 100000 s.
  EXPECT_EQ(Body(FullRecord()),
            "Chronwell Component:        Master Server, 5.2.b\n"
            "NetBIOS/DNS Name:           peer.example\n"
            "Serial Number:              1234-5678\n"
            "Machine Time Zone:          Eastern Standard Time (UTC-05:00)\n"
            "Startup Time:               @1699900000\n"
            "Current Time:               @1700000000\n"
            "Stats Last Reset:           @1699996400\n"
            "Time Last Checked:          @1699999900\n"
            "\n"
            "Sync in Progress:           Yes\n"
            "Window Size:                5 minutes\n"
            "Next Check Due at:          @1700000200\n"
            "Time until Next Check:      3 minutes, 20 seconds\n"
            "Last Delta:                 +12.345 microseconds\n"
            "Last Time Set From:         ntp.example.net using NTP\n"
            "Time Corrections:           1000 checks, 1 error, 12 corrections\n"
            "Running Time:               1 day, 3 hours, 46 minutes, 40 seconds\n"
            "Cumulative Drift:           250 ms\n"
            "Clock Stability:            0.00250 ms per second\n"
            "Leap Second Status:         No leap second pending\n"
            "\n"
            "CW2-UDP:                    Running  36000 hits, 10.00 per second, 2 errors\n"
            "CW2-TCP:                    Running  360 hits, 6.00 per minute, 1 error\n"
            "NTP:                        Running  7200 hits, 2.00 per second, 1 error\n"
            "CW1:                        Disabled\n"
            "TIME-UDP:                   Disabled\n"
            "TIME-TCP:                   Disabled\n"
            "CW2-HTTP:                   Running  30 hits, 0.50 per minute, 0 errors\n"
            "HTTP hit sources:           1 browser, 2 servers, 0 clients\n"
            "Daytime UDP:                Running  0 hits, 0 errors\n"
            "Daytime TCP:                Disabled\n"
            "\n"
            "UDP Bytes In:               5400000, 1500.00 per second\n"
            "TCP Bytes In:               1800000, 500.00 per second\n"
            "Total Bytes In:             7200000, 2000.00 per second\n"
            "UDP Bytes Out:              1800, 30.00 per minute\n"
            "TCP Bytes Out:              1800, 30.00 per minute\n"
            "Total Bytes Out:            3600, 1.00 per second\n"
            "UDP packets received:       36000, 10.00 per second\n"
            "UDP duplicate packets:      3, 0.05 per minute\n"
            "TCP connections:            360, 6.00 per minute, 1 timeout\n"
            "IOCP dequeues:              36360, 10.10 per second, 0 errors\n"
            "IP changes:                 2\n");
}

// Status bit 2 clear: no transport counters, protocol 0 as "Chronwell II" with its i64 counters;
// an old version text has no Sync in Progress line; a last reset of 0 makes every rate the raw
// count per second; a young service has no stability yet.
TEST(StatisticsReport, RecordWithoutExtendedCounters) {
  cw::ByteWriter w(356);
  w.setU32(0, 2);
  w.setU32(4, kNow);
  w.setU32(12, 0);
  // A running time of 7200 s prints as 2 hours, 0 minutes. Being under 24 hours, it gives no clock
  // stability.
  w.setU32(16, kNow - 7200);
  w.setU32(20, 7);  // window 7 with training state 0 means training
  // -61001 ms splits into -1 minute, 1 second, 1 millisecond.
  w.setU64(24, static_cast<uint64_t>(-61001));
  PutText(w, 72, "4.1");
  w.setU8(92, 0x80);  // leap status 4 with last checked 0
  PutText(w, 104, "Averaged Time");
  w.setU8(167, 1);
  w.setU8(168, 1);
  w.setU64(203, 5);
  w.setU64(259, 0);
  w.setU64(315, 10);
  w.setU64(339, 1);
  w.setU32(355, 568);  // size set, but the flag is not: not extended
  EXPECT_EQ(Body(w),
            "Chronwell Component:        Slave Server, 4.1\n"
            "NetBIOS/DNS Name:           peer.example\n"
            "Machine Time Zone:          \n"
            "Startup Time:               @1699992800\n"
            "Current Time:               @1700000000\n"
            "Stats Last Reset:           Never\n"
            "Time Last Checked:          Unknown\n"
            "Window Size:                7 seconds\n"
            "Next Check Due at:          TRAINING IN PROGRESS\n"
            "Time until Next Check:      TRAINING IN PROGRESS\n"
            "Last Delta:                 -1 minute, 1 second, 1 millisecond\n"
            "Last Time Set From:         Averaged Time\n"
            "Time Corrections:           1 check, 0 errors, 0 corrections\n"
            "Running Time:               2 hours, 0 minutes\n"
            "Cumulative Drift:           0 ms\n"
            "Clock Stability:            N/A until running for at least 24 hours\n"
            "Leap Second Status:         Clock not set on server\n"
            "Chronwell II:               Running  5 hits, 5.00 per second, 0 errors\n"
            "NTP:                        Disabled\n"
            "CW1:                        Disabled\n"
            "TIME-UDP:                   Disabled\n"
            "TIME-TCP:                   Disabled\n"
            "CW2-HTTP:                   Disabled\n"
            "Total Bytes In:             10, 10.00 per second\n"
            "Total Bytes Out:            0\n");
}

TEST(StatisticsReport, RoleZeroIsUnusable) {
  cw::ByteWriter w = FullRecord();
  // Role 0 replaces the whole body with one message, even though every other field is filled.
  w.setU32(0, 0);
  EXPECT_EQ(Body(w),
            "Stats structure is missing the machine role member. This usually indicates a corrupt "
            "installation or failed communications.\n");
}

TEST(StatisticsReport, TimeAgentShowsSyncModeInsteadOfTheWindow) {
  struct Case {
    uint8_t mode;
    const char* name;
    const char* manager;
  } cases[] = {{0, "Unknown", "No"}, {1, "NoSync", "No"}, {2, "NT5DS", "Yes"},
               {3, "AllSync", "Yes"}, {4, "NTP", "Yes"}, {5, "Disabled", "No"}, {9, "NTP", "No"}};
  for (const Case& c : cases) {
    cw::ByteWriter w(100);
    w.setU32(0, 7);
    // The sync mode lives at offset 93. Mode 9 is named NTP yet answers No for the clock manager,
    // so that answer does not follow from the name alone.
    w.setU8(93, c.mode);
    const std::string body = Body(w);
    EXPECT_NE(body.find(std::string("Sync Mode:                  ") + c.name + "\n"
                        "System Clock Manager:       " + c.manager + "\n"),
              std::string::npos)
        << int{c.mode};
    EXPECT_EQ(body.find("Window Size:"), std::string::npos);
    // The aligned label of the NTP protocol line; its absence shows that the protocol block is
    // left out.
    EXPECT_EQ(body.find("NTP:  "), std::string::npos);  // not a server: no protocol block
  }
}

// Units 1 are nanoseconds, and each value is shown in the largest unit it reaches. Units 0 are
// 100-ns ticks: 999 ticks is 99.9 µs, and 12345678 ticks is 1.2345678 s. A size of 548 still reads
// the precise delta. A size of 547, or a present flag of 0, falls back to the millisecond field at
// 24: 3601000 ms is 1 hour, 0 minutes, 1 second, 0 milliseconds. INT64_MIN prints in full, with no
// overflow when it is negated.
TEST(StatisticsReport, LastDeltaForms) {
  struct Case {
    uint32_t size;
    uint32_t present;
    uint8_t units;
    int64_t precise;
    int64_t ms;
    const char* text;
  } cases[] = {
      {568, 1, 1, -999, 0, "-999 nanoseconds"},
      {568, 1, 1, 999999, 0, "+999.999 microseconds"},
      {568, 1, 1, -1500000, 0, "-1.500 milliseconds"},
      {568, 1, 1, 2000000000, 0, "+2.000000000 seconds"},
      {568, 1, 0, 999, 0, "+99.9 microseconds"},
      {568, 1, 0, -5000, 0, "-0.5 milliseconds"},
      {548, 1, 0, 12345678, 0, "+1.2345678 seconds"},
      {547, 1, 0, 12345678, 3601000, "+1 hour, 0 minutes, 1 second, 0 milliseconds"},
      {568, 0, 0, 12345678, 0, "0 milliseconds"},
      {568, 0, 0, 0, INT64_MIN, "-106751991167 days, 7 hours, 12 minutes, 55 seconds, 808 milliseconds"},
  };
  // Role 4 with nothing else set; each case writes size, flag, units and both deltas, so only the
  // path under test differs.
  for (const Case& c : cases) {
    cw::ByteWriter w(568);
    w.setU32(0, 4);
    w.setU32(355, c.size);
    w.setU32(547, c.present);
    w.setU8(551, c.units);
    w.setU64(552, static_cast<uint64_t>(c.precise));
    w.setU64(24, static_cast<uint64_t>(c.ms));
    const std::string body = Body(w);
    EXPECT_NE(body.find(std::string("Last Delta:                 ") + c.text + "\n"),
              std::string::npos)
        << c.text << "\n" << body;
  }
}

TEST(StatisticsReport, LeapStatusTexts) {
  const char* texts[] = {"Not provided",
                         "No leap second pending",
                         "Forward leap second scheduled (61-second minute)",
                         "Backward leap second scheduled (59-second minute)",
                         "Leap status in conflict",
                         "Not provided",
                         "Not provided",
                         "Not provided"};
  for (uint8_t status = 0; status < 8; ++status) {
    cw::ByteWriter w(100);
    w.setU32(0, 4);
    w.setU32(12, kNow);
    // Status sits in bits 5 to 7, and last checked is set to kNow. Under that condition status 4
    // reads as a conflict, and 5 to 7 read as Not provided.
    w.setU8(92, static_cast<uint8_t>(status << 5));
    EXPECT_NE(Body(w).find(std::string("Leap Second Status:         ") + texts[status] + "\n"),
              std::string::npos);
  }
  cw::ByteWriter never(100);  // the alarm from a service that has never checked its clock
  never.setU32(0, 4);
  // The same status 4 with last checked left at zero reads as a clock never set.
  never.setU8(92, 4 << 5);
  EXPECT_NE(Body(never).find("Leap Second Status:         Clock not set on server\n"), std::string::npos);
}

TEST(StatisticsReport, NextCheckAlreadyDueIsPending) {
  cw::ByteWriter w(100);
  w.setU32(0, 3);
  w.setU32(4, kNow);
  // Last checked 600 s ago with a 600 s window makes the check due exactly now, which counts as
  // pending rather than as a zero wait.
  w.setU32(12, kNow - 600);
  w.setU32(20, 600);
  const std::string body = Body(w);
  EXPECT_NE(body.find("Next Check Due at:          Pending\n"
                      "Time until Next Check:      Pending\n"),
            std::string::npos);
}

// A reply that stops inside the record: the missing fields read as unset, and a text cut by the
// end of the reply shows only the bytes that came.
TEST(StatisticsReport, ShortReplyShowsOnlyWhatCame) {
  const cw::ByteWriter full = FullRecord();
  // The cuts fall inside the zone name (50), inside the version text (76), inside the source name
  // (120), just inside the size field (355) and before the precise delta (550). The role at offset
  // 0 survives every cut, and the precise delta at 552 never arrives.
  for (size_t n : {size_t{4}, size_t{50}, size_t{76}, size_t{120}, size_t{355}, size_t{550}}) {
    const std::vector<uint8_t> cut(full.buffer().begin(), full.buffer().begin() + static_cast<long>(n));
    const cw::StatsRecord s = cw::DecodeStatsRecord(cut);
    EXPECT_EQ(s.role, 1u);
    // The zone name starts at 40, so a cut at 50 keeps 10 characters and a cut at 4 keeps none.
    EXPECT_EQ(s.timeZoneName, std::string("Eastern Standard Time").substr(0, n > 40 ? n - 40 : 0));
    EXPECT_EQ(s.preciseDelta, 0);
    EXPECT_FALSE(cw::StatsReportBody(s, Context()).empty());
  }
  const cw::StatsRecord s = cw::DecodeStatsRecord(std::vector<uint8_t>(
      full.buffer().begin(), full.buffer().begin() + 76));
  // Bytes 72 to 75 are all that arrived of 5.2.b, and the status byte at 92 lies past the cut.
  EXPECT_EQ(s.versionText, "5.2.");
  EXPECT_EQ(s.statusFlags, 0);
}

TEST(StatisticsReport, PeerTextsCannotForgeLines) {
  cw::ByteWriter w = FullRecord();
  // CR, LF, tab and ESC in a peer text each become ?, so the text cannot start a new line or a new
  // aligned column.
  PutText(w, 104, "x\r\nCW2-UDP:\tfake\x1b[31m");
  const std::string body = Body(w);
  EXPECT_NE(body.find("Last Time Set From:         x??CW2-UDP:?fake?[31m using NTP\n"),
            std::string::npos)
      << body;
}

TEST(AlignColumns, PadsTheLabelAndDropsEmptyPieces) {
  // Lines split on CR LF and empty ones are dropped. The label before the first tab is padded to
  // 28 columns. A label of 28 or more is joined to its value unpadded, a line without a tab passes
  // unchanged, and only the first tab is consumed. Each output line ends with the given
  // terminator.
  EXPECT_EQ(cw::AlignColumns("a:\tb\r\n\r\nno tab\r\nexactly-twenty-eight-chars!!\tv\r\n"
                             "a label that is longer than the column\tv2\r\nx\ty\tz",
                             28, "\n"),
            "a:                          b\n"
            "no tab\n"
            "exactly-twenty-eight-chars!!v\n"
            "a label that is longer than the columnv2\n"
            "x                           y\tz\n");
  EXPECT_EQ(cw::AlignColumns("", 28, "\n"), "");
}

TEST(RateText, PerSecondPerMinuteAndZero) {
  // A zero count gives no rate text at all.
  EXPECT_EQ(cw::RateText(0, 10), "");
  EXPECT_EQ(cw::RateText(10, 10), ", 1.00 per second");
  // Under one per second, the rate switches to per minute: 9 in 10 s is 0.9 × 60 = 54.00.
  EXPECT_EQ(cw::RateText(9, 10), ", 54.00 per minute");
  // A count above the signed 32-bit range still divides as an unsigned value.
  EXPECT_EQ(cw::RateText(3000000000ULL, 2), ", 1500000000.00 per second");
  // A negative counter from a peer gives a negative rate, never a wrapped-around one.
  EXPECT_EQ(cw::SignedRateText(-5, 1), ", -5.00 per second");
  EXPECT_EQ(cw::SignedRateText(-3, 60), ", -3.00 per minute");
  EXPECT_EQ(cw::SignedRateText(0, 60), "");
}

TEST(CompareVersionTexts, NumbersCompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"10.0", "4.1", 1},  {"5.2.b.20240101", "4.1", 1}, {"4.1", "4.1", 0},   {"4.0.9", "4.1", -1},
      {"4.10", "4.9", 1},  {"4.01", "4.1", 0},           {"4.1.a", "4.1", 1}, {"4.1B", "4.1a", 1},
      {"", "4.1", -1},     {"v5", "4.1", 1},
  };
  for (const auto& c : cases) {
    // Digit runs compare as numbers, so 4.10 beats 4.9 and 4.01 equals 4.1. An extra part ranks
    // higher, and an empty text ranks lower. 4.1B above 4.1a shows that letters are not ordered by
    // raw byte value, where B sorts before a.
    const int got = cw::CompareVersionTexts(c.a, c.b);
    // Only the sign is compared.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign.
    EXPECT_EQ((got > 0) - (got < 0), -((cw::CompareVersionTexts(c.b, c.a) > 0) -
                                       (cw::CompareVersionTexts(c.b, c.a) < 0)));
  }
}

}  // namespace
