/*
 * Builds Windows-shaped adapter records on Linux. Each query takes a fresh rtnetlink snapshot of
 * links, addresses and IPv4 routes, then completes each record from sysfs, procfs, ethtool ioctls,
 * and the host's resolver and dhclient files. QueryAdapterAddresses gives one entry per link, with
 * unicast, anycast and multicast addresses, DNS servers, flags and operational status.
 * QueryLegacyAdapters gives IPv4-only entries for non-loopback links, with masks, default gateways
 * and DHCP lease facts.
 */
#include "os/adapters.h"

// glibc's net/if.h before the kernel headers, which then leave its definitions alone.
#include <net/if.h>
#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "os/posix/host_config.h"
#include "os/posix/host_files.h"
#include "os/posix/netlink_walk.h"
#include "os/posix/proc_net.h"
#include "os/posix/unique_fd.h"
#include "os/status.h"

namespace os {

namespace {

using posix::AddressRecord;
using posix::LinkRecord;
using posix::RouteRecord;
using posix::UniqueFd;

// A valid lifetime of this value means the address never expires; IsIpv4Dhcp treats it as not
// leased.
constexpr uint32_t kForever = 0xFFFFFFFFu;
// Upper bound, 1 MiB, on what is read from each /proc/net table.
constexpr size_t kProcCap = 1 << 20;

// One rtnetlink dump (RTM_GETLINK / RTM_GETADDR / RTM_GETROUTE), every reply message visited.
uint32_t Dump(uint16_t type, uint8_t family, const std::function<void(const posix::NetlinkMessage&)>& visit) {
  // A fresh socket for each dump; UniqueFd closes it on every return path.
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) return StatusFromErrno(errno);
  // With a 5-second receive timeout, a dump that stalls ends with recvfrom's error status instead
  // of blocking forever.
  timeval timeout{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  struct {
    nlmsghdr header;
    ifinfomsg body;  // the largest of the three request bodies' first bytes: family leads each
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifi_family = family;
  // A zeroed sockaddr_nl with nl_pid 0 addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return StatusFromErrno(errno);
  }
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    ssize_t got = ::recvfrom(fd.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                             &senderLength);
    if (got < 0) {
      // A signal interrupting the wait is retried, not reported as a failure.
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    // Only the kernel (port 0) answers a dump; another process may send to this socket too.
    if (senderLength != sizeof sender || sender.nl_pid != 0) continue;
    int error = 0;
    // More keeps receiving, Done ends at the dump's end, and Error carries the kernel's negative
    // errno; an error of 0 is an acknowledgement and counts as success.
    switch (posix::WalkNetlinkMessages(std::span(buffer.data(), static_cast<size_t>(got)), visit, error)) {
      case posix::NetlinkWalk::Done: return 0;
      case posix::NetlinkWalk::Error: return error == 0 ? 0 : StatusFromErrno(-error);
      case posix::NetlinkWalk::Malformed: return 13;  // ERROR_INVALID_DATA
      case posix::NetlinkWalk::More: break;
    }
  }
}

struct Snapshot {
  std::vector<LinkRecord> links;
  std::vector<AddressRecord> addresses;
  std::vector<RouteRecord> routes;
};

// Keeps only RTM_NEWLINK messages that decode; any others are skipped silently.
uint32_t DumpLinks(std::vector<LinkRecord>& links) {
  return Dump(RTM_GETLINK, AF_UNSPEC, [&](const posix::NetlinkMessage& m) {
    LinkRecord link;
    if (m.type == RTM_NEWLINK && posix::DecodeLink(m.payload, link)) links.push_back(std::move(link));
  });
}

// Dumps links, then addresses, then IPv4 routes only (the legacy gateways are IPv4). The first
// failure returns at once and leaves `s` partly filled.
uint32_t TakeSnapshot(Snapshot& s) {
  uint32_t status = DumpLinks(s.links);
  if (status != 0) return status;
  status = Dump(RTM_GETADDR, AF_UNSPEC, [&](const posix::NetlinkMessage& m) {
    AddressRecord address;
    if (m.type == RTM_NEWADDR && posix::DecodeAddress(m.payload, address)) s.addresses.push_back(address);
  });
  if (status != 0) return status;
  return Dump(RTM_GETROUTE, AF_INET, [&](const posix::NetlinkMessage& m) {
    RouteRecord route;
    if (m.type == RTM_NEWROUTE && posix::DecodeRoute(m.payload, route)) s.routes.push_back(route);
  });
}

// For example, ("eth0", "wireless") gives "/sys/class/net/eth0/wireless".
std::string SysNet(const std::string& name, const char* file) { return "/sys/class/net/" + name + "/" + file; }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// ARPHRD_ETHER covers wireless devices too. A wireless or phy80211 entry under sysfs, or a
// DEVTYPE=wlan line in uevent, marks the link as 802.11.
bool IsWireless(const LinkRecord& link) {
  if (Exists(SysNet(link.name, "wireless")) || Exists(SysNet(link.name, "phy80211"))) return true;
  std::string uevent;
  posix::ReadCapped(SysNet(link.name, "uevent"), 4096, uevent);
  for (std::string_view line : posix::SplitLines(uevent, 256)) {
    if (line == "DEVTYPE=wlan") return true;
  }
  return false;
}

// Hardware types not listed here become kIfTypeOther; ARPHRD_NONE and ARPHRD_IPDDP count as
// tunnels.
uint32_t InterfaceType(const LinkRecord& link) {
  switch (link.hardwareType) {
    case ARPHRD_ETHER: return IsWireless(link) ? kIfTypeWifi : kIfTypeEthernet;
    case ARPHRD_LOOPBACK: return kIfTypeLoopback;
    case ARPHRD_PPP: return kIfTypePpp;
    case ARPHRD_IEEE1394: return kIfTypeFirewire;
    case ARPHRD_TUNNEL: case ARPHRD_TUNNEL6: case ARPHRD_SIT: case ARPHRD_IPGRE: case ARPHRD_IP6GRE:
    case ARPHRD_NONE: case ARPHRD_IPDDP: return kIfTypeTunnel;
    default: return kIfTypeOther;
  }
}

// Returns the Windows operational status numbers: 1 up, 2 down, 3 testing, 4 unknown, 5 dormant, 6
// not present, 7 lower layer down. Any state not handled here is 4.
uint32_t OperStatus(const LinkRecord& link) {
  switch (link.operState) {
    case IF_OPER_UP: return 1;
    case IF_OPER_DOWN: return 2;
    case IF_OPER_TESTING: return 3;
    case IF_OPER_UNKNOWN:
      // Loopback and many virtual devices never report a state; up and running counts as up.
      return (link.flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING) ? 1 : 4;
    case IF_OPER_DORMANT: return 5;
    case IF_OPER_NOTPRESENT: return 6;
    case IF_OPER_LOWERLAYERDOWN: return 7;
    default: return 4;
  }
}

bool Ethtool(const std::string& name, void* command) {
  // The name must leave room for a terminator in ifr_name; `request` is zeroed, so the copy stays
  // NUL-terminated.
  if (name.size() >= IFNAMSIZ) return false;
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), name.size());
  request.ifr_data = static_cast<char*>(command);
  // `command` starts with an ethtool cmd field that selects the operation; the kernel fills in the
  // rest of the structure.
  return ::ioctl(fd.get(), SIOCETHTOOL, &request) == 0;
}

