// Audit records, native and legacy, written from the record tables; the display of each.
#include "commands/audit_record.h"

#include <gtest/gtest.h>

#include "commands/audit_report.h"
#include "ptp/vocabulary.h"
#include "os/console.h"
#include "reply_test_context.h"

namespace {

using cwtest::Context;
using cwtest::kPeerHeader;
using cwtest::PutText;

// Source entries are 37 bytes each, starting at offset 232: protocol at +0, family at +1, port at
// +3, address bytes from +5, stratum at +25 and a signed 64-bit delta at +29. The delta is in
// 100-nanosecond units, so 12345 shows as +0.0012345 secs.
void PutSource(cw::ByteWriter& w, size_t index, uint8_t protocol, uint16_t family,
               std::vector<uint8_t> addr, uint8_t stratum, int64_t delta) {
  const size_t at = 232 + index * 37;
  w.setU8(at, protocol);
  w.setU16(at + 1, family);
  w.setU16(at + 3, 0x7B00);  // port 123, network order
  for (size_t i = 0; i < addr.size(); ++i) w.setU8(at + 5 + i, addr[i]);
  w.setU8(at + 25, stratum);
  w.setU64(at + 29, static_cast<uint64_t>(delta));
}

// Native records are 624 bytes with version byte 'P' at 13; 623 and 625 bytes are refused.
// Counters sit at 24 to 32, Unix seconds at 36 to 48, fixed-width texts from 52, the group at 528
// and the extended fields from 592. How long ago is current time minus last set: 1797123723 −
// 1797123700 = 23 seconds.
cw::ByteWriter NativeRecord() {
  cw::ByteWriter w(624);
  w.setU32(0, 0x0BAD0001);
  w.setU32(4, 1 | 1u << 5 | 1u << 13 | 1u << 25);  // master server, NT, detailed, x64
  w.setU8(12, 255);
  w.setU8(13, 'P');
  w.setU16(14, 0x8091);
  w.setU32(16, 1500);
  w.setU32(20, 1797123723 - 18000);  // local seconds, UTC-5
  w.setU32(24, 12);
  w.setU32(28, 1000);
  w.setU32(32, 1);
  w.setU32(36, 1588291200);
  w.setU32(40, 1797123723);  // 2026-12-13 01:02:03 UTC
  w.setU32(44, 1797123700);
  w.setU32(48, 1797120000);
  PutText(w, 52, "Eastern Standard Time");
  PutText(w, 84, "5.2.b.20240101");
  PutText(w, 116, "Averaged Time");
  PutText(w, 180, "TIMEHOST01");
  w.setU32(212, 0x11223344);
  // Family 0 leaves entry 3 out of the list. Families 23 and 10 both show as v6-address, and
  // protocol 255 shows as any.
  PutSource(w, 0, 1, 2, {192, 0, 2, 10}, 2, 12345);
  PutSource(w, 1, 0, 23, {0, 0, 0, 0, 0x20, 0x01, 0x0d, 0xb8}, 0, -20000000);
  PutSource(w, 2, 1, 0, {10, 0, 0, 9}, 1, 1);  // family 0: empty
  PutSource(w, 3, 255, 10, {}, 16, 0);
  PutText(w, 528, "Finance");
  // 0x04 marks the leap indicator valid with state 0 in the bits from 3, and the zone byte at 594,
  // -5, shows as (UTC-05:00).
  w.setU8(592, 0x04 | 0x40 | 0x80);  // leap valid (0), precise delta, zone offset
  w.setU8(593, 2);
  w.setU8(594, static_cast<uint8_t>(-5));
  w.setU8(595, 0);
  w.setU32(596, 0x400000);  // Win10
  w.setU8(600, 1);
  w.setU8(601, 10);
  w.setU8(602, 0);
  // The value counts 100-ns ticks from 1601: 134415973234560000 is Unix 1797123723.456, which
  // gives the UTC line its .456.
  w.setU64(603, 134415973234560000ULL);  // 2026-12-13 01:02:03.456
  w.setU8(611, 9);
  w.setU32(616, cw::kSuiteOui | 1u << 30);
  w.setU32(620, 12345);
  return w;
}

// A 302-byte record of the given legacy version.
cw::ByteWriter LegacyRecord(uint8_t version) {
  // Legacy records are 302 bytes: node flags at 4 and version at 13. Local and UTC times sit at 14
  // and 30 as eight 16-bit fields (year, month, weekday, day, hour, minute, second, millisecond).
  // Delta and counters are 64-bit values at 46 to 70, with Unix seconds at 78 to 90, texts from
  // 94, the 36-byte name at 222 and the source table at 258.
  cw::ByteWriter w(302);
  w.setU32(0, 0x00010002);
  w.setU32(4, 2 | 1u << 5 | 1u << 19);  // slave server, NT, XP
  w.setU8(12, 1);
  w.setU8(13, version);
  const uint16_t local[] = {2020, 5, 5, 1, 0, 0, 0, 250};
  const uint16_t utc[] = {2020, 5, 5, 1, 4, 0, 0, 250};
  for (size_t i = 0; i < 8; ++i) {
    w.setU16(14 + 2 * i, local[i]);
    w.setU16(30 + 2 * i, utc[i]);
  }
  // The delta is in milliseconds: it shows as 2 seconds, 500 milliseconds and is kept as -2500 at
  // native offset 16.
  w.setU64(46, static_cast<uint64_t>(-2500));
  // Corrections past the 32-bit range show as 2147483647 after conversion.
  w.setU64(54, 5000000000ULL);  // corrections beyond 32 bits
  w.setU64(62, 10);
  w.setU64(70, 0);
  w.setU32(78, 1500000000);
  w.setU32(82, 1588305600);
  w.setU32(86, 1588305000);
  w.setU32(90, 1588200000);
  PutText(w, 94, "Eastern Daylight Time");
  PutText(w, 126, "3.6");
  PutText(w, 158, "Averaged Time");
  PutText(w, 222, "OLDBOX");
  if (version == 36) {
    // Version 36 entries are 9 bytes: protocol, four address bytes and a 32-bit millisecond delta.
    // A delta of 3 becomes +0.0030000 and all-ones (-1) becomes -10000 native units. Protocol 1
    // shows as NTP and 2 as CW1. The zero address of entry 2 empties it, and the all-zero fourth
    // entry is not listed.
    const uint8_t entries[4][9] = {{1, 10, 0, 0, 1, 3, 0, 0, 0},
                                   {1, 0, 0, 0, 0, 7, 0, 0, 0},
                                   {2, 10, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF},
                                   {0}};
    for (size_t i = 0; i < 4; ++i)
      for (size_t k = 0; k < 9; ++k) w.setU8(258 + 9 * i + k, entries[i][k]);
  } else {
    // Older versions have 5-byte entries with no delta.
    const uint8_t entries[4][5] = {{1, 10, 0, 0, 1}, {1, 0, 0, 0, 0}, {2, 10, 0, 0, 3}, {0}};
    for (size_t i = 0; i < 4; ++i)
      for (size_t k = 0; k < 5; ++k) w.setU8(258 + 5 * i + k, entries[i][k]);
  }
  w.setU16(300, 0x8002);
  return w;
}

// Runs a reply through the command-reply display as from host "peer" and returns its plain text,
// storing the status when one is asked for.
std::string Show(const std::vector<uint8_t>& reply, uint32_t* status = nullptr) {
  const cw::ReplyDisplay d = cw::FormatCommandReply(Context(200), "peer", reply);
  if (status) *status = d.status;
  return d.text.Plain();
}

TEST(AuditRecord, NativeRecordDisplay) {
  uint32_t status = 1;
  EXPECT_EQ(Show(NativeRecord().buffer(), &status),
            kPeerHeader +
                "\n    Machine name:  Finance/TIMEHOST01\n"
                "    Serial number: 0BAD-0001\n"
                "    Version:       5.2.b.20240101\n"
                "    Components:    Server, Manager, Audit\n"
                "    Platform:      Win10 x64 ServerCore\n"
                "    CW Role:       Master Server\n"
                "    Checks:        1000\n"
                "    Corrections:   12\n"
                "    Errors:        1\n"
                "    Install date:  U1588291200\n"
                "    Last start:    U1797120000\n"
                "    Last set:      U1797123700\n"
                "    How long ago:  23 seconds\n"
                "    Last set from: Averaged Time\n"
                "    Last protocol: mixed\n"
                "    Last delta:    +0.0012345 seconds\n"
                "      Source 1:    192.0.2.10, NTP stratum 2, delta  +0.0012345 secs\n"
                "      Source 2:    v6-address, CW2-UDP, delta  -2.0000000 secs\n"
                "      Source 4:    v6-address, any, delta  +0.0000000 secs\n"
                "    Unix time:     U1797123723\n"
                "    UTC:           2026-12-13 01:02:03.456\n"
                "    Local time:    2026-12-12 20:02:03.456\n"
                "    Timezone:      Eastern Standard Time (UTC-05:00)\n"
                "    Leap second:   No leap second pending\n"
                "    PTP state:     Slave\n"
                "    Mfr OUI:       4C.7A.1E Ashgrove\n"
                "    Eff. stratum:  2\n"
                "\n");
  EXPECT_EQ(status, 0u);
}

TEST(AuditRecord, LegacyVersion36IsConverted) {
  const std::vector<uint8_t> legacy = LegacyRecord(36).buffer();
  EXPECT_EQ(Show(legacy),
            kPeerHeader +
                "\n    Machine name:  OLDBOX\n"
                "    Serial number: 0001-0002\n"
                "    Version:       3.6\n"
                "    Components:    Client\n"
                "    Platform:      WinXP\n"
                "    CW Role:       Slave Server\n"
                "    Checks:        10\n"
                "    Corrections:   2147483647\n"
                "    Errors:        0\n"
                "    Install date:  U1500000000\n"
                "    Last start:    U1588200000\n"
                "    Last set:      U1588305000\n"
                "    How long ago:  600 seconds\n"
                "    Last set from: Averaged Time\n"
                "    Last protocol: NTP\n"
                "    Last delta:    2 seconds, 500 milliseconds\n"
                "      Source 1:    10.0.0.1, NTP, delta  +0.0030000 secs\n"
                "      Source 3:    10.0.0.3, CW1, delta  -0.0010000 secs\n"
                "    Unix time:     U1588305600\n"
                "    UTC:           2020-05-01 04:00:00.250\n"
                "    Local time:    2020-05-01 00:00:00.250\n"
                "    Timezone:      Eastern Daylight Time\n"
                "    Leap second:   Not provided\n"
                "    PTP state:     Not provided\n"
                "\n");

  // The converted bytes, checked at the native offsets.
  const auto native = cw::NativeAuditRecord(legacy);
  // Conversion writes version byte 80 ('P') and keeps the delta at 16. The local fields are
  // written as if UTC, so 2020-05-01 00:00:00 becomes 1588291200. The UTC time goes to 216, 224
  // and 603 as 100-ns ticks from 1601, ending in 2500000 for the 250 ms. The group becomes
  // "Uncategorized", and the XP flag fills the platform bytes.
  ASSERT_TRUE(native.has_value());
  ASSERT_EQ(native->size(), 624u);
  const cw::ByteReader r(*native);
  EXPECT_EQ(r.u8(13), 80);
  EXPECT_EQ(r.i32(16), -2500);
  EXPECT_EQ(r.u32(20), 1588291200u);
  EXPECT_EQ(r.u64(216), 132327792002500000ULL);
  EXPECT_EQ(r.u64(224), 132327792002500000ULL);
  EXPECT_EQ(r.u64(603), 132327792002500000ULL);
  EXPECT_EQ(r.text(528, 64), "Uncategorized");
  EXPECT_EQ(r.u16(232 + 1), 2);       // family of entry 1
  EXPECT_EQ(r.u16(232 + 37 + 1), 0);  // entry 2 had address 0: empty
  EXPECT_EQ(r.i64(232 + 2 * 37 + 29), -10000);
  EXPECT_EQ(r.u8(600), 2);  // platform fields from the node flags: XP
  EXPECT_EQ(r.u8(601), 5);
  EXPECT_EQ(r.u8(602), 1);
  EXPECT_EQ(r.u32(596), 0x1000u);
}

TEST(AuditRecord, OlderLegacyVersionsShowEverySourceWithTheRecordDelta) {
  const std::string text = Show(LegacyRecord(35).buffer());
  EXPECT_NE(text.find("      Source 1:    10.0.0.1, NTP, delta  -2.5000000 secs\n"
                      "      Source 2:    0.0.0.0, NTP, delta  -2.5000000 secs\n"
                      "      Source 3:    10.0.0.3, CW1, delta  -2.5000000 secs\n"
                      "      Source 4:    0.0.0.0, CW2-UDP, delta  -2.5000000 secs\n"),
            std::string::npos)
      << text;
  // Without "Averaged Time" the sources are not listed.
  cw::ByteWriter w = LegacyRecord(35);
  // Any other last-set-from text, here "ntp1" with trailing blanks, hides the source list.
  PutText(w, 158, "ntp1            ");
  EXPECT_EQ(Show(w.buffer()).find("Source"), std::string::npos);
}

TEST(AuditRecord, RepliesOfNoKnownFormAreNotRecognised) {
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
  };
  std::vector<Case> cases;
  // Each case breaks one thing a recognised reply needs: native version byte 79, a length one off
  // 624, or a legacy record missing its UTC year, node flags, machine name or current time. The
  // other cases are legacy version 37 and no bytes at all. Every case gets "Response not
  // recognized" and status 1756.
  cw::ByteWriter wrongVersion = NativeRecord();
  wrongVersion.setU8(13, 79);
  cases.push_back({"native, version 79", wrongVersion.buffer()});
  std::vector<uint8_t> longer = NativeRecord().buffer();
  longer.push_back(0);
  cases.push_back({"625 bytes", longer});
  std::vector<uint8_t> shorter = NativeRecord().buffer();
  shorter.pop_back();
  cases.push_back({"623 bytes", shorter});
  const std::pair<const char*, void (*)(cw::ByteWriter&)> legacyFaults[] = {
      {"no UTC year", [](cw::ByteWriter& w) { w.setU16(30, 0); }},
      {"no node flags", [](cw::ByteWriter& w) { w.setU32(4, 0); }},
      {"no machine name", [](cw::ByteWriter& w) { w.setU8(222, 0); }},
      {"no current time", [](cw::ByteWriter& w) { w.setU32(82, 0); }},
      {"version 37", [](cw::ByteWriter& w) { w.setU8(13, 37); }},
  };
  for (const auto& [what, fault] : legacyFaults) {
    cw::ByteWriter w = LegacyRecord(36);
    fault(w);
    cases.push_back({what, w.buffer()});
  }
  cases.push_back({"empty", {}});
  for (const Case& c : cases) {
    uint32_t status = 0;
    EXPECT_EQ(Show(c.reply, &status), kPeerHeader + "\nResponse not recognized\n") << c.what;
    EXPECT_EQ(status, 1756u) << c.what;
  }
}

