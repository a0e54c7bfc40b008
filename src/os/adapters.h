#pragma once
// The machine's network adapters as the IP helper reports them. Windows: GetAdaptersInfo (the
// legacy IPv4 table), GetAdaptersAddresses and GetInterfaceSupportedTimestampCapabilities, each
// resolved by name from iphlpapi (a missing one fails with 127). Linux: rtnetlink (links,
// addresses, default routes), /sys/class/net, SIOCETHTOOL, /proc/net/{igmp,igmp6,anycast6},
// and under CHRONWELL_HOST_ROOT (default "/") resolv.conf, systemd-resolved's per-link state and
// the DHCP client's lease files.
//
// The Linux mapping: the adapter name ("GUID") and the friendly name are the interface name
// (it survives reboots, the index does not); the description is the interface alias, else the
// driver with the device's vendor and product; the LUID is the index and the interface type.
#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Interface types (IANA ifType numbers, as Windows uses them).
inline constexpr uint32_t kIfTypeOther = 1;
inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypePpp = 23;
inline constexpr uint32_t kIfTypeLoopback = 24;
inline constexpr uint32_t kIfTypeWifi = 71;
inline constexpr uint32_t kIfTypeTunnel = 131;
inline constexpr uint32_t kIfTypeFirewire = 144;

// Flags of the adapter-address table.
inline constexpr uint32_t kAdapterDdnsEnabled = 1u << 0;
inline constexpr uint32_t kAdapterRegisterSuffix = 1u << 1;
inline constexpr uint32_t kAdapterDhcpEnabled = 1u << 2;
inline constexpr uint32_t kAdapterReceiveOnly = 1u << 3;
inline constexpr uint32_t kAdapterNoMulticast = 1u << 4;
inline constexpr uint32_t kAdapterStatefulConfig = 1u << 5;
inline constexpr uint32_t kAdapterNetbiosOverTcpip = 1u << 6;
inline constexpr uint32_t kAdapterIpv4Enabled = 1u << 7;
inline constexpr uint32_t kAdapterIpv6Enabled = 1u << 8;

// Prefix origins of a unicast address.
enum PrefixOrigin : uint32_t {
  kOriginOther = 0,
  kOriginManual = 1,
  kOriginWellKnown = 2,
  kOriginDhcp = 3,
  kOriginRouterAdvertisement = 4,
};

// One entry of the legacy IPv4 adapter table.
struct LegacyAdapter {
  struct Ipv4Entry {
    std::string address;  // dotted text, "0.0.0.0" for none
    std::string mask;
  };
  std::string name;  // the adapter's GUID text
  std::string description;
  std::vector<uint8_t> hardwareAddress;
  uint32_t index = 0;
  uint32_t type = 0;
  bool dhcpEnabled = false;
  std::string dhcpServer;     // "0.0.0.0" when unknown
  int64_t leaseObtained = 0;  // seconds since 1970
  int64_t leaseExpires = 0;
  bool haveWins = false;
  std::string primaryWins;
  std::vector<std::string> secondaryWins;
  std::vector<Ipv4Entry> addresses;  // at least one
  std::vector<std::string> gateways;  // at least one; "" or "0.0.0.0" for none
};

// Status 0, or the Windows error (8 no memory, 127 no GetAdaptersInfo, ...).
uint32_t QueryLegacyAdapters(std::vector<LegacyAdapter>& out);

// One entry of the adapter-address table (IPv4 and IPv6).
struct AdapterAddresses {
  struct Unicast {
    std::string text;  // as WSAAddressToString gives it (IPv6 link-local with "%index")
    uint32_t prefixOrigin = kOriginOther;
  };
  uint32_t length = 0;       // the entry's structure length (older systems give shorter entries)
  std::string adapterName;   // GUID text; empty when missing
  std::string description;   // UTF-8; empty when missing
  std::string friendlyName;  // UTF-8; empty when missing
  uint64_t luid = 0;         // net LUID index in bits 24-47, interface type in bits 48-63
  std::vector<uint8_t> physicalAddress;
  uint32_t ipv4Index = 0;
  uint32_t ipv6Index = 0;
  uint32_t type = 0;
  std::vector<Unicast> unicast;
  std::vector<std::string> anycast;
  std::vector<std::string> multicast;
  std::vector<std::string> dnsServers;
  uint32_t flags = 0;
  uint32_t mtu = 0;
  uint32_t operStatus = 0;
};

uint32_t QueryAdapterAddresses(std::vector<AdapterAddresses>& out);

// The hardware clock frequency an adapter reports for time-stamping (0 for none). 127 when the
// system has no such query; Linux has none (its time-stamping information names no frequency).
uint32_t QueryNicClockFrequency(uint64_t luid, uint64_t& hertz);

// Linux: the names of the Ethernet interfaces, which stand in for the adapters of the
// network-class registry key. Windows: empty (the registry holds the real class keys).
std::vector<std::string> ClassKeyStandInAdapters();

// One network link with what decides whether it can take software time-stamping settings
// (Linux; Windows keeps these facts in the network-class keys, where they are read).
struct LinkFacts {
  std::string name;
  uint16_t hardwareType = 0;  // ARPHRD_*
  std::string deviceType;     // the device's DEVTYPE ("wlan", "wwan", "bluetooth"...); "" for none
  std::string kind;           // the link kind ("veth", "tun" for tun and tap, "wireguard"...); "" for hardware
  std::string description;    // as the adapter tables show it: the alias, else driver and device
  bool timestampingKnown = false;     // the driver answered ETHTOOL_GET_TS_INFO
  uint32_t timestampingCapabilities = 0;  // its SOF_TIMESTAMPING_* bits
};
// Linux: every link of this network namespace. Windows: 50 (the class keys are the adapters).
uint32_t QueryLinkFacts(std::vector<LinkFacts>& out);

// What an interface's driver says about packet time-stamping (Linux ETHTOOL_GET_TS_INFO).
struct TimestampingInfo {
  uint32_t capabilities = 0;  // SOF_TIMESTAMPING_* bits
  int32_t phcIndex = -1;      // the PTP hardware clock, -1 for none
  uint32_t txTypes = 0;
  uint32_t rxFilters = 0;
};
// 50 on Windows (its time-stamping state lives in the registry and the NDIS layer).
uint32_t QueryTimestampingInfo(const std::string& adapterName, TimestampingInfo& out);

}  // namespace os
