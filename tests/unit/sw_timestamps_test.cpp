// -swTimestamps: which links and registry adapters are eligible, the save that stops at the first
// refused write, the command's flow over a system the test controls (targets, support, errors,
// partial saves), whole-name matching of the local machine, and the remote system rule.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/local_target.h"
#include "commands/sw_timestamps_command.h"
#include "common/output_sink.h"
#include "os/resolver.h"
#include "sysinfo/remote_windows.h"
#include "sysinfo/timestamp_adapters.h"

namespace cw {
namespace {

// kEther is the hardware type the eligible cases use, and kNone is the type given to the tun case.
constexpr uint16_t kEther = 1, kNone = 0xFFFE;
constexpr uint32_t kSoftware = (1u << 1) | (1u << 3) | (1u << 4);  // TX, RX software and reporting

TEST(SwTimestamps, LinkEligibility) {
  struct Case {
    const char* what;
    os::LinkFacts link;
    bool eligible;
  };
  // The defaults describe an eligible link, so each case changes one argument and shows the
  // property that rules it out. The arguments run in a different order from LinkFacts, and the
  // return line restores that order.
  const auto link = [](std::string kind, std::string devType = "", uint32_t caps = kSoftware,
                       std::string description = "drv", uint16_t type = kEther, bool known = true,
                       std::string name = "eth0") {
    return os::LinkFacts{name, type, devType, kind, description, known, caps};
  };
  // The kind matters beyond the hardware type: a tun kind is refused even with the Ethernet type,
  // while veth is accepted. Any of these rules a link out: the receive bits dropped, a driver that
  // does not answer, VPN or Wireless in the description, a type other than kEther, or a backslash
  // in the name.
  const Case cases[] = {
      {"veth", link("veth"), true},
      {"hardware Ethernet", link(""), true},
      {"tap (kind tun, Ethernet)", link("tun"), false},
      {"tun (no hardware type)", link("tun", "", kSoftware, "tun", kNone), false},
      {"wireguard", link("wireguard"), false},
      {"xfrm", link("xfrm"), false},
      {"ppp", link("ppp"), false},
      {"wlan", link("", "wlan"), false},
      {"wwan", link("", "wwan"), false},
      {"bluetooth", link("", "bluetooth"), false},
      {"no software receive stamps", link("", "", 1u << 1), false},
      {"driver does not answer", link("", "", kSoftware, "drv", kEther, false), false},
      {"VPN in the alias", link("", "", kSoftware, "Office vpn uplink"), false},
      {"Wireless in the description", link("", "", kSoftware, "Intel Wireless 8265"), false},
      {"not Ethernet", link("", "", kSoftware, "drv", 772), false},
      {"backslash in the name", link("", "", kSoftware, "drv", kEther, true, "a\\b"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkEligible(c.link), c.eligible) << c.what;
}

TEST(SwTimestamps, DescriptionFilterAndSettingNames) {
  for (const char* d : {"Microsoft Kernel Debug Network Adapter", "WAN Miniport (IP)", "Intel(R) Wi-Fi 6 AX201",
                        "Broadcom Wireless", "Bluetooth Device (PAN)", "Cisco AnyConnect VPN Virtual Adapter"}) {
    // Debug, miniport, Wi-Fi, wireless, Bluetooth and VPN adapters are ruled out by their
    // description alone.
    EXPECT_TRUE(DescriptionRulesOut(d)) << d;
  }
  EXPECT_FALSE(DescriptionRulesOut("Intel(R) Ethernet Connection I219-LM"));
  const std::map<uint32_t, std::string> names = {{0, "Disabled"},     {1, "All RX"},       {2, "All TX"},
                                                 {3, "All RX/All TX"}, {4, "Selective TX"}, {5, "All RX/Selective TX"},
                                                 {6, "Unknown value"}, {0xFFFFFFFF, "Unknown value"}};
  // Values 0 to 5 have names; anything above, including the all-ones value, is Unknown value.
  for (const auto& [value, name] : names) EXPECT_EQ(TimestampSettingName(value), name) << value;
}

// The system the flow runs on: adapters, writes and what they answer are the test's.
struct FakeSystem {
  // Returned as they stand by every enumerate call.
  std::vector<TimestampAdapter> adapters;
  uint32_t enumerateStatus = 0;
  // Socket capabilities reported to the flow; the tests only contrast this default with 0.
  uint32_t capabilities = 0x31;
  uint32_t connectStatus = 0;
  RemoteMachine remote{"64-bit (x64) Windows 10 22H2, build 19045.1", true};
  std::map<std::string, uint32_t> refuse;  // subkey -> status of its write
  // Every accepted write, in call order. Refused writes are not recorded, so this shows exactly
  // what was saved.
  std::vector<std::pair<std::string, uint32_t>> written;
  // Machine names passed to connect, used to show whether the remote registry was reached.
  std::vector<std::string> connected;

  // Each callback captures this, so the FakeSystem must outlive the returned TimestampSystem.
  // Changes to its fields reach a flow already built. Only the literal localhost names this
  // machine, and the local name is HOST1.
  TimestampSystem Make() {
    TimestampSystem s;
    s.localName = "HOST1";
    s.registryOnlyService = true;
    s.namesThisMachine = [](const std::string& t) { return t == "localhost"; };
    s.socketCapabilities = [this] { return capabilities; };
    s.connect = [this](const std::string& machine, RemoteMachine& out) {
      connected.push_back(machine);
      out = remote;
      return connectStatus;
    };
    s.enumerate = [this](const std::string&, std::vector<TimestampAdapter>& out) {
      out = adapters;
      return enumerateStatus;
    };
    s.write = [this](const std::string&, const std::string& subkey, uint32_t setting) {
      auto it = refuse.find(subkey);
      if (it != refuse.end()) return it->second;
      written.emplace_back(subkey, setting);
      return 0u;
    };
    return s;
  }
};

struct FlowRun {
  uint32_t status;
  std::string text;
};

// The recorder is attached to the shared output only for the run and is detached before it goes
// out of scope. The returned text therefore holds just this flow's output.
FlowRun RunFlow(FakeSystem& fake, std::string target, TimestampAction action) {
  PlainTextRecorder recorder;
  Output().Attach(recorder);
  const uint32_t status = RunSwTimestampsOn({target, action}, fake.Make());
  Output().Detach(recorder);
  return {status, recorder.text()};
}

// Friendly and device names are derived from the subkey, so the expected lines can name them.
TimestampAdapter Adapter(std::string subkey, uint32_t setting) {
  return TimestampAdapter{subkey, "Conn " + subkey, "Device " + subkey, setting};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Searching again from one past each match also counts overlapping occurrences.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SwTimestamps, RefusedWriteStopsTheSaveAndListsOnlyWhatWasSaved) {
  FakeSystem fake;
  fake.adapters = {Adapter("0001", 0), Adapter("0002", 3), Adapter("0003", 0)};
  // Enable writes 5. Adapter 0001 holds 0 and is saved; 0002 holds 3 and its write is refused with
  // status 5. Adapter 0003 is never tried, and the run returns that status.
  fake.refuse["0002"] = 5;
  const FlowRun r = RunFlow(fake, "", TimestampAction::Enable);
  EXPECT_EQ(r.status, 5u);
  EXPECT_EQ(fake.written, (std::vector<std::pair<std::string, uint32_t>>{{"0001", 5}}));
  EXPECT_NE(r.text.find("\nUnable to save changes; error 5: "), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("Changes saved successfully"), std::string::npos);
  EXPECT_EQ(Count(r.text, " -- Changed"), 1u) << r.text;
  // The refused adapter and the one never tried show what is stored.
  EXPECT_NE(r.text.find("Registry Device Enum:       0001\nNDIS Software Timestamping: Value 5 (All RX/Selective TX) -- Changed\n"),
            std::string::npos) << r.text;
  EXPECT_NE(r.text.find("Registry Device Enum:       0002\nNDIS Software Timestamping: Value 3 (All RX/All TX)\n"),
            std::string::npos) << r.text;
  EXPECT_NE(r.text.find("Registry Device Enum:       0003\nNDIS Software Timestamping: Value 0 (Disabled)\n"),
            std::string::npos) << r.text;
  // One adapter did change: the restart note says what makes it take effect.
  EXPECT_NE(r.text.find("NOTE:\n\nIn order for your changes on HOST1 to take effect, you must restart the\n"),
            std::string::npos) << r.text;
}

TEST(SwTimestamps, SaveAndNothingToChange) {
  FakeSystem fake;
  fake.adapters = {Adapter("0001", 5), Adapter("0004", 3)};
  FlowRun r = RunFlow(fake, "", TimestampAction::Disable);
  EXPECT_EQ(r.status, 0u);
  // Disable writes 0 to each adapter holding another value, in enumeration order.
  EXPECT_EQ(fake.written, (std::vector<std::pair<std::string, uint32_t>>{{"0001", 0}, {"0004", 0}}));
  EXPECT_EQ(r.text.find("NDIS Software Timestamping Disable\n\nChanges saved successfully. See NOTE below.\n\n"
                        "Friendly Name:              Conn 0001\nAdapter Device Name:        Device 0001\n"),
            0u) << r.text;
  EXPECT_EQ(Count(r.text, " -- Changed"), 2u);

  // Every adapter now holds 0, so no write happens and no restart note is printed.
  fake.adapters = {Adapter("0001", 0), Adapter("0004", 0)};
  fake.written.clear();
  r = RunFlow(fake, "", TimestampAction::Disable);
  EXPECT_EQ(r.status, 0u);
  EXPECT_TRUE(fake.written.empty());
  EXPECT_NE(r.text.find("\nAll eligible adapters already have NDIS software timestamps disabled.\n\n"), std::string::npos);
  EXPECT_EQ(r.text.find("NOTE:"), std::string::npos);

  // Show only reads, and lists adapters directly after its title.
  r = RunFlow(fake, "", TimestampAction::Show);
  EXPECT_EQ(r.text.find("NDIS Software Timestamping Show Current Status\n\nFriendly Name:"), 0u) << r.text;
  EXPECT_TRUE(fake.written.empty());
}

TEST(SwTimestamps, EarlyEndings) {
  struct Case {
    const char* what;
    std::string target;
    void (*arrange)(FakeSystem&);
    uint32_t status;
    std::string text;  // all that follows the title
  };
  // Unsupported targets return 50, whether the remote is too old or the local sockets lack
  // support. Failures pass their own status through, and an empty adapter list on a reachable
  // remote returns 1168.
  const Case cases[] = {
      {"remote registry unreachable", "ws10", [](FakeSystem& f) { f.connectStatus = 50; }, 50,
       "\nCould not connect to the registry on ws10."},
      {"remote system too old", "ws10", [](FakeSystem& f) { f.remote = {"64-bit (x64) Windows 2016", false}; }, 50,
       "\nConnected to ws10; remote operating system is 64-bit (x64) Windows 2016\n"
       "\nMachine \"ws10\" does not support NDIS software timestamping.\n"},
      {"no socket time-stamps here", "localhost", [](FakeSystem& f) { f.capabilities = 0; }, 50,
       "\nThis machine does not support NDIS software timestamping.\n"},
      {"enumeration fails", "", [](FakeSystem& f) { f.enumerateStatus = 5; }, 5,
       "\nUnable to enumerate adapters on HOST1; error 5: "},
      {"nothing eligible on the remote", "ws10", [](FakeSystem&) {}, 1168,
       "\nConnected to ws10; remote operating system is 64-bit (x64) Windows 10 22H2, build 19045.1\n"
       "\nNo adapters on ws10 are eligible for NDIS software timestamping\n"},
  };
  for (const Case& c : cases) {
    FakeSystem fake;
    c.arrange(fake);
    const FlowRun r = RunFlow(fake, c.target, TimestampAction::Enable);
    EXPECT_EQ(r.status, c.status) << c.what;
    const std::string title = "NDIS Software Timestamping Enable\n";
    // Only the title plus the expected text is compared; anything printed after it is not checked.
    EXPECT_EQ(r.text.substr(0, title.size() + c.text.size()), title + c.text) << c.what << ":\n" << r.text;
    EXPECT_TRUE(fake.written.empty()) << c.what;
    // The local machine is never reached through the remote registry.
    EXPECT_EQ(fake.connected.empty(), c.target.empty() || c.target == "localhost") << c.what;
  }
}

TEST(SwTimestamps, OnlyWholeNamesAreThisMachine) {
  MachineIdentity self;
  self.computerName = "WS1";
  self.hostName = "ws1.corp.example";
  self.ownsAddress = [](const os::SocketAddress& a) {
    os::SocketAddress own;
    return os::ParseNumericAddress("10.1.2.3", os::kFamilyIPv4, own) == 0 && a.SameEndpoint(own);
  };
  const std::map<std::string, bool> cases = {
      {"ws1", true},          {"WS1", true},           {"\\\\ws1", true},       {"ws1.corp.example", true},
      {"LocalHost", true},    {"127.0.0.1", true},     {"127.0.0.2", true},     {"::1", true},
      {"10.1.2.3", true},     {"ws10", false},         {"mylocalhostsrv", false}, {"ws1.other", false},
      {"10.1.2.4", false},    {"::2", false},          {"128.0.0.1", false},    {"", false},
  };
  for (const auto& [target, local] : cases) EXPECT_EQ(NamesThisMachine(target, self), local) << target;
}

TEST(SwTimestamps, RemoteSystemRule) {
  struct Case {
    RemoteWindowsVersion v;
    bool supported;
    std::string description;
  };
  // Server builds 14393 and 16299 show as 2016 and are unsupported, while 17134 and 20348 show as
  // 2019 and 2022 and are supported. Client build 22631 is named Windows 11 although its major
  // version is 10.
  const Case cases[] = {
      {{10, 19045, 3803, false, "22H2", "2009", "Windows 10 Pro", "AMD64"}, true,
       "64-bit (x64) Windows 10 22H2, build 19045.3803"},
      {{10, 22631, 1, false, "23H2", "", "", "AMD64"}, true, "64-bit (x64) Windows 11 23H2, build 22631.1"},
      {{10, 14393, 0, true, "", "1607", "", "AMD64"}, false, "64-bit (x64) Windows 2016 1607, build 14393.0"},
      {{10, 16299, 0, true, "", "1709", "", "AMD64"}, false, "64-bit (x64) Windows 2016 1709, build 16299.0"},
      {{10, 17134, 0, true, "", "1803", "", "AMD64"}, true, "64-bit (x64) Windows 2019 1803, build 17134.0"},
      {{10, 20348, 0, true, "21H2", "2009", "", "AMD64"}, true, "64-bit (x64) Windows 2022 21H2, build 20348.0"},
      {{0, 9600, 0, false, "", "", "Windows 8.1 Pro", "x86"}, false, "32-bit (x86) Windows 8.1 Pro build 9600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SupportsSoftwareTimestamps(c.v), c.supported) << c.description;
    // With major version 0, the product name is used as given, and the build follows with no comma
    // and no revision.
    EXPECT_EQ(RemoteOsDescription(c.v), c.description);
  }
}

}  // namespace
}  // namespace cw
