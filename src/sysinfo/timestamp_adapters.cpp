#include "sysinfo/timestamp_adapters.h"

#include <algorithm>
#include <array>

#include "common/text_compare.h"
#include "common/win_status.h"
#include "os/registry.h"
#include "sysinfo/adapter_class_keys.h"

namespace cw {

namespace {

constexpr char kTimestampValue[] = "SoftwareTimestampSettings";
constexpr char kConnectionsKey[] =
    "System\\CurrentControlSet\\Control\\Network\\{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr char kDeviceEnumKey[] = "System\\CurrentControlSet\\Enum";
constexpr uint32_t kIfTypeEthernet = 6;

// Linux facts (the kernel's numbers), kept here so the rule reads the same on both builds.
constexpr uint16_t kArphrdEther = 1;
constexpr uint32_t kSofRxSoftware = 1u << 3;

bool DigitsOnly(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string SubkeyPath(const std::string& subkey) { return std::string(kNetworkClassKey) + "\\" + subkey; }

// A text value of a key, "" when the key or the value is missing.
std::string TextOf(const std::string& machine, const std::string& path, const char* name) {
  os::RegKey key;
  std::string text;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, path, false, key, machine) != 0 ||
      key.ReadString(name, text) != 0) {
    return {};
  }
  return text;
}

// The setting of an open subkey: 0 when not set; a failed read of another kind is an error.
uint32_t ReadSetting(const os::RegKey& key, uint32_t& setting) {
  setting = 0;
  uint32_t status = key.ReadDword(kTimestampValue, setting);
  if (status == status::kFileNotFound) return status::kSuccess;
  if (status != status::kSuccess) setting = 0;
  // A value of another type is no setting this program wrote; it shows as 0 and is replaced.
  return status == status::kUnsupportedType ? status::kSuccess : status;
}

// The class subkeys the system's drivers made (Windows).
uint32_t ClassSubkeyAdapters(const std::string& machine, std::vector<TimestampAdapter>& out) {
  os::RegKey classKey;
  uint32_t status = os::RegKey::Open(os::RegRoot::LocalMachine, kNetworkClassKey, false, classKey, machine);
  if (status == status::kFileNotFound && machine.empty()) return status::kSuccess;  // a store without drivers
  if (status != status::kSuccess) return status;
  std::string subkey;
  for (uint32_t i = 0; classKey.EnumSubkey(i, subkey) == 0; ++i) {
    if (!DigitsOnly(subkey)) continue;
    os::RegKey adapter;
    if (os::RegKey::Open(os::RegRoot::LocalMachine, SubkeyPath(subkey), false, adapter, machine) != 0) continue;
    uint32_t ifType = 0;
    std::string instanceId, deviceId, driverDesc;
    adapter.ReadDword("*IfType", ifType);
    adapter.ReadString("NetCfgInstanceId", instanceId);
    adapter.ReadString("DeviceInstanceID", deviceId);
    adapter.ReadString("DriverDesc", driverDesc);
    if (ifType != kIfTypeEthernet || DescriptionRulesOut(driverDesc)) continue;
    TimestampAdapter a;
    a.subkey = subkey;
    if ((status = ReadSetting(adapter, a.setting)) != status::kSuccess) return status;
    const std::string connection =
        instanceId.empty() ? "" : TextOf(machine, std::string(kConnectionsKey) + "\\" + instanceId + "\\Connection", "Name");
    const std::string device =
        deviceId.empty() ? "" : TextOf(machine, std::string(kDeviceEnumKey) + "\\" + deviceId, "FriendlyName");
    a.deviceName = device.empty() ? driverDesc : device;
    a.friendlyName = connection.empty() ? a.deviceName : connection;
    out.push_back(std::move(a));
  }
  return status::kSuccess;
}

// The eligible links of this machine (Linux), each standing in for a subkey of its own name.
uint32_t LinkAdapters(std::vector<TimestampAdapter>& out) {
  std::vector<os::LinkFacts> links;
  if (os::QueryLinkFacts(links) != status::kSuccess) return status::kSuccess;  // Windows: none
  for (const os::LinkFacts& link : links) {
    if (!LinkEligible(link)) continue;
    if (std::any_of(out.begin(), out.end(), [&](const TimestampAdapter& a) { return EqualsNoCase(a.subkey, link.name); })) {
      continue;
    }
    TimestampAdapter a;
    a.subkey = link.name;
    a.friendlyName = link.name;
    a.deviceName = link.description;
    os::RegKey key;
    uint32_t status = os::RegKey::Open(os::RegRoot::LocalMachine, SubkeyPath(link.name), false, key);
    if (status == status::kSuccess) status = ReadSetting(key, a.setting);
    if (status != status::kSuccess && status != status::kFileNotFound) return status;
    out.push_back(std::move(a));
  }
  return status::kSuccess;
}

}  // namespace