std::string Driver(const std::string& name) {
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  if (!Ethtool(name, &info)) return {};
  // The driver array need not be NUL-terminated, so strnlen bounds the copy.
  return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
}

// Returns the value of the first "KEY=value" line whose key matches exactly: line[key.size()] must
// be '=', so PCI_ID does not match a longer key that only starts with it. Returns empty when
// nothing matches.
std::string UeventValue(const std::string& path, std::string_view key) {
  std::string text;
  posix::ReadCapped(path, 4096, text);
  for (std::string_view line : posix::SplitLines(text, 256)) {
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
  }
  return {};
}

// A link alias wins. Otherwise the driver name and device id are joined by a blank, for example
// "drv" and "AAAA:BBBB" give "drv AAAA:BBBB"; with neither, the link name is used.
std::string Description(const LinkRecord& link) {
  if (!link.alias.empty()) return link.alias;
  std::string text = Driver(link.name);
  // The device's vendor and product: PCI ids, else USB product.
  std::string device = UeventValue(SysNet(link.name, "device/uevent"), "PCI_ID");
  if (device.empty()) device = UeventValue(SysNet(link.name, "device/uevent"), "PRODUCT");
  if (!device.empty()) text += (text.empty() ? "" : " ") + device;
  return text.empty() ? link.name : text;
}