TEST(AuditRecord, LegacyRecordWithInvalidDatesKeepsThemUnset) {
  cw::ByteWriter w = LegacyRecord(36);
  // A UTC month of 13 leaves the ticks at 603 as 0, and a local month of 0 leaves the local
  // seconds at 20 as 0, yet the record still converts.
  w.setU16(30 + 2, 13);  // UTC month 13
  w.setU16(14 + 2, 0);   // local month 0
  const auto native = cw::NativeAuditRecord(w.buffer());
  ASSERT_TRUE(native.has_value());
  const cw::ByteReader r(*native);
  EXPECT_EQ(r.u64(603), 0u);
  EXPECT_EQ(r.u32(20), 0u);
  // The machine name runs to its field's end without a NUL; the native field keeps 31 bytes.
  cw::ByteWriter unterminated = LegacyRecord(36);
  // All 36 legacy name bytes are letters, and DecodeAuditRecord keeps 31 of them.
  for (size_t i = 222; i < 258; ++i) unterminated.setU8(i, 'M');
  const auto n2 = cw::NativeAuditRecord(unterminated.buffer());
  ASSERT_TRUE(n2.has_value());
  EXPECT_EQ(cw::DecodeAuditRecord(*n2).machineName, std::string(31, 'M'));
}

TEST(AuditRecord, PlatformTexts) {
  constexpr uint32_t NT = 1u << 5, DET = 1u << 13, X64 = 1u << 25, IA64 = 1u << 24;
  constexpr uint32_t CWL = 1u << 10, ALPHA = 1u << 6;
  struct Case {
    uint32_t flags;
    uint8_t present, major, minor;
    uint32_t edition, vendor;
    const char* text;
  } cases[] = {
      {CWL | X64, 0, 0, 0, 0, 0, "CWLinux x64"},
      {CWL | DET, 1, 5, 10, 0, 0, "Linux 5.10"},
      {NT | DET | X64, 1, 10, 0, 0x100000, 1u << 31 | 1u << 30, "Win8.1 x64 NanoServer"},
      {NT | DET | ALPHA, 1, 6, 3, 0x8000000, 0, "Win 6.3 Alpha"},
      {NT | DET | IA64, 1, 6, 1, 0x20000, 0, "Win7 IA64"},
      {NT | DET, 1, 0, 0, 0x20000, 0, "NT-based x86"},
      {DET | X64, 0, 6, 1, 0, 0, "Windows 6.1 x64"},
      {DET, 0, 0, 0, 0, 0, "Unknown"},
      {DET | (1u << 7), 1, 3, 2, 0, 0, "Linux"},
      {NT | X64 | (1u << 29), 0, 0, 0, 0, 0, "Win7 x64"},
  };
  // CWL gives "CWLinux" without the platform fields and "Linux major.minor" with them. For NT with
  // the fields, edition 0x100000 gives Win8.1 and 0x20000 with version 6.1 gives Win7, while an
  // unknown edition gives "Win major.minor". Version 0.0 gives "NT-based" plus x86 when no
  // architecture bit is set. Without NT, DET alone gives Unknown.
  for (const Case& c : cases) {
    cw::AuditRecord a;
    a.nodeFlags = c.flags;
    a.platformPresent = c.present;
    a.osMajor = c.major;
    a.osMinor = c.minor;
    a.osEdition = c.edition;
    a.vendorWord = c.vendor;
    EXPECT_EQ(cw::AuditPlatformText(a), c.text);
  }
}

