#pragma once
// What a named Windows machine's registry says about its system: enough to name it and to tell
// whether it can time-stamp packets in its network layer (Windows 10 and later clients, Windows
// Server 1803 and later).
#include <cstdint>
#include <string>

namespace cw {

struct RemoteWindowsVersion {
  uint32_t majorVersion = 0;  // "CurrentMajorVersionNumber"; 0 before Windows 10
  uint32_t build = 0;         // "CurrentBuildNumber"
  uint32_t revision = 0;      // "UBR"
  bool server = false;        // "InstallationType" is a server's
  std::string displayVersion; // "22H2"
  std::string releaseId;      // "1809"
  std::string productName;    // the name older systems are shown by
  std::string architecture;   // the environment's PROCESSOR_ARCHITECTURE ("AMD64")
};

// Reads the machine's "Software\Microsoft\Windows NT\CurrentVersion" through its remote registry:
// 0, or the status of the connection (50 where the platform has no remote registry).
uint32_t ReadRemoteWindowsVersion(const std::string& machine, RemoteWindowsVersion& out);

// "64-bit (x64) Windows 10 22H2, build 19045.3803" and the like.
std::string RemoteOsDescription(const RemoteWindowsVersion& version);

bool SupportsSoftwareTimestamps(const RemoteWindowsVersion& version);

}  // namespace cw
