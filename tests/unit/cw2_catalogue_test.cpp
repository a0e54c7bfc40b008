/*
 * Tests the naming and lookup tables: message types, the ordered type catalogue and its name
 * lookup, time-protocol names, machine roles, platform names built from flag bits, platform
 * descriptions from fuller facts, reading those facts from an audit record, and choosing a
 * version-10 OS family. Each test runs a table of cases through one function and streams the input
 * onto each failure, so a broken row names itself. The tests share no state.
 */
#include "cw2/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each type byte has a spaced display name and a compact name, and the compact name is not always
// the display name without spaces (199 gives "RemScan"). Types with no entry, such as 8, 209 and
// 255, fall back to "Unknown N" in both forms.
TEST(CW2Catalogue, MessageTypeNames) {
  struct Case {
    int type;
    const char* display;
    const char* compact;
  } cases[] = {
      {0, "Noop", "Noop"},
      {5, "Set Timezone", "SetTimezone"},
      {83, "Indie Changed", "IndieChanged"},
      {180, "Check for Upgrade", "CheckForUpgrade"},
      {199, "Remote Scan", "RemScan"},
      {205, "Change Serial Number", "ChangeSerial"},
      {206, "Reload Parameters", "ReloadParms"},
      {210, "Multiplex", "Multiplex"},
      {219, "Real-Time Alert", "Real-TimeAlert"},
      {222, "Get Secrets", "GetSecrets"},
      {209, "Unknown 209", "Unknown 209"},
      {8, "Unknown 8", "Unknown 8"},
      {255, "Unknown 255", "Unknown 255"},
  };
  for (const auto& c : cases) {
    // The table holds ints for readability; every value here fits the byte the API takes.
    auto t = static_cast<uint8_t>(c.type);
    EXPECT_STREQ(cw::MessageTypeName(t, false), c.display) << c.type;
    EXPECT_STREQ(cw::MessageTypeName(t, true), c.compact) << c.type;
  }
}

// The catalogue is what the supported-command list prints and what the lookup uses: it must
// hold 42 distinct, ascending types, and every compact name must find its own type again.
TEST(CW2Catalogue, CatalogueIsOrderedAndNamesRoundTrip) {
  auto all = cw::MessageTypeCatalogue();
  EXPECT_EQ(all.size(), 42u);
  // Strictly ascending also rules out duplicate types, because equal neighbours fail EXPECT_LT.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].value, all[i].value);
  for (const auto& e : all) {
    uint8_t found = 0;
    // ASSERT ends the whole test at the first compact name that is not found.
    ASSERT_TRUE(cw::FindMessageType(e.compactName, found)) << e.compactName;
    EXPECT_EQ(found, e.value);
  }
  uint8_t t = 0;
  // Lookup ignores case and also accepts the display form: "set timezone" finds type 5, whose
  // compact name is "SetTimezone".
  EXPECT_TRUE(cw::FindMessageType("reloadparms", t));
  EXPECT_EQ(t, 206);
  EXPECT_TRUE(cw::FindMessageType("set timezone", t));
  EXPECT_EQ(t, 5);
  // The "Unknown N" fallback names never look up, and a prefix such as "Reload" is not enough for
  // a match.
  EXPECT_FALSE(cw::FindMessageType("Unknown 209", t));
  EXPECT_FALSE(cw::FindMessageType("Reload", t));
}

