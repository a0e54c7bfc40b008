// Reading the Windows firewall policy's rule strings, and the netsh argument vectors built from
// what was read.
#include <gtest/gtest.h>

#include <string>

#include "host/netsh_commands.h"
#include "host/windows_rule_string.h"
#include "os/child_process.h"

namespace {

using cw::PolicyValueKind;

// Each case gives a value name and its data, then the expected classification and, for values read
// as Ours, the row, port and flags. A name matches whatever its case, and a missing Active means
// the rule is disabled. Without any Profile entry all three profiles are on. LPort must be a
// single port from 1 to 65535, and the protocol must match the row's transport: 17 for the NTP
// row, 6 for the CW2-TCP row.
TEST(WindowsRuleString, Table) {
  struct Case {
    const char* valueName;
    const char* data;
    PolicyValueKind kind;
    size_t row;
    uint16_t port;
    const char* profiles;  // enabled flag and profile letters, e.g. "e:PvD"
  };
  const char* other = "{00000000-0000-0000-0000-000000000001}";
  const Case cases[] = {
      {other, "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=17|LPort=123|Name=Chronwell II NTP|",
       PolicyValueKind::Ours, 4, 123, "e:UvD"},
      {other, "v2.30|Active=FALSE|Protocol=17|Profile=Private|Profile=Domain|LPort=124|"
              "Name=chronwell ii ntp|",
       PolicyValueKind::Ours, 4, 124, "-:vD"},
      // Someone else's rule whose name only begins like ours.
      {other, "v2.30|Active=TRUE|Protocol=17|LPort=123|Name=Chronwell II NTP (lab)|",
       PolicyValueKind::NotOurs, 0, 0, ""},
      {other, "v2.30|Protocol=17|LPort=0|Name=Chronwell II NTP|", PolicyValueKind::NotOurs, 0, 0, ""},
      {other, "v2.30|Protocol=17|LPort=65536|Name=Chronwell II NTP|", PolicyValueKind::NotOurs, 0,
       0, ""},
      {other, "v2.30|Protocol=17|LPort=123,9909|Name=Chronwell II NTP|", PolicyValueKind::NotOurs,
       0, 0, ""},
      {other, "v2.30|Protocol=17|LPort=65535|Name=Chronwell II NTP|", PolicyValueKind::Ours, 4,
       65535, "-:UvD"},
      // TCP rule named like a UDP row: transport does not match.
      {other, "v2.30|Protocol=6|LPort=123|Name=Chronwell II NTP|", PolicyValueKind::NotOurs, 0, 0,
       ""},
      {other, "v2.30|Protocol=6|LPort=9909|Name=Chronwell II CW2-TCP|", PolicyValueKind::Ours, 1,
       9909, "-:UvD"},
      // Found by its fixed value name, under another name that holds a quote.
      {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AD}",
       "v2.30|Protocol=17|LPort=123|Name=x\" dir=out name=\"y|", PolicyValueKind::Unsafe, 4, 0, ""},
      {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AD}", "v2.30|Protocol=17|LPort=123|Name=Old NTP|",
       PolicyValueKind::Ours, 4, 123, "-:UvD"},
      {"{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AB}", "anything", PolicyValueKind::Obsolete, 0, 0, ""},
      {other, "v2.30|Protocol=17|Name=Chronwell II NTP|", PolicyValueKind::NotOurs, 0, 0, ""},
  };
  // Unsafe values still report which row they belong to, so only the row is checked for them.
  // Every other kind apart from Ours stops after the kind check.
  for (const Case& c : cases) {
    cw::PolicyValue v = cw::ReadPolicyValue(c.valueName, c.data);
    EXPECT_EQ(v.kind, c.kind) << c.data;
    if (c.kind == PolicyValueKind::Unsafe) {
      EXPECT_EQ(v.rule.row, c.row) << c.data;
    }
    if (c.kind != PolicyValueKind::Ours) continue;
    EXPECT_EQ(v.rule.row, c.row) << c.data;
    EXPECT_EQ(v.rule.port, c.port) << c.data;
    // Encodes the flags the same way as the table: "e:" or "-:", then U for public, v for private
    // and D for domain, in that order.
    std::string flags = v.rule.enabled ? "e:" : "-:";
    if (v.rule.profiles.publicProfile) flags += 'U';
    if (v.rule.profiles.privateProfile) flags += 'v';
    if (v.rule.profiles.domain) flags += 'D';
    EXPECT_EQ(flags, c.profiles) << c.data;
  }
}

// An update selects the rule by dir=in and its old name, then writes "new" followed by only the
// parts flagged as changed. An add spells out every part, taking TCP from row 1 and the profile
// text from the caller.
TEST(NetshCommands, VectorsCarryEachPartAsOneArgument) {
  cw::FirewallRow row;
  row.exists = true;
  row.port = 124;
  row.portChanged = row.nameDiffers = row.profilesChanged = row.enable = true;
  cw::FirewallStep update{cw::FirewallAction::Update, 4, "{v}", "Old NTP", false};
  std::vector<std::string> want = {"C:\\W\\netsh.exe", "advfirewall",  "firewall",
                                   "set",              "rule",         "dir=in",
                                   "name=Old NTP",     "new",          "localport=124",
                                   "name=Chronwell II NTP", "profile=Private", "enable=yes"};
  EXPECT_EQ(cw::NetshRowCommand("C:\\W\\netsh.exe", update, row, "Private"), want);

  cw::FirewallRow fresh;
  fresh.port = 9909;
  cw::FirewallStep add{cw::FirewallAction::Add, 1, "", "", false};
  want = {"n", "advfirewall", "firewall", "add", "rule", "dir=in", "action=allow", "enable=yes",
          "protocol=TCP", "localport=9909", "profile=All", "name=Chronwell II CW2-TCP"};
  EXPECT_EQ(cw::NetshRowCommand("n", add, fresh, "All"), want);

  // A name is one argument on the command line too, whatever it holds.
  std::string line;
  // JoinWindowsCommandLine quotes the argument because it contains a space, and escapes the
  // embedded quote with a backslash. So a name containing a quote cannot split into further
  // arguments.
  ASSERT_TRUE(os::JoinWindowsCommandLine(cw::NetshDeleteRule("n", "a\" b"), line));
  EXPECT_EQ(line, "n advfirewall firewall delete rule dir=in \"name=a\\\" b\"");
}

}  // namespace