TEST(AuditRecord, ComponentsText) {
  // Bit 15 alone gives an empty list, and its absence gives "Unknown". With all bits set the ten
  // names come in a fixed order.
  EXPECT_EQ(cw::ComponentsText(0x7FFF), "Unknown");
  EXPECT_EQ(cw::ComponentsText(0x8000), "");
  EXPECT_EQ(cw::ComponentsText(0xFFFF),
            "Server, Manager, Monitor, Update, Audit, W32TimeAgent, ThinClient, Ultrathin, "
            "Client, PTPMonitor");
}

TEST(AuditRecord, LeapLineColours) {
  // Bit 0x04 marks the indicator valid, and the state sits from bit 3: 0 none, 1 forward, 2
  // backward, 3 conflict. State 3 becomes "Clock not set on server" when last set is 0. State 5,
  // or any state without the valid bit, is "Not provided" and uncoloured.
  struct Case {
    uint8_t flags;
    uint32_t lastSet;
    uint16_t colour;
    const char* text;
  } cases[] = {
      {0x04 | 0 << 3, 1, os::kColourGood, "No leap second pending"},
      {0x04 | 1 << 3, 1, os::kColourWarning, "Forward leap second scheduled (61-second minute)"},
      {0x04 | 2 << 3, 1, os::kColourWarning, "Backward leap second scheduled (59-second minute)"},
      {0x04 | 3 << 3, 1, os::kColourError, "Leap status in conflict"},
      {0x04 | 3 << 3, 0, os::kColourError, "Clock not set on server"},
      {0x04 | 5 << 3, 1, 0, "Not provided"},
      {3 << 3, 1, 0, "Not provided"},  // indicator not valid
  };
  for (const Case& c : cases) {
    cw::ByteWriter w = NativeRecord();
    w.setU8(592, c.flags);
    w.setU32(44, c.lastSet);
    const cw::ReplyDisplay d = cw::FormatCommandReply(Context(200), "peer", w.buffer());
    EXPECT_NE(d.text.Plain().find(std::string("    Leap second:   ") + c.text + "\n"),
              std::string::npos)
        << c.text;
    // With no colour expected the case passes unless a coloured span other than a heading appears.
    // Otherwise the leap text must carry exactly the expected colour.
    bool found = c.colour == 0;
    for (const cw::TextSpan& span : d.text.spans()) {
      if (span.colour != 0) {
        EXPECT_TRUE(span.colour == os::kColourHeading || span.text == c.text) << span.text;
        found = found || (span.colour == c.colour && span.text == c.text);
      }
    }
    EXPECT_TRUE(found) << c.text;
  }
}

