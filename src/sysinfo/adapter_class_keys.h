#pragma once
// Where each network adapter keeps its driver settings: the subkeys of the network-adapter class
// key, by the adapter's GUID text ("NetCfgInstanceId"). The Linux store has no drivers of its
// own: there each Ethernet interface stands for one subkey named after the interface.
#include <cstdint>
#include <map>
#include <string>

#include "os/registry.h"

namespace cw {

inline constexpr char kNetworkClassKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";

// Adapter GUID text -> "\System\...\{4d36e972-...}\<subkey>" (an absolute path).
using AdapterClassKeyMap = std::map<std::string, std::string>;

// Enumerates the class key of the registry `machine` (empty: this machine) and adds the
// system's stand-in adapters that have no subkey of their own.
AdapterClassKeyMap BuildAdapterClassKeyMap(const std::string& machine = "");

// The software time-stamping setting of an adapter's class subkey.
struct TimestampSetting {
  uint32_t status = 0;  // 0 read; 2 not set (counts as 0); anything else: the read failed
  uint32_t value = 0;
};
TimestampSetting ReadTimestampSetting(const std::string& classKeyPath, const std::string& machine = "");

// "Enabled {n}", "Disabled" (0 or not set), or "Error n" when the store could not be read.
std::string TimestampSettingText(const TimestampSetting& setting);

}  // namespace cw