// Types 17 to 19 all read "PTP". Values with no entry, such as 21 and 128, give "specified
// protocol" with an empty short name. The mixed flag changes the short name only for 255, from
// "any" to "mixed".
TEST(CW2Catalogue, TimeProtocolNames) {
  struct Case {
    int value;
    const char* longName;
    const char* shortName;
    const char* shortMixed;
  } cases[] = {
      {0, "Chronwell II UDP", "CW2-UDP", "CW2-UDP"},
      {3, "Lan Manager (NetBIOS)", "LANMan", "LANMan"},
      {9, "Daytime (RFC 867) TCP", "Daytime-TCP", "Daytime-TCP"},
      {16, "Chronwell II Audit TCP", "CW2-Audit-TCP", "CW2-Audit-TCP"},
      {17, "PTP", "PTP", "PTP"},
      {18, "PTP", "PTP", "PTP"},
      {19, "PTP", "PTP", "PTP"},
      {20, "HyperV", "HyperV", "HyperV"},
      {21, "specified protocol", "", ""},
      {253, "specified protocol", "mixed", "mixed"},
      {254, "N/A", "", ""},
      {255, "selected protocol", "any", "mixed"},
      {128, "specified protocol", "", ""},
  };
  for (const auto& c : cases) {
    auto v = static_cast<uint8_t>(c.value);
    // The long-name function takes a signed byte, so 255 reaches it as -1 and 128 as -128.
    EXPECT_STREQ(cw::TimeProtocolLongName(static_cast<int8_t>(v)), c.longName) << c.value;
    EXPECT_STREQ(cw::TimeProtocolShortName(v, false), c.shortName) << c.value;
    EXPECT_STREQ(cw::TimeProtocolShortName(v, true), c.shortMixed) << c.value;
  }
}

TEST(CW2Catalogue, MachineRoles) {
  // Index r is the role number. Index 10 lies past the named roles and reads "Unknown", as role 0
  // does.
  const char* expected[] = {"Unknown",     "Master Server", "Slave Server",       "Indp. Server",
                            "Full Client", "Thin Client",   "Ultra Thin",         "Windows Time Agent",
                            "NTP Node",    "PTP Node",      "Unknown"};
  for (uint32_t r = 0; r < std::size(expected); ++r) EXPECT_STREQ(cw::MachineRoleName(r), expected[r]) << r;
  EXPECT_STREQ(cw::MachineRoleName(0xFFFFFFFF), "Unknown");
  EXPECT_TRUE(cw::IsServerRole(3));
  EXPECT_FALSE(cw::IsServerRole(4));
  EXPECT_FALSE(cw::IsServerRole(0));
}

// Bit 5 marks NT, bit 24 IA64 and bit 25 x64. The cases fix precedence: bit 6 with bit 29 reads
// "NT Alpha", not a Win7 name. IA64 with no version bit reads "NT-based x86". Bit 8 turns a
// CWLinux flag set into "PTP Node".
TEST(CW2Catalogue, PlatformNames) {
  constexpr uint32_t nt = 1u << 5, ia64 = 1u << 24, x64 = 1u << 25;
  struct Case {
    uint32_t flags;
    const char* name;
  } cases[] = {
      {0, "Unknown"},
      {1u << 8 | 1u << 10, "PTP Node"},
      {1u << 10, "CWLinux x86"},
      {1u << 10 | x64, "CWLinux x64"},
      {1u << 7 | 1u << 22, "Linux"},
      {1u << 22, "NTP Node"},
      {nt | 1u << 6 | x64 | 1u << 29, "NT Alpha"},
      {nt | x64 | 1u << 29, "Win7 x64"},
      {nt | x64, "NT-based x64"},
      {nt, "NT-based x86"},
      {nt | ia64 | 1u << 20 | 1u << 19, "Win2003 IA64"},
      {nt | ia64 | 1u << 9, "Win8 IA64"},
      {nt | ia64, "NT-based x86"},
      {nt | x64 | 1u << 11 | 1u << 9, "Win2012 x64"},
      {nt | 1u << 29, "Windows7"},
      {nt | 1u << 9, "Windows8"},
      {nt | 1u << 28, "Win2008R2"},
      {nt | 1u << 26 | 1u << 27, "Vista"},
  };
  // std::hex prints the flags of a failing case in hex, matching how the bits are written above.
  for (const auto& c : cases) EXPECT_STREQ(cw::PlatformName(c.flags), c.name) << std::hex << c.flags;
}