std::string AddressText(uint8_t length, const uint8_t* bytes, int32_t scopeIndex) {
  char text[INET6_ADDRSTRLEN] = {};
  // An address inet_ntop cannot format gives an empty string.
  if (!inet_ntop(length == 4 ? AF_INET : AF_INET6, bytes, text, sizeof text)) return {};
  std::string out = text;
  // Link-local IPv6 addresses carry the interface, as WSAAddressToString shows them.
  bool linkLocal = length == 16 && ((bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) ||
                                    (bytes[0] == 0xff && (bytes[1] & 0x0f) == 0x02));
  if (linkLocal && scopeIndex > 0) out += "%" + std::to_string(scopeIndex);
  return out;
}

// An address put on an interface only to join its group ("ip addr add 239.1.2.3/32 autojoin") is
// no unicast address: it shows among the interface's multicast groups.
bool IsMulticast(const AddressRecord& a) {
  return a.length == 4 ? (a.address[0] & 0xF0) == 0xE0 : a.address[0] == 0xFF;
}

// A non-permanent IPv4 address with cache info and a finite valid lifetime is taken to be
// DHCP-leased.
bool IsIpv4Dhcp(const AddressRecord& a) {
  return a.family == AF_INET && (a.flags & IFA_F_PERMANENT) == 0 && a.hasCacheInfo &&
         a.validLifetime != kForever;
}

// Checks run in priority order: loopback (127/8 or ::1) and link-local are well-known first, then
// kernel router advertisements, then permanent addresses as manual. What remains is DHCP for IPv4
// and router advertisement for IPv6.
uint32_t Origin(const AddressRecord& a) {
  bool loopback = a.length == 4 ? a.address[0] == 127
                                : (std::all_of(a.address.begin(), a.address.end() - 1, [](uint8_t b) { return b == 0; }) &&
                                   a.address[15] == 1);
  bool linkLocal = a.length == 4 ? (a.address[0] == 169 && a.address[1] == 254)
                                 : (a.address[0] == 0xfe && (a.address[1] & 0xc0) == 0x80);
  if (loopback || linkLocal) return kOriginWellKnown;
  if (a.protocol == 2 /* IFAPROT_KERNEL_RA */) return kOriginRouterAdvertisement;
  if ((a.flags & IFA_F_PERMANENT) != 0) return kOriginManual;
  return a.family == AF_INET ? kOriginDhcp : kOriginRouterAdvertisement;
}

