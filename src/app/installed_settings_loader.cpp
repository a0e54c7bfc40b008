#include "app/installed_settings_loader.h"

#include <cstdint>
#include <string>

#include "common/installed_settings.h"
#include "common/version_number.h"
#include "os/registry.h"
#include "os/system_facts.h"

namespace cw {

namespace {

constexpr char kClientServiceKey[] = "System\\CurrentControlSet\\Services\\Chronwell Client";
constexpr char kServerServiceKey[] = "System\\CurrentControlSet\\Services\\Chronwell Server";
constexpr char kServerParametersKey[] = "Software\\Ashgrove\\Chronwell Server\\Parameters";
constexpr uint32_t kClientRole = 4;
constexpr size_t kMaxAddressText = 255;

bool KeyExists(const std::string& path) {
  os::RegKey key;
  return os::RegKey::Open(os::RegRoot::LocalMachine, path, false, key) == 0;
}

uint32_t ReadDwordOr(const os::RegKey& key, const char* name, uint32_t fallback) {
  uint32_t value = 0;
  return (key.IsOpen() && key.ReadDword(name, value) == 0) ? value : fallback;
}

// The suite's role numbering: 1 primary domain controller, 2 a server in slave mode inside a
// domain, 3 a server that keeps its own time, 4 a client; 0 when no service is installed.
uint32_t InstalledRoleNumber() {
  if (KeyExists(kClientServiceKey)) return kClientRole;
  if (!KeyExists(kServerServiceKey)) return 0;
  os::DomainRole domain = os::QueryDomainRole();
  if (domain == os::DomainRole::PrimaryController) return 1;
  if (domain == os::DomainRole::Standalone) return 3;
  os::RegKey parameters;
  os::RegKey::Open(os::RegRoot::LocalMachine, kServerParametersKey, false, parameters);
  bool slaveByDefault = domain == os::DomainRole::BackupController;
  bool slave = ReadDwordOr(parameters, "Slave Mode", slaveByDefault ? 1u : 0u) != 0;
  return slave ? 2 : 3;
}

struct TextSetting {
  const char* name;
  std::string InstalledSettings::*field;
};
const TextSetting kTextSettings[] = {
    {"IPv4 Broadcast Address", &InstalledSettings::ipv4BroadcastAddress},
    {"IPv4 Multicast Address CW2", &InstalledSettings::ipv4MulticastCw2},
    {"IPv4 Multicast Address NTP", &InstalledSettings::ipv4MulticastNtp},
    {"IPv6 Multicast Address CW2", &InstalledSettings::ipv6MulticastCw2},
    {"IPv6 Multicast Address NTP", &InstalledSettings::ipv6MulticastNtp},
    {"IPv4 Source Address", &InstalledSettings::ipv4SourceAddress},
    {"IPv6 Source Address", &InstalledSettings::ipv6SourceAddress},
};

struct PortSetting {
  const char* name;
  uint16_t InstalledSettings::*field;
};
const PortSetting kPortSettings[] = {
    {"Send Port CW2", &InstalledSettings::sendPortCw2},
    {"Send Port NTP", &InstalledSettings::sendPortNtp},
    {"Send Port TIME", &InstalledSettings::sendPortTime},
};

void ReadParameters(const os::RegKey& key, InstalledSettings& s) {
  for (const TextSetting& t : kTextSettings) {
    std::string value;
    if (key.ReadString(t.name, value, kMaxAddressText) == 0) s.*t.field = value;
  }
  for (const PortSetting& p : kPortSettings) {
    uint32_t port = ReadDwordOr(key, p.name, 0);
    s.*p.field = port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;  // no such port: any
  }
  uint32_t ttl = ReadDwordOr(key, "IPv4 Multicast TTL", s.ipv4MulticastTtl);
  s.ipv4MulticastTtl = ttl < 1 ? 1 : (ttl > 255 ? 255 : ttl);
  uint32_t hops = ReadDwordOr(key, "IPv6 Multicast Hops", s.ipv6MulticastHops);
  if (hops <= 255) s.ipv6MulticastHops = hops;  // a hop limit above 255 does not exist
  s.softwareTimestampsEnabled = ReadDwordOr(key, "Software Timestamps Enabled", 0) != 0;
  // A version no NTP server speaks falls back to the default.
  uint32_t ntpVersion = ReadDwordOr(key, "NTP Client Version", 3);
  s.ntpClientVersion = static_cast<uint8_t>(ntpVersion >= 1 && ntpVersion <= 7 ? ntpVersion : 3);
  // A time-out of 0 would let a silent node hold the run for ever: it keeps the default.
  if (uint32_t ms = ReadDwordOr(key, "UDP Send Timeout (milliseconds)", 0)) s.udpSendTimeoutMs = ms;
  if (uint32_t ms = ReadDwordOr(key, "UDP Recv Timeout (milliseconds)", 0)) s.udpRecvTimeoutMs = ms;
}

}  // namespace

void LoadInstalledSettings() {
  InstalledSettings s;
  s.roleNumber = InstalledRoleNumber();
  s.componentName = s.roleNumber < kClientRole ? "Chronwell Server" : "Chronwell Client";
  s.componentKeyPath = "Software\\Ashgrove\\" + s.componentName;
  s.parametersKeyPath = s.componentKeyPath + "\\Parameters";

  os::RegKey component;
  os::RegKey parameters;
  os::RegKey::Open(os::RegRoot::LocalMachine, s.componentKeyPath, false, component);
  os::RegKey::Open(os::RegRoot::LocalMachine, s.parametersKeyPath, false, parameters);

  // The installed service's version: "Current Version" of the component (or its parameters).
  std::string version;
  bool haveVersion = (component.IsOpen() && component.ReadString("Current Version", version, 63) == 0) ||
                     (parameters.IsOpen() && parameters.ReadString("Current Version", version, 63) == 0);
  if (haveVersion) {
    s.installedVersion = version;
    s.installedBuild = BuildNumberFromVersion(version);
  } else {
    s.installedVersion = "2.1";  // generation 21: no service, or one too old to say
    s.installedBuild = 0;
  }
  if (parameters.IsOpen()) ReadParameters(parameters, s);
  MutableInstalled() = s;
}

}  // namespace cw