// Each fact set is flags, a family code, a major and a minor version, and a word whose 0x80000000
// bit adds NanoServer and 0x40000000 ServerCore; with both set it reads NanoServer. Bit 13
// validates the extra fields. Without it, or with no family code or no major version, the text
// falls back to the flag-only name. An unrecognised family code gives "Win major.minor".
TEST(CW2Catalogue, PlatformDescriptions) {
  constexpr uint32_t nt = 1u << 5, ext = 1u << 13, lin = 1u << 10, x64 = 1u << 25;
  struct Case {
    cw::PlatformFacts facts;
    const char* text;
  } cases[] = {
      {{nt | ext | x64, 0x100000, 6, 3, 0x80000000u}, "Win8.1 x64 NanoServer"},
      {{nt | ext | x64, 0x800000, 10, 0, 0x40000000u}, "Win2016 x64 ServerCore"},
      {{nt | ext | x64, 0x800000, 10, 0, 0xC0000000u}, "Win2016 x64 NanoServer"},
      {{nt | ext, 0x4000000, 10, 0, 0}, "Win11 x86"},
      {{nt | ext | 1u << 24, 0x2000, 5, 2, 0}, "Win2003 IA64"},
      {{nt | ext | 1u << 6, 0x1000, 5, 1, 0}, "WinXP Alpha"},
      {{nt | ext | x64, 0x10000000, 11, 2, 0}, "Win 11.2 x64"},
      {{nt | ext | x64, 2048, 5, 0, 0}, "Win 5.0 x64"},
      {{nt | ext | x64 | 1u << 29, 0, 6, 1, 0}, "Win7 x64"},       // no family code
      {{nt | ext | x64 | 1u << 29, 0x20000, 0, 0, 0}, "Win7 x64"}, // no major version
      {{nt | x64 | 1u << 29, 0x20000, 6, 1, 0}, "Win7 x64"},       // fields not valid
      {{lin | ext | x64, 0, 6, 1, 0}, "Linux 6.1"},
      {{lin | x64, 0, 6, 1, 0}, "CWLinux"},
      {{1u << 8, 0, 0, 0, 0}, "PTP Node"},
  };
  for (const auto& c : cases) EXPECT_EQ(cw::PlatformDescription(c.facts), c.text) << c.text;
}

TEST(CW2Catalogue, PlatformFactsComeFromTheAuditRecordOffsets) {
  // A zeroed 624-byte record. The flags go at offset 4, the family code at 596, the major version
  // at 601, the minor at 602 and the edition word at 616, matching the first description case
  // above.
  std::vector<uint8_t> record(624, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // Little-endian: byte i takes bits 8i to 8i+7, so 0x100000 lands as 00 00 10 00.
    for (int i = 0; i < 4; ++i) record[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(4, (1u << 5) | (1u << 13) | (1u << 25));
  put32(596, 0x100000);
  record[600] = 3;
  record[601] = 6;
  record[602] = 3;
  put32(616, 0x80000000u);
  EXPECT_EQ(cw::PlatformDescription(cw::PlatformFactsFromAuditRecord(record)), "Win8.1 x64 NanoServer");
  // A record cut short loses its late fields instead of reading past the end.
  record.resize(600);
  // At 600 bytes the version bytes and the edition word are beyond the end and read as absent. The
  // flags and family code still fit, but with no major version the description falls back to the
  // flag-only "NT-based x64".
  EXPECT_EQ(cw::PlatformDescription(cw::PlatformFactsFromAuditRecord(record)), "NT-based x64");
}

// The first argument picks server. A client is judged by build number (19045 gives Win10, 21996
// gives Win11), a server by the third argument (1607 gives 2016, 1803 gives 2019, 1900 gives
// 2022).
TEST(CW2Catalogue, Version10Generations) {
  EXPECT_EQ(cw::OsFamilyForVersion10(false, 19045, 0), cw::os_family::kWin10);
  EXPECT_EQ(cw::OsFamilyForVersion10(false, 21996, 0), cw::os_family::kWin11);
  EXPECT_EQ(cw::OsFamilyForVersion10(true, 0, 1607), cw::os_family::kWin2016);
  EXPECT_EQ(cw::OsFamilyForVersion10(true, 0, 1803), cw::os_family::kWin2019);
  EXPECT_EQ(cw::OsFamilyForVersion10(true, 0, 1900), cw::os_family::kWin2022);
}

}  // namespace