std::string MaskText(uint8_t prefixLength) {
  uint32_t mask = prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - std::min<uint8_t>(prefixLength, 32));
  in_addr value{htonl(mask)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

// Whether the family has a per-interface conf directory, taken as that family being configured on
// the link.
bool ProcSysExists(const char* family, const std::string& name) {
  return Exists(std::string("/proc/sys/net/") + family + "/conf/" + name);
}

// IPv6 counts as enabled when the conf directory exists and disable_ipv6 is anything but "1".
bool Ipv6Enabled(const std::string& name) {
  return ProcSysExists("ipv6", name) &&
         posix::ReadFirstLine("/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6") != "1";
}

double SecondsSinceBoot() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // the clock of the address creation stamps
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<posix::ProcNetAddress> ReadProcNet(const char* file, bool igmp) {
  std::string text;
  posix::ReadCapped(std::string("/proc/net/") + file, kProcCap, text);
  return igmp ? posix::ParseIgmp(text) : posix::ParseIpv6Table(text);
}

// Uses the per-link server list of systemd-resolved when it yields any servers. Otherwise it uses
// the system-wide resolv.conf entries that parse as addresses, so every link then gets the same
// list.
std::vector<std::string> DnsServers(int32_t index) {
  std::string text;
  if (posix::ReadCapped(posix::HostPath("run/systemd/resolve/netif/" + std::to_string(index)), 64 * 1024, text)) {
    std::vector<std::string> servers = posix::ParseResolvedLinkServers(text);
    if (!servers.empty()) return servers;
  }
  posix::ReadCapped(posix::HostPath("etc/resolv.conf"), 64 * 1024, text);
  std::vector<std::string> servers;
  for (const std::string& server : posix::ParseResolvConf(text)) {
    // Only addresses; a server text with a scope ("fe80::1%eth0") keeps it.
    std::string bare = server.substr(0, server.find('%'));
    uint8_t probe[16];
    if (inet_pton(AF_INET, bare.c_str(), probe) == 1 || inet_pton(AF_INET6, bare.c_str(), probe) == 1) {
      servers.push_back(server);
    }
  }
  return servers;
}

// An interface with a DHCPv6 address lease is configured statefully.
bool StatefulIpv6(const std::string& name) {
  // The per-interface lease file is tried before the shared one; the first file with a matching
  // DHCPv6 address lease decides.
  for (const std::string& relative :
       {"var/lib/dhcp/dhclient6." + name + ".leases", std::string("var/lib/dhcp/dhclient6.leases")}) {
    std::string text;
    if (posix::ReadCapped(posix::HostPath(relative), 4 << 20, text) && posix::HasDhcpv6AddressLease(text, name)) {
      return true;
    }
  }
  return false;
}

// The DHCP facts of an address: the dhclient lease that names it, else its kernel lifetimes.
void FillLease(const LinkRecord& link, const AddressRecord& a, const std::string& address, LegacyAdapter& out) {
  // These are defaults used when no dhclient lease names the address: no server, obtained from the
  // address's age, expiry from its valid lifetime.
  out.dhcpServer = "0.0.0.0";
  int64_t now = static_cast<int64_t>(::time(nullptr));
  // `created` is in hundredths of a second on the monotonic clock. For example, created 12000 at
  // 500 s since boot gives an age of 380 s, so obtained = now − 380.
  double age = a.hasCacheInfo ? SecondsSinceBoot() - a.created / 100.0 : 0;
  out.leaseObtained = now - static_cast<int64_t>(age);
  out.leaseExpires = now + static_cast<int64_t>(a.validLifetime);
  const std::string& name = link.name;
  for (const std::string& relative :
       {"var/lib/dhcp/dhclient." + name + ".leases", "var/lib/dhcp/dhclient-" + name + ".leases",
        "var/lib/dhclient/dhclient." + name + ".leases", std::string("var/lib/dhcp/dhclient.leases")}) {
    std::string text;
    if (!posix::ReadCapped(posix::HostPath(relative), 4 << 20, text)) continue;
    std::vector<posix::DhcpLease> leases = posix::ParseDhclientLeases(text);
    // Walks each file from the end, so the last matching lease wins. The first file with a match
    // ends the search, and a lease that names no interface matches any link.
    for (auto it = leases.rbegin(); it != leases.rend(); ++it) {
      if (it->address != address || (!it->interface.empty() && it->interface != link.name)) continue;
      if (!it->server.empty()) out.dhcpServer = it->server;
      // A negative expiry means the lease gives none; then only the server is taken.
      if (it->expires >= 0) {
        out.leaseExpires = it->expires;
        if (it->leaseSeconds >= 0) out.leaseObtained = it->expires - it->leaseSeconds;
      }
      return;
    }
  }
}

}  // namespace

