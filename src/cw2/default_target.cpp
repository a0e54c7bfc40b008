#include <algorithm>

#include "common/installed_settings.h"
#include "cw2/local_addresses.h"
#include "cw2/targets.h"
#include "os/registry.h"

namespace cw {

namespace {

bool ReadSwitch(const os::RegKey& key, const char* name, bool fallback) {
  uint32_t v = 0;
  if (!key.IsOpen() || key.ReadDword(name, v) != 0) return fallback;
  return v != 0;
}

}  // namespace

std::string DefaultLocalTarget() {
  // Read at the time of use: the service rewrites its active addresses while it runs.
  os::RegKey params;
  std::vector<std::string> active;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, Installed().parametersKeyPath, false, params) == 0) {
    if (params.ReadMultiString("CW2 Active IPs (ephemeral)", active) != 0) active.clear();
  }
  // An empty entry names nothing; the first real one is the target.
  active.erase(std::remove(active.begin(), active.end(), std::string()), active.end());
  return DefaultLocalTargetFrom(active, ReadSwitch(params, "IPv4 Listen Enabled", true),
                                ReadSwitch(params, "IPv6 Listen Enabled", true), LocalAddresses().netbiosName);
}

std::string DefaultLocalTargetFrom(const std::vector<std::string>& activeIps, bool ipv4ListenEnabled,
                                   bool ipv6ListenEnabled, const std::string& netbiosName) {
  if (!activeIps.empty()) return activeIps.front();
  if (ipv4ListenEnabled) return "127.0.0.1";
  if (ipv6ListenEnabled) return "::1";
  return netbiosName;
}

}  // namespace cw
