// The PTP master table: decoding from bytes laid down at the documented offsets, the announce
// time-out, the aging against a fixed "now", the sort order and the report's status and
// authentication lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/time_stamp.h"
#include "os/console.h"
#include "ptp/ptp_master_table.h"
#include "ptp/ptp_masters_report.h"

namespace {

// Every time in the entries is kNow minus a whole number of seconds, converted by
// FileTimeFromUnix. Aging against kNowFileTime therefore sees exact second differences.
constexpr int64_t kNow = 1700000000;  // Unix seconds
const uint64_t kNowFileTime = cw::FileTimeFromUnix(kNow);
// Every AgePtpMasterTable call gets these two values. The cases show an Announce expiring once
// older than 3 × 2^logAnnounce seconds, and a Sync once older than 10 s.
constexpr uint32_t kReceiptCount = 3;
constexpr uint32_t kSyncTimeout = 10;

// One master as a test describes it; the defaults are a sound, accepted, one-step v2.0 master
// announcing every second, heard 1 s ago, with a Sync 1 s ago.
struct Master {
  uint8_t status = 0;
  bool parent = false;
  uint8_t minorVersion = 0;
  bool twoStep = false;
  int8_t logAnnounce = 0;
  int64_t lastAnnounceAgo = 1;
  int64_t firstAnnounce = kNow - 100;
  uint32_t announces = 50;
  int32_t syncs = 40;
  int32_t followUps = 0;
  // Subtracting utcOffset 37 turns this value into kNow - 1, so the Sync is one second old.
  uint64_t syncSeconds = kNow - 1 + 37;  // TAI
  int16_t utcOffset = 37;
  bool utcValid = true;
  uint8_t id = 1;  // last octet of the clock identity
};

// Entries are 192 bytes apart after a 16-byte header, so entry 1 starts at 208. Fields not written
// here stay zero.
void PutEntry(cw::ByteWriter& w, size_t index, const Master& m) {
  const size_t e = 16 + 192 * index;
  w.setU8(e + 2, m.status);
  w.setU64(e + 8, cw::FileTimeFromUnix(kNow - m.lastAnnounceAgo));
  // Sender 192.0.2.<id>, received on 192.0.2.200:319 by multicast on interface 7.
  w.setU16(e + 16, 2);
  w.setU8(e + 20, 192); w.setU8(e + 21, 0); w.setU8(e + 22, 2); w.setU8(e + 23, m.id);
  w.setU32(e + 44, 7);
  w.setU16(e + 48, 2);
  // The receiving port is written high byte first: 0x01 0x3F is 319, the port printed in "Received
  // by".
  w.setU8(e + 50, 0x01); w.setU8(e + 51, 0x3F);
  w.setU8(e + 52, 192); w.setU8(e + 53, 0); w.setU8(e + 54, 2); w.setU8(e + 55, 200);
  // The low two bits are read back as arrival & 3. Bit 0x04 is what the report and the sort treat
  // as a parent.
  w.setU8(e + 76, static_cast<uint8_t>(3 | (m.parent ? 0x04 : 0)));
  w.setU8(e + 80, 0x1B);  // majorSdoId 1, messageType Announce
  // The minor version goes in the high nibble and version 2 in the low one, so minor 1 gives 0x12
  // and the report prints 2.1.
  w.setU8(e + 81, static_cast<uint8_t>(m.minorVersion << 4 | 2));
  w.setU8(e + 84, 4);
  // minorSdoId 0x23 combines with majorSdoId 1 from e+80 into the report's "SdoId: 0x123".
  w.setU8(e + 85, 0x23);
  w.setU8(e + 86, m.twoStep ? 0x02 : 0);
  // 0x08 decodes as ptpTimescale and 0x04 as utcOffsetValid. The Sync-offset case depends on
  // clearing 0x04.
  w.setU8(e + 87, static_cast<uint8_t>(0x08 | (m.utcValid ? 0x04 : 0)));
  w.setU16(e + 96, 9);  // Announce auth: key 9, SPP 2, result 16
  w.setU8(e + 98, 2);
  w.setU8(e + 99, 16);
  // The clock identity becomes 10 11 12 13 14 15 16 id, which prints as 101112-1314-1516xx.1 with
  // port number 1 from e+108.
  for (size_t i = 0; i < 8; ++i) w.setU8(e + 100 + i, static_cast<uint8_t>(i == 7 ? m.id : 0x10 + i));
  w.setU16(e + 108, 1);
  w.setU16(e + 110, 4321);
  w.setU8(e + 113, static_cast<uint8_t>(m.logAnnounce));
  // The 48-bit seconds go into three 16-bit words, low word first. A value of 2^48-1 sets every
  // bit of all three.
  w.setU16(e + 114, static_cast<uint16_t>(m.syncSeconds));
  w.setU16(e + 116, static_cast<uint16_t>(m.syncSeconds >> 16));
  w.setU16(e + 118, static_cast<uint16_t>(m.syncSeconds >> 32));
  w.setU32(e + 120, 500000000);
  w.setU16(e + 124, static_cast<uint16_t>(m.utcOffset));
  w.setU64(e + 144, m.firstAnnounce == 0 ? 0 : cw::FileTimeFromUnix(m.firstAnnounce));  // 0: not in use
  w.setU32(e + 152, m.announces);
  w.setU32(e + 160, static_cast<uint32_t>(m.syncs));
  w.setU32(e + 164, static_cast<uint32_t>(m.followUps));
  w.setU16(e + 168, 777);
  w.setU8(e + 170, 0xFD);  // Syncs at 2^-3
  // Sync auth: result 5, SPP 1, key 0; Delay_Resp auth: result 20, SPP 3, key 300.
  w.setU8(e + 172, 5); w.setU8(e + 173, 1);
  w.setU8(e + 180, 20); w.setU8(e + 181, 3); w.setU16(e + 182, 300);
}

// 3088 is the 16-byte header plus 16 entries × 192. The header holds the size, version and count,
// and a count of 16 is the only one the aging cases accept.
std::vector<uint8_t> TableBytes(const std::vector<Master>& masters, uint32_t version = 20160720,
                                uint32_t count = 16) {
  cw::ByteWriter w(3088);
  w.setU32(0, 3088);
  w.setU32(4, version);
  w.setU32(8, count);
  for (size_t i = 0; i < masters.size(); ++i) PutEntry(w, i, masters[i]);
  return w.buffer();
}

cw::PtpMasterTable Decoded(const std::vector<Master>& masters, uint32_t version = 20160720) {
  cw::PtpMasterTable t;
  // The read sits inside EXPECT_EQ, so a refused table fails the calling test rather than passing
  // silently with zeroed entries.
  EXPECT_EQ(cw::ReadPtpMasterTable(TableBytes(masters, version), t), 0u);
  return t;
}

// The status one master has after aging on a table of the given version.
uint8_t AgedStatus(const Master& m, uint32_t version = 20160720) {
  // Aging leaves count at the number of entries still in use, hence the check that it is 1 before
  // reading entries[0].
  cw::PtpMasterTable t = Decoded({m}, version);
  EXPECT_EQ(cw::AgePtpMasterTable(kNowFileTime, kReceiptCount, kSyncTimeout, t), 0u);
  EXPECT_EQ(t.count, 1u);
  return t.entries[0].status;
}

TEST(PtpMasterTable, DecodesEveryFieldAtItsOffset) {
  Master m;
  m.minorVersion = 1;
  m.twoStep = true;
  m.logAnnounce = -2;
  // These three fields are set away from their defaults so that a decoder reading them from the
  // wrong place shows up.
  const cw::PtpMasterTable t = Decoded({m});
  EXPECT_EQ(t.version, 20160720u);
  EXPECT_EQ(t.count, 16u);
  const cw::PtpMasterEntry& e = t.entries[0];
  EXPECT_TRUE(e.inUse());
  // Entry 1 was never written, so its zero first-announce time marks it as not in use.
  EXPECT_FALSE(t.entries[1].inUse());
  EXPECT_EQ(e.interfaceIndex, 7u);
  EXPECT_EQ(e.arrival & 3, 3);
  const cw::PtpAnnounceCopy& a = e.announce;
  EXPECT_EQ(a.majorSdoId, 1);
  EXPECT_EQ(a.minorSdoId, 0x23);
  EXPECT_EQ(a.versionPtp, 2);
  EXPECT_EQ(a.minorVersionPtp, 1);
  EXPECT_EQ(a.domainNumber, 4);
  EXPECT_TRUE(a.twoStep());
  EXPECT_TRUE(a.utcOffsetValid());
  EXPECT_TRUE(a.ptpTimescale());
  EXPECT_EQ(a.auth.keyId, 9);
  EXPECT_EQ(a.auth.spp, 2);
  EXPECT_EQ(a.auth.result, 16);
  EXPECT_EQ(a.sender.clockIdentity[0], 0x10);
  EXPECT_EQ(a.sender.clockIdentity[7], 1);
  EXPECT_EQ(a.sender.portNumber, 1);
  EXPECT_EQ(a.sequenceId, 4321);
  EXPECT_EQ(a.logMessageInterval, -2);
  EXPECT_EQ(a.lastSync.seconds, static_cast<uint64_t>(kNow - 1 + 37));
  EXPECT_EQ(a.lastSync.nanoseconds, 500000000u);
  EXPECT_EQ(a.currentUtcOffset, 37);
  EXPECT_EQ(e.firstAnnounceTime, cw::FileTimeFromUnix(kNow - 100));
  EXPECT_EQ(e.announcesReceived, 50u);
  EXPECT_EQ(e.syncsReceived, 40);
  EXPECT_EQ(e.syncSequenceId, 777);
  // The byte 0xFD written at e+170 is read as a signed value, giving -3.
  EXPECT_EQ(e.syncLogInterval, -3);
  EXPECT_EQ(e.auth[cw::kAuthSync].result, 5);
  EXPECT_EQ(e.auth[cw::kAuthDelayResp].result, 20);
  EXPECT_EQ(e.auth[cw::kAuthDelayResp].spp, 3);
  EXPECT_EQ(e.auth[cw::kAuthDelayResp].keyId, 300);
}

TEST(PtpMasterTable, RepliesThatAreNoTableGiveTheirStatus) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t status;
  };
  // The size field is 3088 = 0x0C10, stored low byte first, so 0x11 makes it 3089. The "longer"
  // table is 3092 bytes while its field still says 3088.
  std::vector<uint8_t> wrongSizeField = TableBytes({});
  wrongSizeField[0] = 0x11;
  std::vector<uint8_t> longer = TableBytes({});
  longer.resize(3092);
  // Of the four-byte replies, 5 comes back as its own status, while 0 and 87 give 50 like the
  // other replies that are no valid table.
  const Case cases[] = {
      {{0, 0, 0, 0}, 50},      {{87, 0, 0, 0}, 50},  {{5, 0, 0, 0}, 5},
      {std::vector<uint8_t>(3000), 50}, {wrongSizeField, 50}, {longer, 50}, {{1, 2}, 50},
  };
  for (const Case& c : cases) {
    cw::PtpMasterTable t;
    EXPECT_EQ(cw::ReadPtpMasterTable(c.bytes, t), c.status) << c.bytes.size();
  }
}

