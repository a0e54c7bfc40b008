#pragma once
// The adapters whose driver setting "SoftwareTimestampSettings" lets the network layer time-stamp
// packets in software, read from and saved to the network-class keys of a registry. On Linux the
// setting lives in the registry store for the suite's Linux service, under a subkey named after
// each eligible interface.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/adapters.h"

namespace cw {

struct TimestampAdapter {
  std::string subkey;        // the class subkey ("0007"; on Linux the interface name)
  std::string friendlyName;  // connection name, else device friendly name, else driver description
  std::string deviceName;    // device friendly name, else driver description
  uint32_t setting = 0;      // 0 when not set
  bool changed = false;      // to be saved with a new setting; after the save: saved
  uint32_t stored = 0;       // the setting as read, kept while a change is pending
};

// Gives the adapter `setting` when it has another one; true when that is a change.
bool ChangeTimestampSetting(TimestampAdapter& adapter, uint32_t setting);

inline constexpr uint32_t kTimestampsAllRxSelectiveTx = 5;

// "Disabled", "All RX", ..., "Unknown value".
const char* TimestampSettingName(uint32_t setting);

// Descriptions of adapters that never time-stamp: kernel debuggers, WAN miniports, wireless,
// Bluetooth and VPN adapters.
bool DescriptionRulesOut(std::string_view description);

// A Linux link takes the setting when it is Ethernet (not wireless, mobile broadband or
// Bluetooth), not a tun/tap, WireGuard, xfrm or PPP link, its driver reports software receive
// time-stamps, and its description passes the filter above.
bool LinkEligible(const os::LinkFacts& link);

// The eligible adapters of `machine`'s registry ("" for this machine), in enumeration order:
// the digit-named class subkeys with interface type 6, then (locally, on Linux) the eligible
// links without a subkey of that name. 0, or the status of a registry that could not be read.
uint32_t EnumerateTimestampAdapters(const std::string& machine, std::vector<TimestampAdapter>& out);

// Stores one adapter's setting: a REG_DWORD in its class subkey, or no value for 0.
uint32_t WriteTimestampSetting(const std::string& machine, const std::string& subkey, uint32_t setting);

// Saves every changed adapter through `write` in order. The first failure stops the save and is
// returned; only the adapters saved before it stay marked changed, the others show their setting
// as read again.
using TimestampWriter = std::function<uint32_t(const std::string& subkey, uint32_t setting)>;
uint32_t SaveTimestampSettings(std::vector<TimestampAdapter>& adapters, const TimestampWriter& write);

}  // namespace cw