const char* TimestampSettingName(uint32_t setting) {
  static constexpr std::array<const char*, 6> kNames = {
      "Disabled", "All RX", "All TX", "All RX/All TX", "Selective TX", "All RX/Selective TX"};
  return setting < kNames.size() ? kNames[setting] : "Unknown value";
}

bool DescriptionRulesOut(std::string_view description) {
  static constexpr std::array<std::string_view, 6> kWords = {"kernel debug", "WAN Miniport", "wi-fi",
                                                            "wireless",     "bluetooth",    "VPN"};
  return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return ContainsNoCase(description, w); });
}

bool LinkEligible(const os::LinkFacts& link) {
  static constexpr std::array<std::string_view, 3> kDeviceTypes = {"wlan", "wwan", "bluetooth"};
  // A tap is Ethernet to the kernel, yet its frames come from a program, not a wire.
  static constexpr std::array<std::string_view, 4> kKinds = {"tun", "wireguard", "xfrm", "ppp"};
  auto among = [](const auto& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  // A subkey name cannot hold a backslash: it would name a key further down.
  return link.hardwareType == kArphrdEther && !link.name.empty() && link.name.find('\\') == std::string::npos &&
         !among(kDeviceTypes, link.deviceType) && !among(kKinds, link.kind) && link.timestampingKnown &&
         (link.timestampingCapabilities & kSofRxSoftware) != 0 && !DescriptionRulesOut(link.description);
}

uint32_t EnumerateTimestampAdapters(const std::string& machine, std::vector<TimestampAdapter>& out) {
  out.clear();
  uint32_t status = ClassSubkeyAdapters(machine, out);
  if (status == status::kSuccess && machine.empty()) status = LinkAdapters(out);
  return status;
}

uint32_t WriteTimestampSetting(const std::string& machine, const std::string& subkey, uint32_t setting) {
  os::RegKey key;
  if (setting == 0) {
    uint32_t status = os::RegKey::Open(os::RegRoot::LocalMachine, SubkeyPath(subkey), true, key, machine);
    if (status == status::kSuccess) status = key.DeleteValue(kTimestampValue);
    return status == status::kFileNotFound ? status::kSuccess : status;  // nothing stored is 0 already
  }
  uint32_t status = os::RegKey::Create(os::RegRoot::LocalMachine, SubkeyPath(subkey), key, machine);
  return status == status::kSuccess ? key.WriteDword(kTimestampValue, setting) : status;
}

bool ChangeTimestampSetting(TimestampAdapter& adapter, uint32_t setting) {
  if (adapter.setting == setting) return false;
  adapter.stored = adapter.setting;
  adapter.setting = setting;
  adapter.changed = true;
  return true;
}

uint32_t SaveTimestampSettings(std::vector<TimestampAdapter>& adapters, const TimestampWriter& write) {
  uint32_t failure = status::kSuccess;
  for (TimestampAdapter& a : adapters) {
    if (!a.changed) continue;
    if (failure == status::kSuccess) failure = write(a.subkey, a.setting);
    if (failure != status::kSuccess) {  // the failed one and those never tried keep what is stored
      a.changed = false;
      a.setting = a.stored;
    }
  }
  return failure;
}

}  // namespace cw
