#pragma once
// The installed time service's settings, loaded once at start from the registry (the component's
// Parameters key) with their defaults when missing. Process-wide, read-only after start-up.
#include <cstdint>
#include <string>

namespace cw {

struct InstalledSettings {
  // 4 when the "Chronwell Client" service key exists; else 0..3 as the server's domain role
  // (MachineRole numbering). Below 4 the component is "Chronwell Server".
  uint32_t roleNumber = 0;
  std::string componentName = "Chronwell Server";
  // "Software\\Ashgrove\\<component>" and its "\\Parameters" subkey, under HKEY_LOCAL_MACHINE.
  std::string componentKeyPath = "Software\\Ashgrove\\Chronwell Server";
  std::string parametersKeyPath = "Software\\Ashgrove\\Chronwell Server\\Parameters";

  std::string installedVersion = "5.2.b.20240101";
  uint64_t installedBuild = 5220240101ull;

  std::string ipv4BroadcastAddress = "255.255.255.255";
  std::string ipv4MulticastCw2 = "239.192.99.9";
  std::string ipv4MulticastNtp = "224.0.1.1";
  std::string ipv6MulticastCw2 = "FF05::9909";
  std::string ipv6MulticastNtp = "FF05::101";
  uint32_t ipv4MulticastTtl = 8;  // clamped to 1..255
  uint32_t ipv6MulticastHops = 8;
  uint16_t sendPortCw2 = 0;  // local source ports, 0 = any
  uint16_t sendPortNtp = 0;
  uint16_t sendPortTime = 0;
  bool softwareTimestampsEnabled = false;
  std::string ipv4SourceAddress;
  std::string ipv6SourceAddress;
  uint8_t ntpClientVersion = 3;  // "NTP Client Version": the version NTP requests carry, 1..7
  // "UDP Send Timeout (milliseconds)" and "UDP Recv Timeout (milliseconds)": the CWLinux tools'
  // machine-type query. Never 0, which a socket reads as "wait for ever".
  uint32_t udpSendTimeoutMs = 1000;
  uint32_t udpRecvTimeoutMs = 2000;
};

// The process-wide record. Before LoadInstalledSettings runs it holds the defaults above.
const InstalledSettings& Installed();
InstalledSettings& MutableInstalled();  // for start-up and tests only

}  // namespace cw
