/*
 * Maps each network adapter's GUID text to the path of its driver-settings subkey, and reads one
 * DWORD setting from such a subkey. BuildAdapterClassKeyMap supplies the paths,
 * ReadTimestampSetting reads a path, and TimestampSettingText turns the result into the shown
 * text.
 */
#include "sysinfo/adapter_class_keys.h"

#include "common/print.h"
#include "common/win_status.h"
#include "os/adapters.h"

namespace cw {

namespace {
constexpr char kTimestampValue[] = "SoftwareTimestampSettings";
}

AdapterClassKeyMap BuildAdapterClassKeyMap(const std::string& machine) {
  AdapterClassKeyMap map;
  // Stored paths start with a backslash, while the class key itself is opened below without one.
  const std::string base = std::string("\\") + kNetworkClassKey + "\\";
  os::RegKey classKey;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, kNetworkClassKey, false, classKey, machine) == 0) {
    std::string subkey;
    // Enumeration stops at the first non-zero status. Subkeys that cannot be opened or that have
    // no readable NetCfgInstanceId are skipped.
    for (uint32_t i = 0; classKey.EnumSubkey(i, subkey) == 0; ++i) {
      os::RegKey adapter;
      std::string guid;
      if (os::RegKey::Open(os::RegRoot::LocalMachine, std::string(kNetworkClassKey) + "\\" + subkey, false,
                           adapter, machine) == 0 &&
          adapter.ReadString("NetCfgInstanceId", guid) == 0) {
        // emplace keeps the first path when two subkeys give the same GUID.
        map.emplace(guid, base + subkey);
      }
    }
  }
  if (machine.empty()) {
    for (const std::string& name : os::ClassKeyStandInAdapters()) map.emplace(name, base + name);
  }
  return map;
}

TimestampSetting ReadTimestampSetting(const std::string& classKeyPath, const std::string& machine) {
  TimestampSetting setting;
  os::RegKey key;
  setting.status = os::RegKey::Open(os::RegRoot::LocalMachine, classKeyPath, false, key, machine);
  if (setting.status == 0) setting.status = key.ReadDword(kTimestampValue, setting.value);
  // A failed open or read leaves value 0, so no partial value is reported.
  if (setting.status != 0) setting.value = 0;
  return setting;
}

std::string TimestampSettingText(const TimestampSetting& setting) {
  // Only a setting that is not there counts as 0; an unreadable store must not pass for
  // "Disabled" on every adapter.
  if (setting.status != status::kSuccess && setting.status != status::kFileNotFound) {
    return Format("Error %u", setting.status);
  }
  return setting.value != 0 ? Format("Enabled {%u}", setting.value) : "Disabled";
}

}  // namespace cw
