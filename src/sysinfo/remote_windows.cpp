/*
 * Reads a remote machine's version values and processor architecture from its registry. It then
 * turns them into a display name and a yes/no for network-layer packet time-stamping.
 * ReadRemoteWindowsVersion fills the struct that the other two functions read.
 */
#include "sysinfo/remote_windows.h"

#include <cstdlib>

#include "common/os_description.h"
#include "common/print.h"
#include "common/text_compare.h"
#include "os/registry.h"

namespace cw {

namespace {

constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kEnvironmentKey[] = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr uint32_t kFirstServerWithTimestamps = 17134;  // Windows Server 1803
constexpr uint32_t kFirstWindows11Build = 21996;

// Base-10 parse; empty or non-numeric text yields 0.
uint32_t Number(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// Compared without regard to case; any other name, including an empty one, is Unknown.
os::ProcessorArch ArchOf(const std::string& name) {
  if (EqualsNoCase(name, "AMD64")) return os::ProcessorArch::X64;
  if (EqualsNoCase(name, "x86")) return os::ProcessorArch::X86;
  if (EqualsNoCase(name, "IA64")) return os::ProcessorArch::Ia64;
  return os::ProcessorArch::Unknown;
}

}  // namespace

uint32_t ReadRemoteWindowsVersion(const std::string& machine, RemoteWindowsVersion& out) {
  out = RemoteWindowsVersion{};
  os::RegKey key;
  // Only failure to open the version key is reported; each value read afterwards may fail silently
  // and leave its field at the default set above.
  if (uint32_t status = os::RegKey::Open(os::RegRoot::LocalMachine, kCurrentVersionKey, false, key, machine)) {
    return status;
  }
  std::string text, installation;
  key.ReadDword("CurrentMajorVersionNumber", out.majorVersion);
  if (key.ReadString("CurrentBuildNumber", text) == 0) out.build = Number(text);
  key.ReadDword("UBR", out.revision);
  key.ReadString("InstallationType", installation);
  out.server = ContainsNoCase(installation, "Server");
  key.ReadString("DisplayVersion", out.displayVersion);
  key.ReadString("ReleaseId", out.releaseId);
  key.ReadString("ProductName", out.productName);
  os::RegKey environment;
  // A missing environment key only leaves the architecture empty.
  if (os::RegKey::Open(os::RegRoot::LocalMachine, kEnvironmentKey, false, environment, machine) == 0) {
    environment.ReadString("PROCESSOR_ARCHITECTURE", out.architecture);
  }
  return 0;
}

std::string RemoteOsDescription(const RemoteWindowsVersion& v) {
  std::string name;
  if (v.majorVersion >= 10) {
    const uint32_t releaseId = Number(v.releaseId);
    // Servers are named by ReleaseId: 1809 gives 2019, 2009 gives 2022, and an empty or earlier
    // one gives 2016. Clients are 11 from build 21996 on, else 10.
    const unsigned number = v.server ? (releaseId >= 1900 ? 2022u : releaseId >= 1803 ? 2019u : 2016u)
                                     : (v.build >= kFirstWindows11Build ? 11u : 10u);
    if (!v.displayVersion.empty()) {
      // Build 19045, revision 3803 and display version 22H2 give "Windows 10 22H2, build
      // 19045.3803", after the processor word.
      name = Format("Windows %u %s, build %u.%u", number, v.displayVersion.c_str(), v.build, v.revision);
    } else if (releaseId != 0) {
      name = Format("Windows %u %u, build %u.%u", number, releaseId, v.build, v.revision);
    } else {
      name = Format("Windows %u build %u.%u", number, v.build, v.revision);
    }
  } else {
    name = Format("%s build %u", v.productName.empty() ? "Windows" : v.productName.c_str(), v.build);
  }
  return ProcessorWord(ArchOf(v.architecture)) + name;
}

bool SupportsSoftwareTimestamps(const RemoteWindowsVersion& v) {
  if (v.majorVersion < 10) return false;
  // Clients from Windows 10 on always qualify; servers need build 17134 or later.
  return !v.server || v.build >= kFirstServerWithTimestamps;
}

}  // namespace cw
