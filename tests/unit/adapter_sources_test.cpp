// The Linux readers behind the adapter tables: rtnetlink replies, /proc/net tables, resolver
// and lease files, and the class-key map over the registry store.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "os/posix/host_config.h"
#include "os/posix/netlink_walk.h"
#include "os/posix/proc_net.h"
#include "sysinfo/adapter_class_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace os::posix;

// Copies the object's bytes in host order, the order netlink uses, so headers and numbers land as
// the kernel would write them.
template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Writes an rtattr header and the data, then pads to a 4-byte boundary. A nonzero declared length
// replaces the true one in the header so a test can give an attribute a broken length; 0 means the
// true length.
void Attribute(std::vector<uint8_t>& out, uint16_t type, const void* data, uint16_t size, uint16_t declared = 0) {
  rtattr header{static_cast<unsigned short>(declared ? declared : sizeof(rtattr) + size), type};
  Append(out, header);
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
  while (out.size() % 4) out.push_back(0);
}

// Prefixes the payload with an nlmsghdr whose length covers header and payload, with no flags,
// sequence 1 and port 0. The message is then padded to 4 bytes, as netlink aligns messages.
std::vector<uint8_t> Message(uint16_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  nlmsghdr header{static_cast<uint32_t>(sizeof(nlmsghdr) + payload.size()), type, 0, 1, 0};
  Append(out, header);
  out.insert(out.end(), payload.begin(), payload.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

std::vector<uint8_t> AddressPayload(uint32_t valid, uint16_t brokenLength = 0) {
  std::vector<uint8_t> p;
  ifaddrmsg info{AF_INET, 24, IFA_F_PERMANENT, RT_SCOPE_UNIVERSE, 7};
  Append(p, info);
  uint8_t address[4] = {10, 99, 0, 1};
  Attribute(p, IFA_ADDRESS, address, 4);
  uint32_t flags = 0;  // IFA_FLAGS overrides the 8-bit flags: this address is not permanent
  Attribute(p, IFA_FLAGS, &flags, 4);
  ifa_cacheinfo cache{valid / 2, valid, 1234, 5678};
  Attribute(p, IFA_CACHEINFO, &cache, sizeof cache);
  if (brokenLength) {
    uint8_t proto = 2;
    Attribute(p, 11, &proto, 1, brokenLength);
  }
  return p;
}

// The walk hands each message to the callback and returns Done at the DONE message. The decoded
// flags are 0, not permanent, because IFA_FLAGS replaces the 8-bit header flags.
TEST(NetlinkWalk, AddressMessageDecodes) {
  std::vector<uint8_t> buffer = Message(RTM_NEWADDR, AddressPayload(600));
  std::vector<uint8_t> done = Message(NLMSG_DONE, std::vector<uint8_t>(4, 0));
  buffer.insert(buffer.end(), done.begin(), done.end());
  std::vector<AddressRecord> records;
  int error = 0;
  EXPECT_EQ(WalkNetlinkMessages(buffer, [&](const NetlinkMessage& m) {
              AddressRecord r;
              if (DecodeAddress(m.payload, r)) records.push_back(r);
            }, error),
            NetlinkWalk::Done);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].index, 7);
  EXPECT_EQ(records[0].prefixLength, 24);
  EXPECT_EQ(records[0].flags, 0u);
  EXPECT_EQ(records[0].address[3], 1);
  EXPECT_TRUE(records[0].hasCacheInfo);
  EXPECT_EQ(records[0].validLifetime, 600u);
  EXPECT_EQ(records[0].created, 1234u);
}