uint32_t QueryAdapterAddresses(std::vector<AdapterAddresses>& out) {
  out.clear();
  Snapshot s;
  if (uint32_t status = TakeSnapshot(s)) return status;
  const std::vector<posix::ProcNetAddress> igmp = ReadProcNet("igmp", true);
  const std::vector<posix::ProcNetAddress> igmp6 = ReadProcNet("igmp6", false);
  const std::vector<posix::ProcNetAddress> anycast6 = ReadProcNet("anycast6", false);
  for (const LinkRecord& link : s.links) {
    AdapterAddresses a;
    a.length = 448;  // a full entry, as Windows Vista and later give it
    a.adapterName = link.name;
    a.friendlyName = link.name;
    a.description = Description(link);
    a.type = InterfaceType(link);
    // Windows NET_LUID layout: type in bits 48 and up, index in bits 24–47. For example, type 6
    // and index 3 give 0x0006000003000000.
    a.luid = (static_cast<uint64_t>(a.type) << 48) | ((static_cast<uint64_t>(link.index) & 0xFFFFFF) << 24);
    // Loopback and all-zero hardware addresses leave physicalAddress empty.
    if (link.hardwareType != ARPHRD_LOOPBACK && std::any_of(link.address.begin(), link.address.end(), [](uint8_t b) { return b != 0; })) {
      a.physicalAddress = link.address;
    }
    bool ipv4 = ProcSysExists("ipv4", link.name);
    bool ipv6 = Ipv6Enabled(link.name);
    // Index 0 marks the family as not configured, and MulticastInterfaceIndexes skips it.
    a.ipv4Index = ipv4 ? static_cast<uint32_t>(link.index) : 0;
    a.ipv6Index = ipv6 ? static_cast<uint32_t>(link.index) : 0;
    bool dhcp = false;
    bool anyAddress = false;
    for (const AddressRecord& r : s.addresses) {
      // Addresses joined with autojoin are left out here; they are reported as multicast groups
      // from the igmp tables below.
      if (r.index != link.index || IsMulticast(r)) continue;
      anyAddress = true;
      a.unicast.push_back({AddressText(r.length, r.address.data(), link.index), Origin(r)});
      dhcp = dhcp || IsIpv4Dhcp(r);
    }
    // anycast6 fills the anycast list; igmp and igmp6 fill the multicast list.
    for (const auto* table : {&anycast6, &igmp, &igmp6}) {
      for (const posix::ProcNetAddress& p : *table) {
        if (p.index != link.index) continue;
        (table == &anycast6 ? a.anycast : a.multicast).push_back(AddressText(p.length, p.address.data(), link.index));
      }
    }
    // DNS servers are listed only for links that carry a unicast address.
    if (anyAddress) a.dnsServers = DnsServers(link.index);
    // No-multicast is set when IFF_MULTICAST is absent. Stateful configuration is checked only
    // when IPv6 is enabled.
    a.flags = (dhcp ? kAdapterDhcpEnabled : 0) | ((link.flags & IFF_MULTICAST) ? 0 : kAdapterNoMulticast) |
              (ipv6 && StatefulIpv6(link.name) ? kAdapterStatefulConfig : 0) |
              (ipv4 ? kAdapterIpv4Enabled : 0) | (ipv6 ? kAdapterIpv6Enabled : 0);
    a.mtu = link.mtu;
    a.operStatus = OperStatus(link);
    out.push_back(std::move(a));
  }
  return 0;
}

