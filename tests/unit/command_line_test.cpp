/*
 * Drives cw::ParseCommandLine through a full argv built by Parse, starting each run from the
 * default settings and collecting both output streams. One table pairs accepted argument lists
 * with a lambda that checks the flags and values parsed; each of these must give status 0 and
 * print nothing. A second table pairs refused lists with the exact reason printed and status 87.
 * The firewall test flips the process-wide legacy profile fact around a single parse and puts it
 * back. The last test exercises ParseUnsigned's base detection and range directly.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/process_state.h"

namespace {

using cw::CheckSettings;

struct Parsed {
  uint32_t status;
  CheckSettings settings;
  std::string printed;
};

Parsed Parse(std::vector<const char*> args) {
  // The parser gets argv in full form, so a program name goes first and the listed arguments start
  // at index 1.
  args.insert(args.begin(), "cwcheck");
  // Starting from the defaults means the checks see the default value wherever a switch leaves a
  // field alone.
  Parsed p{0, cw::DefaultCheckSettings(), {}};
  // A refusal is a diagnostic: standard error on Linux, the console output on Windows.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  p.status = cw::ParseCommandLine(p.settings, static_cast<int>(args.size()), args.data());
  p.printed = testing::internal::GetCapturedStdout();
  // Standard output comes first in the collected text, followed by standard error.
  p.printed += testing::internal::GetCapturedStderr();
  return p;
}

// Each case is an argument list plus a lambda of expectations on the settings parsed from it.
struct Case {
  std::vector<const char*> args;
  std::function<void(const CheckSettings&)> check;
};

TEST(CommandLine, SwitchTableMatchingOrderAndValues) {
  const Case cases[] = {
      // Case and switch character do not matter; "stat" is a prefix, "stats2" a whole name before it.
      {{"-STATS"}, [](auto& s) { EXPECT_TRUE(s.flags.statistics); }},
      {{"/stats"}, [](auto& s) { EXPECT_TRUE(s.flags.statistics); }},
      {{"-statistics"}, [](auto& s) { EXPECT_TRUE(s.flags.statistics); }},
      {{"-stats2"}, [](auto& s) { EXPECT_TRUE(s.flags.extendedStatistics); EXPECT_FALSE(s.flags.statistics); }},
      // "leapfile" comes before "leap"; the URL keeps its scheme.
      {{"-leapCheck"}, [](auto& s) { EXPECT_TRUE(s.flags.leapCheck); EXPECT_FALSE(s.flags.leapListFetch); }},
      {{"-leapfile:https://host/path"},
       [](auto& s) {
         // The text after "-leapfile:" is kept whole, scheme included, in parameterText, and the
         // leap check flag stays off.
         EXPECT_TRUE(s.flags.leapListFetch);
         EXPECT_FALSE(s.flags.leapCheck);
         EXPECT_EQ(s.parameterText, "https://host/path");
       }},
      {{"-leapfile=http://h:8080/x"}, [](auto& s) { EXPECT_EQ(s.parameterText, "http://h:8080/x"); }},
      {{"-leapfile"}, [](auto& s) { EXPECT_TRUE(s.flags.leapListFetch); EXPECT_EQ(s.parameterText, ""); }},
      // Profiles count only after -firewall.
      {{"-firewall:open", "-all"},
       [](auto& s) {
         // After -firewall, -all sets the domain, public and private profiles but not the standard
         // one, with the legacy profile fact as the process has it.
         EXPECT_TRUE(s.flags.firewall);
         EXPECT_EQ(s.parameterText, "open");
         EXPECT_TRUE(s.flags.profileDomain && s.flags.profilePublic && s.flags.profilePrivate);
         EXPECT_FALSE(s.flags.profileStandard);
       }},
      {{"-all", "-firewall:open"},
       [](auto& s) {
         // Given before -firewall, -all counts for nothing; in the next case -private is ignored
         // the same way while -domain after it counts.
         EXPECT_TRUE(s.flags.firewall);
         EXPECT_FALSE(s.flags.profileDomain || s.flags.profilePublic || s.flags.profilePrivate);
       }},
      {{"-private", "-firewall:close", "-domain"},
       [](auto& s) { EXPECT_FALSE(s.flags.profilePrivate); EXPECT_TRUE(s.flags.profileDomain); }},
      // -cmd=: names from the allowed list (compact or spaced), numbers with automatic base.
      {{"-cmd=getslew"}, [](auto& s) { EXPECT_TRUE(s.flags.singleCommand); EXPECT_EQ(s.commandCode, 151u); }},
      {{"-cmd=Get Slew"}, [](auto& s) { EXPECT_EQ(s.commandCode, 151u); }},
      {{"-cmd=151"}, [](auto& s) { EXPECT_TRUE(s.flags.singleCommand); EXPECT_EQ(s.commandCode, 151u); }},
      {{"-cmd=0x97"}, [](auto& s) { EXPECT_EQ(s.commandCode, 151u); }},
      {{"-cmd=128"},
       [](auto& s) {
         // Codes 128, 3 and 129 do not become single commands. Code 3 sets the sync flag, 129 sets
         // reset-statistics, and 128 keeps only the code.
         EXPECT_FALSE(s.flags.singleCommand);
         EXPECT_EQ(s.commandCode, 128u);
         EXPECT_FALSE(s.flags.statistics);  // a switch was given: the chain's last rule runs it
       }},
      {{"-cmd=3"}, [](auto& s) { EXPECT_FALSE(s.flags.singleCommand); EXPECT_TRUE(s.flags.sync); }},
      {{"-cmd=129"}, [](auto& s) { EXPECT_FALSE(s.flags.singleCommand); EXPECT_TRUE(s.flags.resetStatistics); }},
      {{"-cmd=Message:hello: there=1"},
       [](auto& s) { EXPECT_EQ(s.commandCode, 102u); EXPECT_EQ(s.parameterText, "hello: there=1"); }},
      {{"-cmd=Noop"}, [](auto& s) { EXPECT_EQ(s.commandCode, 0u); EXPECT_EQ(s.parameterText, ""); }},
      // -wait with either separator; alone it sets the flag and leaves the number.
      {{"-wait=30"}, [](auto& s) { EXPECT_TRUE(s.flags.wait); EXPECT_EQ(s.waitSeconds, 30u); }},
      {{"-wait:30"}, [](auto& s) { EXPECT_TRUE(s.flags.wait); EXPECT_EQ(s.waitSeconds, 30u); }},
      {{"-wait"}, [](auto& s) { EXPECT_TRUE(s.flags.wait); EXPECT_EQ(s.waitSeconds, 0u); }},
      {{"-variance:5000"}, [](auto& s) { EXPECT_TRUE(s.flags.variance); EXPECT_EQ(s.timeoutMs, 5000u); }},
      {{"-variance"}, [](auto& s) { EXPECT_TRUE(s.flags.variance); EXPECT_EQ(s.timeoutMs, 2000u); }},
      {{"-rate:010"}, [](auto& s) { EXPECT_EQ(s.rate, 8u); }},
      {{"-sortcol:010"}, [](auto& s) { EXPECT_EQ(s.sortColumn, 10u); }},
      {{"-sortby=3"}, [](auto& s) { EXPECT_EQ(s.sortColumn, 3u); }},
      {{"-prepclone"},
       [](auto& s) {
         // -prepclone sets the clone flag together with the timings, serial and clock-id resets
         // and no-restart; -cloneprepare is accepted as well.
         EXPECT_TRUE(s.flags.resetTimings && s.flags.resetSerial && s.flags.resetClockId && s.flags.noRestart &&
                     s.flags.prepareClone);
       }},
      {{"-cloneprepare"}, [](auto& s) { EXPECT_TRUE(s.flags.prepareClone && s.flags.resetSerial); }},
      // Plain arguments: the first is the target, later ones are ignored; no switch means statistics.
      {{"host1", "host2"},
       [](auto& s) { EXPECT_EQ(s.targetName, "host1"); EXPECT_TRUE(s.flags.statistics); }},
      {{"host", "-local"},
       [](auto& s) { EXPECT_TRUE(s.flags.localTime); EXPECT_FALSE(s.flags.statistics); }},
      {{}, [](auto& s) { EXPECT_TRUE(s.flags.statistics); EXPECT_TRUE(s.flags.ipv4 && s.flags.ipv6); }},
      {{"help"}, [](auto& s) { EXPECT_TRUE(s.flags.help); EXPECT_EQ(s.targetName, ""); }},
      {{"?x"}, [](auto& s) { EXPECT_TRUE(s.flags.help); }},
      {{"-?"}, [](auto& s) { EXPECT_TRUE(s.flags.help); }},
      {{"-4"}, [](auto& s) { EXPECT_TRUE(s.flags.ipv4); EXPECT_FALSE(s.flags.ipv6); }},
      {{"-ipv6"}, [](auto& s) { EXPECT_FALSE(s.flags.ipv4); EXPECT_TRUE(s.flags.ipv6); }},
      // Prefix entries take longer spellings; the earlier entry wins.
      {{"-version"}, [](auto& s) { EXPECT_TRUE(s.flags.versionOnly); }},
      {{"-v"}, [](auto& s) { EXPECT_TRUE(s.flags.versionOnly); }},
      {{"-traceNTP"}, [](auto& s) { EXPECT_TRUE(s.flags.traceNtp); EXPECT_FALSE(s.flags.traceCw2); }},
      {{"-traceCW2"}, [](auto& s) { EXPECT_TRUE(s.flags.traceCw2); EXPECT_FALSE(s.flags.traceNtp); }},
      {{"-qpc2:100"}, [](auto& s) { EXPECT_TRUE(s.flags.counterTest2); EXPECT_EQ(s.parameterText, "100"); }},
      {{"-qpc:5"}, [](auto& s) { EXPECT_TRUE(s.flags.counterTest); EXPECT_FALSE(s.flags.counterTest2); }},
      {{"-driftFiles"}, [](auto& s) { EXPECT_TRUE(s.flags.driftFiles); EXPECT_FALSE(s.flags.driftMeasurement); }},
      {{"-drift"}, [](auto& s) { EXPECT_TRUE(s.flags.driftMeasurement); }},
      {{"-resetStats"}, [](auto& s) { EXPECT_TRUE(s.flags.resetStatistics); }},
      {{"-resetTimings"}, [](auto& s) { EXPECT_TRUE(s.flags.resetTimings); EXPECT_FALSE(s.flags.resetStatistics); }},
      {{"-interfaces"}, [](auto& s) { EXPECT_TRUE(s.flags.interfaces); }},
      {{"-training:start"}, [](auto& s) { EXPECT_TRUE(s.flags.trainingStart); EXPECT_FALSE(s.flags.trainingStop); }},
      {{"-trainingSTOP"}, [](auto& s) { EXPECT_TRUE(s.flags.trainingStop); }},
      {{"-swTimestamps:Enable"},
       [](auto& s) { EXPECT_TRUE(s.flags.softwareTimestamps && s.flags.softwareTimestampsEnable); }},
      {{"-swtimestamps=disable"}, [](auto& s) { EXPECT_TRUE(s.flags.softwareTimestampsDisable); }},
      {{"-ssta:156250"}, [](auto& s) { EXPECT_TRUE(s.flags.setTimeAdjustment); EXPECT_EQ(s.parameterText, "156250"); }},
      {{"-out:capture.txt"}, [](auto& s) { EXPECT_EQ(s.outputFile, "capture.txt"); }},
      {{"-nopause", "-y"}, [](auto& s) { EXPECT_TRUE(s.flags.noPause && s.flags.yes); }},
  };
  // The arguments joined by spaces name the case in any failure message. ASSERT ends the whole
  // test at the first non-zero status.
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    Parsed p = Parse(c.args);
    ASSERT_EQ(p.status, 0u) << p.printed;
    // An accepted line prints nothing to either stream.
    EXPECT_EQ(p.printed, "");
    c.check(p.settings);
  }
}

TEST(CommandLine, RefusalsPrintTheReasonAndGive87) {
  // Each refusal pairs an argument list with the exact text it prints.
  struct Refusal {
    std::vector<const char*> args;
    const char* printed;
  } cases[] = {
      {{"-bogus"}, "Argument \"bogus\" not understood\n"},
      {{"-cmd:4"}, "Argument \"cmd:4\" not understood\n"},  // the single command needs '='
      {{"-ve"}, "Argument \"ve\" not understood\n"},
      {{"-"}, "Argument \"\" not understood\n"},
      {{"-cmd=Stats"}, "Unknown or unsupported command \"Stats\"\n"},  // 128 is not in the allowed list
      {{"-cmd=Sync:x"}, "Unknown or unsupported command \"Sync\"\n"},
      {{"-cmd="}, "Unknown or unsupported command \"\"\n"},
      {{"-cmd=12x"}, "Unknown or unsupported command \"12x\"\n"},
      // Numbers that are not numbers are refused instead of read as 0.
      {{"-wait=abc"}, "Argument \"wait=abc\" not understood\n"},
      {{"-variance:5s"}, "Argument \"variance:5s\" not understood\n"},
      {{"-sortcol:0x2"}, "Argument \"sortcol:0x2\" not understood\n"},
      {{"-rate:99999999999"}, "Argument \"rate:99999999999\" not understood\n"},
      {{"-stats", "-nonsense", "-sync"}, "Argument \"nonsense\" not understood\n"},
  };
  // Every refusal returns 87 and prints one line naming the first argument not understood, even
  // when valid switches come before it.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.printed);
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.status, 87u);
    // The quoted text is the argument without its switch character, so a lone "-" is reported as
    // an empty name.
    EXPECT_EQ(p.printed, c.printed);
  }
}

TEST(CommandLine, AllOnOlderWindowsChoosesTheStandardProfile) {
  // The legacy profile fact is process-wide state. It is saved, set for one parse and restored
  // straight after it, before any check runs, so later tests see the original value.
  bool saved = cw::Process().osFacts.legacyFirewallProfiles;
  cw::Process().osFacts.legacyFirewallProfiles = true;
  Parsed p = Parse({"-firewall:open", "-all"});
  cw::Process().osFacts.legacyFirewallProfiles = saved;
  // With the legacy fact set, -all maps to domain plus standard instead of the three separate
  // profiles.
  EXPECT_TRUE(p.settings.flags.profileDomain && p.settings.flags.profileStandard);
  EXPECT_FALSE(p.settings.flags.profilePublic || p.settings.flags.profilePrivate);
}

TEST(CommandLine, NumbersWithAutomaticBase) {
  // Each case gives the text, whether only decimal is allowed, whether it is accepted, and the
  // value then expected.
  struct N {
    const char* text;
    bool decimalOnly;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0", false, true, 0},          {"30", false, true, 30},       {"0x1F", false, true, 31},
      {"017", false, true, 15},       {"017", true, true, 17},       {"4294967295", false, true, 0xFFFFFFFFu},
      {"4294967296", false, false, 0}, {"0x", false, false, 0},       {"08", false, false, 0},
      {"", false, false, 0},          {"-1", false, false, 0},       {" 5", false, false, 0},
  };
  // Without decimalOnly, a leading 0x means hex and a leading 0 means octal, so "017" is 15 and
  // "08" is refused; with decimalOnly, "017" is 17. Signs, leading spaces, an empty string, a bare
  // "0x" and anything above 4294967295 are refused.
  for (const N& n : cases) {
    // Preset to a value no case expects, so a success that wrote nothing would show. After a
    // refusal the value is not checked.
    uint32_t value = 12345;
    EXPECT_EQ(cw::ParseUnsigned(n.text, n.decimalOnly, value), n.ok) << n.text;
    if (n.ok) {
      EXPECT_EQ(value, n.value) << n.text;
    }
  }
}

}  // namespace