TEST(NetlinkWalk, BrokenLengthsEndTheWalk) {
  // An attribute that declares a length below its own header (0 would loop for ever) or past
  // the message ends the attribute walk; what came before it stays.
  for (uint16_t broken : {uint16_t{0}, uint16_t{3}, uint16_t{200}}) {
    // The broken attribute comes after the cache info, so the decode still succeeds with the
    // lifetime read, and protocol keeps its default 0.
    AddressRecord r;
    ASSERT_TRUE(DecodeAddress(AddressPayload(600, broken), r)) << broken;
    EXPECT_EQ(r.protocol, 0) << broken;
    EXPECT_EQ(r.validLifetime, 600u) << broken;
  }
  // A message longer than the buffer, or shorter than its header, is malformed.
  std::vector<uint8_t> message = Message(RTM_NEWADDR, AddressPayload(600));
  int error = 0;
  auto ignore = [](const NetlinkMessage&) {};
  // Cutting 8 bytes leaves the header declaring a length past the buffer's end.
  std::vector<uint8_t> cut(message.begin(), message.end() - 8);
  EXPECT_EQ(WalkNetlinkMessages(cut, ignore, error), NetlinkWalk::Malformed);
  std::vector<uint8_t> tiny = message;
  // A declared length of 8 is shorter than the 16-byte nlmsghdr itself.
  uint32_t length = 8;
  std::memcpy(tiny.data(), &length, 4);
  EXPECT_EQ(WalkNetlinkMessages(tiny, ignore, error), NetlinkWalk::Malformed);
  // A kernel error reply carries its errno.
  int32_t code = -13;
  // nlmsgerr starts with the int error field, so the first 4 bytes carry the code the walk reports
  // through error.
  std::vector<uint8_t> payload(sizeof(nlmsgerr), 0);
  std::memcpy(payload.data(), &code, 4);
  EXPECT_EQ(WalkNetlinkMessages(Message(NLMSG_ERROR, payload), ignore, error), NetlinkWalk::Error);
  EXPECT_EQ(error, -13);
}

TEST(ProcNet, MulticastAndAnycastTables) {
  // IGMP groups are 8 hex digits in little-endian order, so 030201EF becomes 239.1.2.3. The line
  // "ZZ" is skipped and the group after it still counts, making three, each under the index and
  // device of the line above it.
  std::vector<ProcNetAddress> igmp = ParseIgmp(
      "Idx\tDevice    : Count Querier\tGroup    Users Timer\tReporter\n"
      "1\tlo        :     1      V3\n"
      "\t\t\t\t010000E0     1 0:00000000\t\t0\n"
      "3\tcwc1      :     2      V3\n"
      "\t\t\t\t030201EF     1 0:00000000\t\t0\n"
      "\t\t\t\tZZ\n"
      "\t\t\t\t010000E0     1 0:00000000\t\t0\n");
  ASSERT_EQ(igmp.size(), 3u);
  EXPECT_EQ(igmp[1].index, 3);
  EXPECT_EQ(igmp[1].device, "cwc1");
  EXPECT_EQ(igmp[1].address[0], 239);
  EXPECT_EQ(igmp[1].address[3], 3);

  // Only lines with a numeric index and a full 32-digit address count, so the "x" line and the
  // eth0 line with too few digits are dropped. The IPv6 address is read in written order, ff02
  // first.
  std::vector<ProcNetAddress> v6 = ParseIpv6Table(
      "3    cwc1            ff0200000000000000000001ff000001     1 00000004 0\n"
      "x    bad             ff02\n"
      "4    eth0            fe80000000000000000000000000000\n");
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(v6[0].address[0], 0xff);
  EXPECT_EQ(v6[0].address[15], 1);
}

TEST(HostConfig, ResolverAndLeaseFiles) {
  // Only nameserver lines count, with blanks or tabs after the keyword and trailing blanks
  // trimmed; comments and search lines are skipped. The resolved form splits the SERVERS= value on
  // spaces.
  EXPECT_EQ(ParseResolvConf("# c\nsearch x\nnameserver 10.99.0.2\nnameserver\tfd99::2  \n"),
            (std::vector<std::string>{"10.99.0.2", "fd99::2"}));
  EXPECT_EQ(ParseResolvedLinkServers("# x\nSERVERS=1.1.1.1 2.2.2.2\n"),
            (std::vector<std::string>{"1.1.1.1", "2.2.2.2"}));

  // A dated expire is read as UTC, so 2026/12/16 07:25:00 is 1797405900. "epoch" takes the seconds
  // as they are and drops the comment after the semicolon. "never" sets infinite with -1, and the
  // later month-13 line leaves that as it is. The unterminated block is dropped.
  std::vector<DhcpLease> leases = ParseDhclientLeases(
      "lease {\n"
      "  interface \"cwc1\";\n"
      "  fixed-address 10.99.0.50;\n"
      "  option dhcp-lease-time 600;\n"
      "  option dhcp-server-identifier 10.99.0.2;\n"
      "  expire 3 2026/12/16 07:25:00;\n"
      "}\n"
      "lease {\n"
      "  fixed-address 10.99.0.51;\n"
      "  expire 0 2107/01/01 00:00:00;\n"
      "}\n"
      "lease {\n  expire epoch 1700000000; # Tue Nov 14 22:13:20 2023\n}\n"
      "lease {\n  expire never;\n  expire 1 2026/13/01 00:00:00;\n}\n"
      "lease {\n  fixed-address 10.0.0.1;\n");  // unterminated: left out
  ASSERT_EQ(leases.size(), 4u);
  EXPECT_EQ(leases[0].interface, "cwc1");
  EXPECT_EQ(leases[0].server, "10.99.0.2");
  EXPECT_EQ(leases[0].leaseSeconds, 600);
  EXPECT_EQ(leases[0].expires, 1797405900);
  EXPECT_EQ(leases[1].expires, 4323283200);  // past 2106: no 32-bit wrap
  EXPECT_EQ(leases[2].expires, 1700000000);
  EXPECT_TRUE(leases[3].infinite);
  EXPECT_EQ(leases[3].expires, -1);
}

