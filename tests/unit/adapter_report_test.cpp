// The -adapters and -interfaces texts over recorded tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/win_status.h"
#include "sysinfo/adapter_report.h"

namespace {

// Every timestamp lookup returns the given setting, by default a file-not-found status that reads
// as "Disabled". Lease times print as their bare seconds so the expected text can hold them
// exactly. The NIC frequency is 0, and InterfaceEdgeForms expects no NIC Base Frequency line for
// it.
cw::AdapterReportSources Sources(cw::TimestampSetting setting = {cw::status::kFileNotFound, 0}) {
  cw::AdapterReportSources s;
  s.timestampSetting = [setting](const std::string&) { return setting; };
  s.formatLeaseTime = [](int64_t seconds) { return std::to_string(seconds); };
  s.nicClockFrequency = [](uint64_t) { return uint64_t{0}; };
  return s;
}

// WrapDescription turns each run of blanks or tabs into one space and ends every word with a
// blank. It moves a word to a new line when the word would take the line past 78 characters.
TEST(AdapterReport, DescriptionWrapsBetweenWordsAt78) {
  EXPECT_EQ(cw::WrapDescription("Intel(R)  Ethernet\tConnection"), "Intel(R) Ethernet Connection ");
  std::string seventy(70, 'a');
  // 70 characters and a blank, then 7 more make 78, which fits; 8 more start a new line.
  EXPECT_EQ(cw::WrapDescription(seventy + " bcdefgh"), seventy + " bcdefgh ");
  EXPECT_EQ(cw::WrapDescription(seventy + " bcdefghi"), seventy + " \nbcdefghi ");
  // A word longer than a line stays whole on its own line.
  std::string long_word(90, 'w');
  // After the 90-character word the line is already past 78, so "y" also goes to a new line, and
  // every line still ends with its word's blank.
  EXPECT_EQ(cw::WrapDescription("x " + long_word + " y"), "x \n" + long_word + " \ny ");
}

TEST(AdapterReport, NamesOfTypesOriginsAndStates) {
  struct Case {
    uint32_t type;
    const char* legacy;
    const char* modern;
  };
  // Legacy names cover only types 6, 24 and 28. Types 37, 71, 131 and 144 have modern names alone,
  // and type 1 is unknown to both tables.
  const Case cases[] = {{6, "Ethernet", "Ethernet"}, {24, "Loopback", "Loopback"}, {28, "Slip", "Slip"},
                        {37, "Unknown", "ATM"},      {71, "Unknown", "Wi-Fi"},     {131, "Unknown", "Tunnel"},
                        {144, "Unknown", "Firewire"}, {1, "Unknown", "Unknown"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(cw::LegacyAdapterTypeName(c.type), c.legacy) << c.type;
    EXPECT_STREQ(cw::InterfaceTypeName(c.type), c.modern) << c.type;
  }
  // Origin 5 has no name and falls to "unknown". Operational statuses without a name, 0 and 9
  // here, print as "Unknown value" and the number.
  EXPECT_STREQ(cw::PrefixOriginName(4), "router-advert");
  EXPECT_STREQ(cw::PrefixOriginName(5), "unknown");
  EXPECT_EQ(cw::OperStatusText(7), "Lower layer down");
  EXPECT_EQ(cw::OperStatusText(0), "Unknown value 0");
  EXPECT_EQ(cw::OperStatusText(9), "Unknown value 9");
}

TEST(AdapterReport, SubnetTexts) {
  EXPECT_EQ(cw::SubnetText("10.1.2.3", "255.255.255.0"), "10.1.2.0/24");
  EXPECT_EQ(cw::SubnetText("192.168.7.9", "255.255.255.255"), "192.168.7.9/32");
  EXPECT_EQ(cw::SubnetText("0.0.0.0", "0.0.0.0"), "0.0.0.0/0");
  // Counting every one bit would call this /16 and name the wrong network.
  EXPECT_EQ(cw::SubnetText("10.1.2.3", "255.0.255.0"), "10.0.2.0/8 non-contiguous");
  // An address that does not parse as four parts is kept as written, with "?" for the length.
  EXPECT_EQ(cw::SubnetText("10.1.2", "255.0.0.0"), "10.1.2/?");
}

TEST(AdapterReport, TimestampSettingTexts) {
  // Success with a nonzero value gives "Enabled {n}". Success with 0 and a missing value both read
  // as "Disabled". Any other status, named or not, prints as "Error" and its number.
  EXPECT_EQ(cw::TimestampSettingText({cw::status::kSuccess, 5}), "Enabled {5}");
  EXPECT_EQ(cw::TimestampSettingText({cw::status::kSuccess, 0}), "Disabled");
  EXPECT_EQ(cw::TimestampSettingText({cw::status::kFileNotFound, 0}), "Disabled");
  EXPECT_EQ(cw::TimestampSettingText({cw::status::kBadDb, 0}), "Error 1009");
  EXPECT_EQ(cw::TimestampSettingText({5, 0}), "Error 5");
}

TEST(AdapterReport, LegacyAdapterBlock) {
  os::LegacyAdapter a;
  a.name = "{5C1C2A4E-0000-4000-8000-000000000001}";
  a.description = "Contoso Gigabit Network Connection";
  a.hardwareAddress = {0x00, 0x15, 0x5d, 0x01, 0x02, 0x0a};
  a.index = 12;
  a.type = 6;
  a.dhcpEnabled = true;
  a.dhcpServer = "10.99.0.2";
  a.leaseObtained = 4300000000;  // past 2106: the 64-bit value reaches the formatter unchanged
  a.leaseExpires = 4300000600;
  a.haveWins = true;
  a.primaryWins = "10.0.0.5";
  a.secondaryWins = {"10.0.0.6", "10.0.0.7"};
  a.addresses = {{"10.99.0.50", "255.255.255.0"}, {"10.1.2.3", "255.0.255.0"}};
  a.gateways = {"10.99.0.2", "0.0.0.0"};
  // The class-key map gives an adapter name its class subkey path; only a mapped adapter asks the
  // timestamp source, which here returns 5.
  cw::AdapterClassKeyMap keys{{a.name, "\\x\\0007"}};
  EXPECT_EQ(cw::LegacyAdaptersText({a}, keys, Sources({cw::status::kSuccess, 5})),
            "\nContoso Gigabit Network Connection \n\n"
            "    GUID string:   {5C1C2A4E-0000-4000-8000-000000000001}\n"
            "    Timestamping:  Enabled {5}\n"
            "    MAC address:   00.15.5d.01.02.0a\n"
            "    Current index: 12\n"
            "    Adapter type:  Ethernet\n"
            "    DHCP enabled:  Yes\n"
            "    DHCP server:   10.99.0.2\n"
            "    LeaseObtained: 4300000000\n"
            "    Lease expires: 4300000600\n"
            "    WINS enabled:  Yes\n"
            "    WINS servers:  10.0.0.5\n"
            "                   10.0.0.6\n"
            "                   10.0.0.7\n"
            "    IP address:    10.99.0.50, 255.255.255.0 (10.99.0.0/24)\n"
            "                   10.1.2.3, 255.0.255.0 (10.0.2.0/8 non-contiguous)\n"
            "    Gateway:       10.99.0.2\n"
            "                   None\n");

  // Not in the class-key map: "N/A"; no hardware address; no DHCP, no WINS, no gateway.
  os::LegacyAdapter bare;
  // With no description the block opens with three line ends, and with no hardware address an
  // empty line takes the MAC line's place. An empty gateway prints "None", and the unmapped name
  // gets "N/A".
  bare.name = "tun0";
  bare.type = 131;
  bare.addresses = {{"0.0.0.0", "0.0.0.0"}};
  bare.gateways = {""};
  EXPECT_EQ(cw::LegacyAdaptersText({bare}, keys, Sources()),
            "\n\n\n    GUID string:   tun0\n"
            "    Timestamping:  N/A\n"
            "\n    Current index: 0\n"
            "    Adapter type:  Unknown\n"
            "    DHCP enabled:  No\n"
            "    WINS enabled:  No\n"
            "    IP address:    0.0.0.0, 0.0.0.0 (0.0.0.0/0)\n"
            "    Gateway:       None\n");
}

// Length 448 is long enough for the LUID line. The LUID holds interface type 6 from bit 48 and
// index 4 from bit 24, which the block prints as "0x4, type 6".
os::AdapterAddresses Interface() {
  os::AdapterAddresses a;
  a.length = 448;
  a.adapterName = "eth0";
  a.friendlyName = "eth0";
  a.description = "virtio_net";
  a.luid = (uint64_t{6} << 48) | (uint64_t{4} << 24);
  a.physicalAddress = {0x02, 0xfc, 0, 0, 0, 1};
  a.ipv4Index = 4;
  a.ipv6Index = 4;
  a.type = 6;
  a.unicast = {{"10.99.0.1", os::kOriginManual}, {"fe80::1%4", os::kOriginWellKnown}};
  a.multicast = {"224.0.0.1", "239.1.2.3"};
  a.dnsServers = {"10.99.0.2"};
  a.flags = os::kAdapterDhcpEnabled | os::kAdapterIpv4Enabled | os::kAdapterIpv6Enabled;
  a.mtu = 9000;
  a.operStatus = 1;
  return a;
}

TEST(AdapterReport, InterfaceBlock) {
  cw::AdapterReportSources sources = Sources({cw::status::kBadDb, 0});
  // The frequency source answers only for this LUID, so the 125000000 Hz line shows the LUID
  // reaches it unchanged.
  sources.nicClockFrequency = [](uint64_t luid) { return luid == ((uint64_t{6} << 48) | (uint64_t{4} << 24)) ? uint64_t{125000000} : 0; };
  // A kBadDb status prints as Error 1009. With only the DHCP, IPv4 and IPv6 flags set, each other
  // flag line reads No, except Multicast enabled, which is Yes because the no-multicast flag is
  // clear.
  EXPECT_EQ(cw::InterfacesText({Interface()}, {{"eth0", "\\k\\eth0"}}, sources),
            "\nvirtio_net\n\n"
            "    Friendly name:      eth0\n"
            "    GUID string:        eth0\n"
            "    Adapter LUID:       0x4, type 6\n"
            "    Timestamp Support:  Error 1009\n"
            "    NIC Base Frequency: 125000000 Hz\n"
            "    MAC address:        02.fc.00.00.00.01\n"
            "    Current index:      IPv4: 4, IPv6: 4\n"
            "    Adapter type:       Ethernet\n"
            "    Unicast address:    10.99.0.1 (manual)\n"
            "                        fe80::1%4 (well-known)\n"
            "    Multicast address:  224.0.0.1\n"
            "                        239.1.2.3\n"
            "    DNS address:        10.99.0.2\n"
            "    DDNS enabled:       No\n"
            "    Register suffix:    No\n"
            "    DHCP enabled:       Yes\n"
            "    Receive only:       No\n"
            "    Multicast enabled:  Yes\n"
            "    Stateful config:    No\n"
            "    NBT enabled:        No\n"
            "    IPv4 enabled:       Yes\n"
            "    IPv6 enabled:       Yes\n"
            "    Interface MTU:      9000\n"
            "    Interface status:   Up\n");
}

TEST(AdapterReport, InterfaceEdgeForms) {
  os::AdapterAddresses a = Interface();
  a.description.clear();
  a.friendlyName.clear();
  a.adapterName.clear();
  a.physicalAddress.clear();
  a.mtu = 0xFFFFFFFFu;
  a.operStatus = 9;
  a.flags = os::kAdapterNoMulticast;
  cw::AdapterReportSources sources = Sources();
  // With vistaFlags off this test expects no NBT line, and the default frequency of 0 drops the
  // NIC Base Frequency line.
  sources.vistaFlags = false;
  std::string text = cw::InterfacesText({a}, {}, sources);
  // Each empty name has its own fallback: "Unnamed Interface" for the description, "None" for the
  // friendly name and the MAC, "Missing" for the adapter name, and "N/A" for a name absent from
  // the map.
  for (const char* line : {"\nUnnamed Interface\n\n", "    Friendly name:      None\n", "    GUID string:        Missing\n",
                           "    Timestamp Support:  N/A\n", "    MAC address:        None\n    Current index:",
                           "    Multicast enabled:  No\n", "    Interface MTU:      N/A\n",
                           "    Interface status:   Unknown value 9\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("NBT enabled"), std::string::npos);
  EXPECT_EQ(text.find("NIC Base Frequency"), std::string::npos);

  // A short (old) entry has no LUID line; an entry below 184 bytes ends the listing.
  os::AdapterAddresses old = Interface();
  // An entry of 376 bytes is shown without the LUID line. At 183 bytes an entry is below the
  // 184-byte minimum, so listing stops there and the third entry is never printed, leaving one
  // "virtio_net".
  old.length = 376;
  os::AdapterAddresses truncated = Interface();
  truncated.length = 183;
  text = cw::InterfacesText({old, truncated, Interface()}, {}, Sources());
  EXPECT_EQ(text.find("Adapter LUID"), std::string::npos);
  EXPECT_EQ(text.find("virtio_net"), text.rfind("virtio_net"));
}

}  // namespace