uint32_t QueryLegacyAdapters(std::vector<LegacyAdapter>& out) {
  out.clear();
  Snapshot s;
  if (uint32_t status = TakeSnapshot(s)) return status;
  for (const LinkRecord& link : s.links) {
    // Legacy entries skip loopback and links with no IPv4 configuration.
    if (link.hardwareType == ARPHRD_LOOPBACK || !ProcSysExists("ipv4", link.name)) continue;
    LegacyAdapter a;
    a.name = link.name;
    a.description = Description(link);
    a.index = static_cast<uint32_t>(link.index);
    a.type = InterfaceType(link);
    if (std::any_of(link.address.begin(), link.address.end(), [](uint8_t b) { return b != 0; })) {
      a.hardwareAddress = link.address;
    }
    for (const AddressRecord& r : s.addresses) {
      if (r.index != link.index || r.family != AF_INET || IsMulticast(r)) continue;
      std::string address = AddressText(4, r.address.data(), 0);
      a.addresses.push_back({address, MaskText(r.prefixLength)});
      // Only the first DHCP-looking address fills in the lease facts.
      if (!a.dhcpEnabled && IsIpv4Dhcp(r)) {
        a.dhcpEnabled = true;
        FillLease(link, r, address, a);
      }
    }
    if (a.addresses.empty()) a.addresses.push_back({"0.0.0.0", "0.0.0.0"});
    for (const RouteRecord& r : s.routes) {
      // A default route is IPv4, has prefix length 0, is in the main table, leaves through this
      // link, and has a 4-byte gateway.
      if (r.family == AF_INET && r.destinationLength == 0 && r.table == RT_TABLE_MAIN &&
          r.outputIndex == link.index && r.gatewayLength == 4) {
        a.gateways.push_back(AddressText(4, r.gateway.data(), 0));
      }
    }
    if (a.gateways.empty()) a.gateways.emplace_back();
    out.push_back(std::move(a));
  }
  return 0;
}

// Always unsupported, with `hertz` 0.
uint32_t QueryNicClockFrequency(uint64_t, uint64_t& hertz) {
  hertz = 0;
  return 50;  // ERROR_NOT_SUPPORTED: the driver's time-stamping information names no frequency
}

// Names every ARPHRD_ETHER link, including wireless ones; a failed dump gives an empty list.
std::vector<std::string> ClassKeyStandInAdapters() {
  std::vector<std::string> names;
  std::vector<LinkRecord> links;
  if (DumpLinks(links) != 0) return names;
  for (const LinkRecord& link : links) {
    if (link.hardwareType == ARPHRD_ETHER) names.push_back(link.name);
  }
  return names;
}

uint32_t QueryLinkFacts(std::vector<LinkFacts>& out) {
  out.clear();
  std::vector<LinkRecord> links;
  if (uint32_t status = DumpLinks(links)) return status;
  for (const LinkRecord& link : links) {
    LinkFacts facts;
    facts.name = link.name;
    facts.hardwareType = link.hardwareType;
    facts.deviceType = UeventValue(SysNet(link.name, "uevent"), "DEVTYPE");
    facts.kind = link.kind;
    facts.description = Description(link);
    TimestampingInfo info;
    // If the ioctl fails, timestampingKnown is false and the capabilities stay at the
    // default-constructed value.
    facts.timestampingKnown = QueryTimestampingInfo(link.name, info) == 0;
    facts.timestampingCapabilities = info.capabilities;
    out.push_back(std::move(facts));
  }
  return 0;
}

uint32_t QueryTimestampingInfo(const std::string& adapterName, TimestampingInfo& out) {
  out = TimestampingInfo{};
  ethtool_ts_info info{};
  info.cmd = ETHTOOL_GET_TS_INFO;
  // errno is cleared so that a false return that sets no errno, such as a name too long for
  // ifr_name, gives 87 instead of a stale error.
  errno = 0;
  if (!Ethtool(adapterName, &info)) return errno != 0 ? StatusFromErrno(errno) : 87;
  out.capabilities = info.so_timestamping;
  out.phcIndex = info.phc_index;
  out.txTypes = info.tx_types;
  out.rxFilters = info.rx_filters;
  return 0;
}

}  // namespace os