TEST(HostConfig, Dhcpv6AddressLeaseMakesStatefulConfig) {
  const char* lease =
      "default-duid \"\\000\\001\";\n"
      "lease6 {\n"
      "  interface \"cwc1\";\n"
      "  ia-na 1a:2b:3c:4d {\n"
      "    starts 1700000000;\n"
      "    iaaddr fd99::50 {\n      max-life 900;\n    }\n"
      "  }\n"
      "}\n";
  // True only for a lease6 block of the named interface that holds an ia-na with an iaaddr.
  EXPECT_TRUE(HasDhcpv6AddressLease(lease, "cwc1"));
  EXPECT_FALSE(HasDhcpv6AddressLease(lease, "cwc2"));
  // Prefix delegation or information only: no address of the interface's own.
  EXPECT_FALSE(HasDhcpv6AddressLease("lease6 {\n  interface \"cwc1\";\n  ia-pd 1 {\n  }\n}\n", "cwc1"));
  EXPECT_FALSE(HasDhcpv6AddressLease("lease6 {\n  interface \"cwc1\";\n", "cwc1"));
}

// Each test gets a fresh temporary directory and an environment variable pointing the registry
// store at registry.reg inside it. TearDown clears the variable before deleting the directory.
class ClassKeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cwclass-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("CHRONWELL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CHRONWELL_REGISTRY");
    fs::remove_all(dir_);
  }
  // Overwrites the whole store in binary mode so the CRLF line ends reach the parser as written.
  void Store(const std::string& text) { std::ofstream(dir_ / "registry.reg", std::ios::binary) << text; }
  fs::path dir_;
};

// In the .reg text, subkeys 0007 and 0009 carry NetCfgInstanceId and enter the map under it, each
// with the path of its subkey below HKEY_LOCAL_MACHINE, starting with a backslash. Subkey 0008 has
// no id and is left out.
TEST_F(ClassKeyStore, MapAndSettingsFromTheStore) {
  const std::string cls = "HKEY_LOCAL_MACHINE\\" + std::string(cw::kNetworkClassKey);
  Store("Windows Registry Editor Version 5.00\r\n\r\n"
        "[" + cls + "\\0007]\r\n\"NetCfgInstanceId\"=\"{AAAA}\"\r\n\"SoftwareTimestampSettings\"=dword:00000005\r\n\r\n"
        "[" + cls + "\\0008]\r\n\"DriverDesc\"=\"no instance id\"\r\n\r\n"
        "[" + cls + "\\0009]\r\n\"NetCfgInstanceId\"=\"{BBBB}\"\r\n\r\n");
  cw::AdapterClassKeyMap map = cw::BuildAdapterClassKeyMap();
  ASSERT_EQ(map.count("{AAAA}"), 1u);
  EXPECT_EQ(map["{AAAA}"], "\\" + std::string(cw::kNetworkClassKey) + "\\0007");
  EXPECT_EQ(map.count("{BBBB}"), 1u);
  for (const auto& [guid, path] : map) EXPECT_EQ(path.find("0008"), std::string::npos) << guid;

  // A subkey without the value and a subkey absent from the store, eth9, both read as Disabled.
  EXPECT_EQ(cw::TimestampSettingText(cw::ReadTimestampSetting(map["{AAAA}"])), "Enabled {5}");
  EXPECT_EQ(cw::TimestampSettingText(cw::ReadTimestampSetting(map["{BBBB}"])), "Disabled");
  EXPECT_EQ(cw::TimestampSettingText(cw::ReadTimestampSetting("\\" + std::string(cw::kNetworkClassKey) + "\\eth9")),
            "Disabled");

  // A section header without its closing bracket makes the store unreadable. The read then fails
  // with kBadDb, shown as Error 1009, even for a key that read fine before.
  Store("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\broken\r\n");
  EXPECT_EQ(cw::TimestampSettingText(cw::ReadTimestampSetting(map["{AAAA}"])), "Error 1009");
}

}  // namespace
#endif