TEST(PtpMasterTable, AnnounceTimeout) {
  struct Case {
    int8_t log;
    uint32_t count;
    uint32_t seconds;
  };
  // The expected values fit count × 2^log capped at 60. Log 4 with count 3 gives 48, and log 5
  // gives 96, cut to 60. Log -3 gives 3, so a sub-second interval counts as one second. Extreme
  // logs and a count of UINT32_MAX still give 60.
  const Case cases[] = {{-3, 3, 3}, {4, 3, 48}, {5, 3, 60}, {0, 0, 0},  {0, 7, 7},
                        {31, 3, 60}, {32, 3, 60}, {127, 3, 60}, {-128, 200, 60}, {127, UINT32_MAX, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(cw::AnnounceTimeoutSeconds(c.log, c.count), c.seconds) << int{c.log} << " " << c.count;
  }
}

TEST(PtpMasterTable, AgingGivesTheStatusOfAMasterGoneQuiet) {
  struct Case {
    const char* name;
    Master m;
    uint32_t version;
    uint8_t status;
  };
  // `with` copies a default Master and applies a single change, so each case differs from the
  // sound master in only the named field.
  const auto with = [](auto change) {
    Master m;
    change(m);
    return m;
  };
  // In the invalid-offset case, the seconds kNow-5 are read as plain UTC and are 5 s old, which is
  // within the time-out. With the offset applied they would be 42 s old and fail. The old-table
  // cases use versions 20160701 and 20160719, which skip the Sync checks.
  const Case cases[] = {
      {"sound", Master{}, 20160720, 0},
      {"one announce", with([](Master& m) { m.announces = 1; }), 20160720, 28},
      {"one announce, lease failure kept", with([](Master& m) { m.announces = 1; m.status = 36; }), 20160720, 36},
      {"one announce, service reason replaced", with([](Master& m) { m.announces = 1; m.status = 3; }), 20160720, 28},
      {"announce older than 3 x 1 s", with([](Master& m) { m.lastAnnounceAgo = 4; }), 20160720, 27},
      {"announce exactly at the time-out", with([](Master& m) { m.lastAnnounceAgo = 3; }), 20160720, 0},
      {"expired master is not judged by its Syncs", with([](Master& m) { m.lastAnnounceAgo = 4; m.syncs = 0; }), 20160720, 27},
      {"Sync older than the sync time-out", with([](Master& m) { m.syncSeconds = kNow - 11 + 37; }), 20160720, 29},
      {"Sync 2 days ahead", with([](Master& m) { m.syncSeconds = kNow + 2 * 86400 + 37; }), 20160720, 32},
      {"Sync offset ignored when not valid", with([](Master& m) { m.utcValid = false; m.syncSeconds = kNow - 5; }), 20160720, 0},
      {"no Sync", with([](Master& m) { m.syncs = 0; }), 20160720, 30},
      {"two-step without Follow_Up", with([](Master& m) { m.twoStep = true; }), 20160720, 31},
      {"two-step with Follow_Up", with([](Master& m) { m.twoStep = true; m.followUps = 40; }), 20160720, 0},
      {"Sync seconds 2^48-1", with([](Master& m) { m.syncSeconds = (uint64_t{1} << 48) - 1; }), 20160720, 32},
      {"old table: no Sync judgement", with([](Master& m) { m.syncs = 0; }), 20160701, 0},
      {"old table: stale Sync ignored", with([](Master& m) { m.syncSeconds = 0; }), 20160719, 0},
      {"service's authentication failure kept", with([](Master& m) { m.status = 41; m.syncs = 0; }), 20160720, 41},
      {"service's 36 kept", with([](Master& m) { m.status = 36; m.lastAnnounceAgo = 100; }), 20160720, 36},
      {"service's 3 kept", with([](Master& m) { m.status = 3; m.lastAnnounceAgo = 100; }), 20160720, 3},
      {"service's 29 re-judged", with([](Master& m) { m.status = 29; m.syncs = 0; }), 20160720, 30},
  };
  for (const Case& c : cases) EXPECT_EQ(AgedStatus(c.m, c.version), c.status) << c.name;
}

TEST(PtpMasterTable, AgingRefusesAWrongVersionOrCount) {
  // Reading succeeds for all three tables, but aging returns 1756. The other cases accept 20160701
  // to 20160720 with a count of 16.
  for (auto [version, count] : {std::pair{20160721u, 16u}, {20160630u, 16u}, {20160720u, 15u}}) {
    cw::PtpMasterTable t;
    ASSERT_EQ(cw::ReadPtpMasterTable(TableBytes({Master{}}, version, count), t), 0u);
    EXPECT_EQ(cw::AgePtpMasterTable(kNowFileTime, kReceiptCount, kSyncTimeout, t), 1756u) << version << " " << count;
  }
}

TEST(PtpMasterTable, AgesStoreSecondsSinceTheLastAnnounceNeverBelowZero) {
  Master ahead;
  ahead.lastAnnounceAgo = -30;
  Master aheadFew = ahead;  // kept out of the announce checks: still never negative
  aheadFew.announces = 1;
  aheadFew.id = 2;
  Master late;
  late.lastAnnounceAgo = 12345;
  late.id = 3;
  // Entries 1 and 2 are stamped 30 s in the future. Entry 3 last announced 12345 s ago.
  cw::PtpMasterTable t = Decoded({ahead, aheadFew, late});
  ASSERT_EQ(cw::AgePtpMasterTable(kNowFileTime, kReceiptCount, kSyncTimeout, t), 0u);
  EXPECT_EQ(t.count, 3u);
  for (const cw::PtpMasterEntry& e : t.entries) {
    if (!e.inUse()) continue;
    // Both future entries clamp to 0, whether or not their announce count made them pass the
    // announce checks. Entry 3 keeps its 12345.
    EXPECT_EQ(e.secondsSinceLastAnnounce, e.announce.sender.clockIdentity[7] == 3 ? 12345 : 0);
  }
  // Times at the ends of the 64-bit range neither wrap nor leave the int32 range.
  cw::PtpMasterTable far = Decoded({Master{}});
  // With "now" at 0 and the announce at UINT64_MAX, the difference would be hugely negative, so it
  // clamps to 0.
  far.entries[0].lastAnnounceTime = UINT64_MAX;
  ASSERT_EQ(cw::AgePtpMasterTable(0, kReceiptCount, kSyncTimeout, far), 0u);
  EXPECT_EQ(far.entries[0].secondsSinceLastAnnounce, 0);
  // The first aging set count to 1, and a table whose count is not 16 is refused, so count goes
  // back to 16 before aging again.
  far.count = 16;
  far.entries[0].lastAnnounceTime = 0;
  ASSERT_EQ(cw::AgePtpMasterTable(UINT64_MAX, kReceiptCount, kSyncTimeout, far), 0u);
  // A difference of UINT64_MAX file-time units is far more seconds than int32 can hold, so the
  // value stops at INT32_MAX.
  EXPECT_EQ(far.entries[0].secondsSinceLastAnnounce, INT32_MAX);
}

TEST(PtpMasterTable, SortsInUseThenParentThenStatusThenFirstAnnounce) {
  std::vector<Master> ms(6);
  // A first-announce time of 0 makes PutEntry write zero, which is how an entry is marked as not
  // in use.
  ms[0].id = 10; ms[0].firstAnnounce = 0;     // not in use
  ms[1].id = 11; ms[1].status = 3;            // rejected
  ms[2].id = 12; ms[2].firstAnnounce = kNow - 10;
  ms[3].id = 13; ms[3].firstAnnounce = kNow - 50;
  ms[4].id = 14; ms[4].parent = true; ms[4].status = 5;
  ms[5].id = 15; ms[5].parent = true;
  cw::PtpMasterTable t = Decoded(ms);
  ASSERT_EQ(cw::AgePtpMasterTable(kNowFileTime, kReceiptCount, kSyncTimeout, t), 0u);
  EXPECT_EQ(t.count, 5u);
  std::vector<int> order;
  for (size_t i = 0; i < 6; ++i) order.push_back(t.entries[i].announce.sender.clockIdentity[7]);
  // Parents come first, with status 0 (id 15) before 5 (id 14). Then come non-parents with status
  // 0, the earlier first Announce first: 13 at kNow-50 before 12 at kNow-10. The rejected id 11
  // follows, and the unused id 10 comes last.
  EXPECT_EQ(order, (std::vector<int>{15, 14, 13, 12, 11, 10}));
  EXPECT_FALSE(t.entries[5].inUse());
}

// The view's time is set to the same kNowFileTime the table was aged with, so the "time since"
// lines in the report match the aging.
std::string ReportOf(const std::vector<Master>& ms, cw::PtpMastersView view, uint32_t version = 20160720) {
  cw::PtpMasterTable t = Decoded(ms, version);
  EXPECT_EQ(cw::AgePtpMasterTable(kNowFileTime, kReceiptCount, kSyncTimeout, t), 0u);
  view.now = kNowFileTime;
  return cw::PtpMastersReportText(t, view).Plain();
}

// The colour of the span that ends with `text`, or -1.
int ColourOf(const cw::ColouredText& t, const std::string& text) {
  for (const cw::TextSpan& s : t.spans()) {
    // The match is on the end of a span's text, and the first span that ends so wins.
    if (s.text.size() >= text.size() && s.text.compare(s.text.size() - text.size(), text.size(), text) == 0) {
      return s.colour;
    }
  }
  return -1;
}

TEST(PtpMastersReport, StatusLineByParentAndLocalPortState) {
  Master current;
  current.parent = true;
  Master former = current;
  former.id = 2;
  Master potential;
  potential.id = 3;
  Master expired;
  expired.id = 4;
  expired.lastAnnounceAgo = 100;
  cw::PtpMasterTable t = Decoded({current, former, potential, expired});
  ASSERT_EQ(cw::AgePtpMasterTable(kNowFileTime, kReceiptCount, kSyncTimeout, t), 0u);
  // Both current and former are parents. Only the one whose identity equals currentMaster,
  // entries[0] after sorting, reads "Current Master". Potential is no parent, and expired last
  // announced 100 s ago.
  cw::PtpMastersView view{.localPortState = 9, .currentMaster = {}, .now = kNowFileTime};
  view.currentMaster = t.entries[0].announce.sender;
  const cw::ColouredText text = cw::PtpMastersReportText(t, view);
  EXPECT_EQ(ColourOf(text, "Current Master\n"), os::kColourGood);
  EXPECT_EQ(ColourOf(text, "Former Master\n"), os::kColourHeading);
  EXPECT_EQ(ColourOf(text, "Potential Master\n"), os::kColourHeading);
  EXPECT_EQ(ColourOf(text, "Announce interval expired\n"), os::kColourWarning);
  const std::string plain = text.Plain();
  // Numbering counts every entry in use, "1 of 4". The receive line comes from the address at
  // e+48, port 319 and interface 7.
  EXPECT_NE(plain.find("1 of 4: 101112-1314-151601.1 (192.0.2.1)\n  Master Status:    Current Master\n"
                       "  Received by:      192.0.2.200:319 mcast on interface 7\n"),
            std::string::npos) << plain;
  EXPECT_NE(plain.find("4 of 4: "), std::string::npos);

  // Calibrating: every accepted master is "Calibrating"; -noExpired drops the expired one only.
  view.localPortState = 8;
  view.noExpired = true;
  const std::string calibrating = cw::PtpMastersReportText(t, view).Plain();
  EXPECT_EQ(calibrating.find("Current Master"), std::string::npos);
  EXPECT_NE(calibrating.find("3 of 4: 101112-1314-151603.1 (192.0.2.3)\n  Master Status:    Calibrating\n"),
            std::string::npos) << calibrating;
  EXPECT_EQ(calibrating.find("4 of 4"), std::string::npos);
}

TEST(PtpMastersReport, NoneWhenNoEntryIsInUse) {
  // An empty list still makes a table of 16 zeroed entries, none of them in use.
  const std::string plain = ReportOf({}, {});
  EXPECT_EQ(plain, "  None\n");
}

TEST(PtpMastersReport, AuthenticationLines) {
  // Minor version 1 switches to one line per message type. The default v2.0 master prints the
  // single "Authentication: None" line even though its auth bytes are set.
  Master v21;
  v21.minorVersion = 1;
  v21.twoStep = true;
  v21.followUps = 40;
  const std::string plain = ReportOf({v21}, {});
  EXPECT_NE(plain.find("  PTP version:      2.1\n  SdoId:            0x123\n"
                       "  Announce Auth:    HMAC-SHA256-128, SPP 2, KeyId 9\n"
                       "  Sync Auth:        "),
            std::string::npos) << plain;
  // The Delay_Resp bytes at e+180 (result 20, SPP 3, key 300) show as "Pass, SPP 3, KeyId 300".
  // Follow-Up and P2P show N/A.
  EXPECT_NE(plain.find("  Follow-Up Auth:   N/A\n  E2E Delay Auth:   Pass, SPP 3, KeyId 300\n"
                       "  P2P Delay Auth:   N/A\n  Domain:"),
            std::string::npos) << plain;
  EXPECT_EQ(plain.find("PFollow-Up"), std::string::npos);
  EXPECT_NE(ReportOf({Master{}}, {}).find("  Authentication:   None\n"), std::string::npos);

  cw::ColouredText line;
  // Called with 1 and 0 after the result 16, the line gets no SPP or KeyId suffix, unlike the
  // Announce line built from 2 and 9.
  cw::PrintAuthResult(line, "Sync Auth:        ", 16, 1, 0);
  EXPECT_EQ(line.Plain(), "  Sync Auth:        HMAC-SHA256-128\n");
  EXPECT_EQ(ColourOf(line, "HMAC-SHA256-128"), os::kColourGood);
}

TEST(PtpMastersReport, SyncBlockOnlyFromTheSyncVersion) {
  Master twoStep;
  twoStep.twoStep = true;
  twoStep.followUps = 38;
  // 38 Follow_Ups against 40 Syncs gives "2 missing". The frequency 2^-3 comes from the 0xFD byte.
  const std::string plain = ReportOf({twoStep}, {});
  EXPECT_NE(plain.find("  Sync type:        Two-step\n  Sync frequency:   2^-3 ("), std::string::npos) << plain;
  // The Sync stamp is kNow-1+37 s plus 0.5 s. Take off the 37 s offset and it is half a second
  // before now, printed as 0 seconds.
  EXPECT_NE(plain.find("  Time since last:  0 seconds\n  Sync packets:     40\n"
                       "  Sync follow-ups:  38 (2 missing)\n  Last seq number:  777\n\n"),
            std::string::npos) << plain;
  // A table of version 20160719 prints no Sync block at all.
  EXPECT_EQ(ReportOf({twoStep}, {}, 20160719).find("Sync type"), std::string::npos);

  Master invalid;
  // With all 48 bits set, the stamp prints as invalid and the time since the last Sync as
  // "Waiting".
  invalid.syncSeconds = (uint64_t{1} << 48) - 1;
  EXPECT_NE(ReportOf({invalid}, {}).find("  Sync timestamp:   Invalid Sync timestamp\n  Time since last:  Waiting\n"),
            std::string::npos);
  Master none;
  none.syncs = 0;
  EXPECT_NE(ReportOf({none}, {}).find("  Sync type:        Unknown\n"), std::string::npos);
  EXPECT_NE(ReportOf({none}, {}).find("  Sync timestamp:   Waiting\n  Time since last:  Waiting\n"), std::string::npos);
}

TEST(PtpMastersReport, AnnounceAheadOfThisClockShowsZeroSeconds) {
  Master ahead;
  // The Announce 30 s ahead shows 0 seconds. An offset of -1 is written as the 16-bit 0xFFFF, so
  // the report prints 65535, marked invalid because utcValid is false.
  ahead.lastAnnounceAgo = -30;
  ahead.utcOffset = -1;
  ahead.utcValid = false;
  const std::string plain = ReportOf({ahead}, {});
  EXPECT_NE(plain.find("  Time since last:  0 seconds\n  Last seq number:  4321\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  UTC Offset:       65535 seconds (invalid)\n"), std::string::npos) << plain;
}

}  // namespace