TEST(AuditRecord, OptionalLines) {
  // A CWLinux client record with no OUI, so Read-Only and Pass Req'd lines appear and Mfr OUI
  // goes. Last set 0 shows Never and drops How long ago. Without the precise-delta flag the delta
  // prints from the 1500 ms at 16.
  cw::ByteWriter w = NativeRecord();
  w.setU32(4, 1u << 10 | 1u << 13 | 4);  // CWLinux full client
  w.setU32(616, 1u << 25);               // read-only, no OUI
  w.setU8(611, 0);
  w.setU8(592, 0);  // no zone offset, no precise delta
  w.setU32(44, 0);  // never set
  w.setU32(20, 1797123723);  // local equals UTC: not provided
  const std::string text = Show(w.buffer());
  EXPECT_NE(text.find("    Last set:      Never\n    Last set from:"), std::string::npos) << text;
  EXPECT_NE(text.find("    Last delta:    1 second, 500 milliseconds\n"), std::string::npos);
  EXPECT_NE(text.find("    Local time:    Not provided\n"
                      "    Timezone:      Eastern Standard Time\n"),
            std::string::npos);
  EXPECT_NE(text.find("    PTP state:     Not provided\n"
                      "    Read-Only:     Yes\n"
                      "    Pass Req'd:    No\n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Mfr OUI"), std::string::npos);
  EXPECT_EQ(text.find("Eff. stratum"), std::string::npos);  // not a server role
  EXPECT_EQ(text.find("How long ago"), std::string::npos);
}

}  // namespace
