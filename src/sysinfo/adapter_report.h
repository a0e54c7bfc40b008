#pragma once
// The texts of the -adapters and -interfaces reports, built from the adapter tables so recorded
// tables can stand in for the system's.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/adapters.h"
#include "sysinfo/adapter_class_keys.h"

namespace cw {

// The words of a description (split at spaces and tabs), each followed by one space, a new line
// begun before a word that would take the line past 78 characters.
std::string WrapDescription(std::string_view description);

// "Ethernet", "Wi-Fi", ... ; the legacy table knows fewer types than the adapter-address table.
const char* LegacyAdapterTypeName(uint32_t type);
const char* InterfaceTypeName(uint32_t type);
const char* PrefixOriginName(uint32_t origin);
// "Up", ..., "Unknown value 9".
std::string OperStatusText(uint32_t status);

// "192.168.1.0/24": the network address and the mask's leading one bits; a mask whose ones are
// not contiguous is marked " non-contiguous" (its length would name another network).
std::string SubnetText(const std::string& address, const std::string& mask);

// What the reports ask of the system besides the tables.
struct AdapterReportSources {
  std::function<TimestampSetting(const std::string& classKeyPath)> timestampSetting;
  std::function<std::string(int64_t unixSeconds)> formatLeaseTime;
  // 0 when there is none to show.
  std::function<uint64_t(uint64_t luid)> nicClockFrequency;
  bool vistaFlags = true;  // the system shows the NBT, IPv4 and IPv6 flags
};

// Every adapter's block of -adapters (after the title).
std::string LegacyAdaptersText(const std::vector<os::LegacyAdapter>& adapters, const AdapterClassKeyMap& classKeys,
                               const AdapterReportSources& sources);

// Every interface's block of -interfaces (after the title).
std::string InterfacesText(const std::vector<os::AdapterAddresses>& interfaces, const AdapterClassKeyMap& classKeys,
                           const AdapterReportSources& sources);

}  // namespace cw
