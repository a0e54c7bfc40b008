/*
 * Builds the adapter report text from two lists: the older per-adapter records
 * (LegacyAdaptersText) and the newer address records (InterfacesText). Each adapter's GUID is
 * looked up in the class-key map to show its time-stamping setting, read through a callback in
 * AdapterReportSources. The same sources also format lease times, give the NIC clock frequency and
 * say whether the newer flags are shown. Local helpers handle table lookups, dotted IPv4 parsing
 * and printing, and word wrapping; the functions only read their inputs and return strings.
 */
#include "sysinfo/adapter_report.h"

#include <array>
#include <charconv>

#include "common/print.h"

namespace cw {

namespace {

constexpr size_t kWrapColumn = 78;
constexpr uint32_t kMtuUnknown = 0xFFFFFFFFu;
// Entries shorter than this come from systems older than the fields read here.
constexpr uint32_t kMinimumEntryLength = 184;
// Only entries at least this long carry the LUID read below; shorter ones skip the LUID,
// time-stamping and frequency lines.
constexpr uint32_t kLuidEntryLength = 440;

struct TypeName {
  uint32_t type;
  const char* name;
};
// The legacy list names only these six types; any other reads "Unknown".
constexpr std::array<TypeName, 6> kLegacyTypes = {{
    {6, "Ethernet"}, {9, "Token ring"}, {15, "FDDI"}, {23, "PPP"}, {24, "Loopback"}, {28, "Slip"},
}};
constexpr std::array<TypeName, 10> kInterfaceTypes = {{
    {6, "Ethernet"}, {9, "Token ring"}, {15, "FDDI"}, {23, "PPP"}, {24, "Loopback"}, {28, "Slip"},
    {37, "ATM"}, {71, "Wi-Fi"}, {131, "Tunnel"}, {144, "Firewire"},
}};
// Indexed directly by prefix origin 0 to 4; any higher value reads "unknown".
constexpr std::array<const char*, 5> kOrigins = {"other", "manual", "well-known", "DHCP", "router-advert"};
// Indexed from 1: status 1 is "Up" and status 7 is "Lower layer down".
constexpr std::array<const char*, 7> kOperStatus = {"Up", "Down", "Test", "Unknown", "Dormant", "Not present",
                                                    "Lower layer down"};

template <size_t N>
const char* FindType(const std::array<TypeName, N>& table, uint32_t type) {
  for (const TypeName& t : table) {
    if (t.type == type) return t.name;
  }
  return "Unknown";
}

bool ParseDotted(const std::string& text, uint32_t& out) {
  out = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int part = 0; part < 4; ++part) {
    unsigned value = 0;
    auto [next, ec] = std::from_chars(at, end, value);
    if (ec != std::errc{} || value > 255 || next == at) return false;
    out = out << 8 | value;
    at = next;
    if (part < 3) {
      if (at == end || *at != '.') return false;
      ++at;
    }
  }
  return at == end;
}

std::string Dotted(uint32_t value) {
  return Format("%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

std::string HardwareAddress(const char* label, const std::vector<uint8_t>& bytes) {
  // bytes[0] is read without a check, so callers pass only non-empty lists. Bytes print as
  // lower-case hex joined by dots, with no newline.
  std::string out = Format("%s%02x", label, bytes[0]);
  for (size_t i = 1; i < bytes.size(); ++i) out += Format(".%02x", bytes[i]);
  return out;
}

// The first entry under its label, the rest indented to the same column.
void AppendList(std::string& out, const char* label, const std::vector<std::string>& items) {
  // The continuation indent is 20 spaces, the length of labels such as "Anycast address:    ". An
  // empty list adds nothing.
  for (size_t i = 0; i < items.size(); ++i) {
    out += Format("    %s%s\n", i == 0 ? label : "                    ", items[i].c_str());
  }
}

std::string TimestampLine(const AdapterClassKeyMap& classKeys, const std::string& adapter,
                          const AdapterReportSources& sources) {
  // Adapters with no class subkey show "N/A". The others show the setting read through the sources
  // callback, including "Error n" when that read fails.
  auto it = classKeys.find(adapter);
  return it == classKeys.end() ? "N/A" : TimestampSettingText(sources.timestampSetting(it->second));
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

// A line breaks before any word that would pass column 78, except a line's first word, so an
// overlong word stands alone. For example, a line at 75 followed by a 4-letter word moves the word
// to a new line. Runs of spaces and tabs collapse, and every word, the last included, is followed
// by a space.
std::string WrapDescription(std::string_view description) {
  std::string out;
  size_t lineLength = 0;
  size_t at = 0;
  while (at < description.size()) {
    while (at < description.size() && (description[at] == ' ' || description[at] == '\t')) ++at;
    size_t start = at;
    while (at < description.size() && description[at] != ' ' && description[at] != '\t') ++at;
    // Reached only when trailing blanks run to the end of the text.
    if (at == start) break;
    std::string_view word = description.substr(start, at - start);
    if (lineLength > 0 && lineLength + word.size() > kWrapColumn) {
      out += '\n';
      lineLength = 0;
    }
    out.append(word);
    out += ' ';
    lineLength += word.size() + 1;
  }
  return out;
}

const char* LegacyAdapterTypeName(uint32_t type) { return FindType(kLegacyTypes, type); }
const char* InterfaceTypeName(uint32_t type) { return FindType(kInterfaceTypes, type); }
const char* PrefixOriginName(uint32_t origin) { return origin < kOrigins.size() ? kOrigins[origin] : "unknown"; }

std::string OperStatusText(uint32_t status) {
  // Values outside 1..7, 0 included, print the raw number instead of a name.
  if (status >= 1 && status <= kOperStatus.size()) return kOperStatus[status - 1];
  return Format("Unknown value %u", status);
}

std::string SubnetText(const std::string& address, const std::string& mask) {
  uint32_t a = 0, m = 0;
  if (!ParseDotted(address, a) || !ParseDotted(mask, m)) return address + "/?";
  unsigned ones = 0;
  while (ones < 32 && (m & (0x80000000u >> ones)) != 0) ++ones;
  // ones == 32 is tested first because shifting a 32-bit value by 32 is undefined.
  bool contiguous = ones == 32 || (m << ones) == 0;
  return Format("%s/%u%s", Dotted(a & m).c_str(), ones, contiguous ? "" : " non-contiguous");
}

std::string LegacyAdaptersText(const std::vector<os::LegacyAdapter>& adapters, const AdapterClassKeyMap& classKeys,
                               const AdapterReportSources& sources) {
  std::string out;
  for (const os::LegacyAdapter& a : adapters) {
    out += "\n" + WrapDescription(a.description);
    out += Format("\n\n    GUID string:   %s\n", a.name.c_str());
    out += Format("    Timestamping:  %s\n", TimestampLine(classKeys, a.name, sources).c_str());
    // The MAC line has no newline of its own; the next line's text starts with one, so the line
    // ends whether or not a MAC was printed.
    if (!a.hardwareAddress.empty()) out += HardwareAddress("    MAC address:   ", a.hardwareAddress);
    out += Format("\n    Current index: %u\n    Adapter type:  %s\n", a.index, LegacyAdapterTypeName(a.type));
    if (a.dhcpEnabled) {
      out += Format("    DHCP enabled:  Yes\n    DHCP server:   %s\n    LeaseObtained: %s\n    Lease expires: %s\n",
                    a.dhcpServer.c_str(), sources.formatLeaseTime(a.leaseObtained).c_str(),
                    sources.formatLeaseTime(a.leaseExpires).c_str());
    } else {
      out += "    DHCP enabled:  No\n";
    }
    if (a.haveWins) {
      out += Format("    WINS enabled:  Yes\n    WINS servers:  %s\n", a.primaryWins.c_str());
      if (!a.secondaryWins.empty() && a.secondaryWins.front() != "0.0.0.0") {
        for (const std::string& server : a.secondaryWins) out += Format("                   %s\n", server.c_str());
      }
    } else {
      out += "    WINS enabled:  No\n";
    }
    for (size_t i = 0; i < a.addresses.size(); ++i) {
      const os::LegacyAdapter::Ipv4Entry& e = a.addresses[i];
      out += Format("    %s%s, %s (%s)\n", i == 0 ? "IP address:    " : "               ", e.address.c_str(),
                    e.mask.c_str(), SubnetText(e.address, e.mask).c_str());
    }
    for (size_t i = 0; i < a.gateways.size(); ++i) {
      const std::string& g = a.gateways[i];
      out += Format("    %s%s\n", i == 0 ? "Gateway:       " : "               ",
                    g.empty() || g == "0.0.0.0" ? "None" : g.c_str());
    }
  }
  return out;
}

std::string InterfacesText(const std::vector<os::AdapterAddresses>& interfaces, const AdapterClassKeyMap& classKeys,
                           const AdapterReportSources& sources) {
  std::string out;
  for (const os::AdapterAddresses& a : interfaces) {
    // This is break, not continue: the first short entry ends the report, and no later entry is
    // shown.
    if (a.length < kMinimumEntryLength) break;
    out += Format("\n%s\n\n", a.description.empty() ? "Unnamed Interface" : a.description.c_str());
    out += Format("    Friendly name:      %s\n", a.friendlyName.empty() ? "None" : a.friendlyName.c_str());
    out += Format("    GUID string:        %s\n", a.adapterName.empty() ? "Missing" : a.adapterName.c_str());
    // The LUID lines need both an entry long enough to hold the LUID and a non-zero LUID. Bits
    // 24-47 print as the index and bits 48-63 as the type.
    if (a.length >= kLuidEntryLength && a.luid != 0) {
      out += Format("    Adapter LUID:       0x%llx, type %llu\n",
                    static_cast<unsigned long long>((a.luid >> 24) & 0xFFFFFF),
                    static_cast<unsigned long long>((a.luid >> 48) & 0xFFFF));
      auto it = classKeys.find(a.adapterName);
      out += Format("    Timestamp Support:  %s\n", TimestampLine(classKeys, a.adapterName, sources).c_str());
      // The frequency is requested only when the adapter has a class subkey and the callback is
      // set; a result of 0 prints nothing.
      if (it != classKeys.end() && sources.nicClockFrequency) {
        if (uint64_t hertz = sources.nicClockFrequency(a.luid)) {
          out += Format("    NIC Base Frequency: %llu Hz\n", static_cast<unsigned long long>(hertz));
        }
      }
    }
    // As in the legacy list, the MAC line is ended by the newline that starts the index line.
    out += a.physicalAddress.empty() ? std::string("    MAC address:        None")
                                     : HardwareAddress("    MAC address:        ", a.physicalAddress);
    out += Format("\n    Current index:      IPv4: %u, IPv6: %u\n    Adapter type:       %s\n", a.ipv4Index,
                  a.ipv6Index, InterfaceTypeName(a.type));
    for (size_t i = 0; i < a.unicast.size(); ++i) {
      out += Format("    %s%s (%s)\n", i == 0 ? "Unicast address:    " : "                    ",
                    a.unicast[i].text.c_str(), PrefixOriginName(a.unicast[i].prefixOrigin));
    }
    AppendList(out, "Anycast address:    ", a.anycast);
    AppendList(out, "Multicast address:  ", a.multicast);
    AppendList(out, "DNS address:        ", a.dnsServers);
    out += Format("    DDNS enabled:       %s\n", YesNo(a.flags & os::kAdapterDdnsEnabled));
    out += Format("    Register suffix:    %s\n", YesNo(a.flags & os::kAdapterRegisterSuffix));
    out += Format("    DHCP enabled:       %s\n", YesNo(a.flags & os::kAdapterDhcpEnabled));
    out += Format("    Receive only:       %s\n", YesNo(a.flags & os::kAdapterReceiveOnly));
    // This flag is inverted: the line says Yes when the no-multicast bit is clear.
    out += Format("    Multicast enabled:  %s\n", YesNo(!(a.flags & os::kAdapterNoMulticast)));
    out += Format("    Stateful config:    %s\n", YesNo(a.flags & os::kAdapterStatefulConfig));
    // The three extra flag lines appear only when sources.vistaFlags is set.
    if (sources.vistaFlags) {
      out += Format("    NBT enabled:        %s\n", YesNo(a.flags & os::kAdapterNetbiosOverTcpip));
      out += Format("    IPv4 enabled:       %s\n", YesNo(a.flags & os::kAdapterIpv4Enabled));
      out += Format("    IPv6 enabled:       %s\n", YesNo(a.flags & os::kAdapterIpv6Enabled));
    }
    // An MTU of 0xFFFFFFFF reads N/A.
    out += a.mtu == kMtuUnknown ? std::string("    Interface MTU:      N/A\n")
                                : Format("    Interface MTU:      %u\n", a.mtu);
    out += Format("    Interface status:   %s\n", OperStatusText(a.operStatus).c_str());
  }
  return out;
}

}  // namespace cw
