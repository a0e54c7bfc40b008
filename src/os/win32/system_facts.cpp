/*
 * Gathers facts about the running Windows system: version numbers from RtlGetVersion, a display
 * name built from them and from values under the CurrentVersion registry key, the native processor
 * architecture, a Nano Server registry flag, the domain role through a netapi32 call loaded at run
 * time, and the boot start options text. GatherOsFacts reads the version once and passes it to the
 * naming code, while the domain role and boot options are separate calls. Each lookup that can
 * fail falls back to a default (zero, empty or Standalone), so these calls return a result rather
 * than a failure status.
 */
#include "os/system_facts.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace os {

namespace {

struct Version {
  // The defaults (zeros, workstation) are what callers see when RtlGetVersion is missing or fails.
  DWORD major = 0, minor = 0, build = 0, platform = 0;
  WORD servicePackMajor = 0, servicePackMinor = 0;
  BYTE productType = VER_NT_WORKSTATION;
  std::string csd;
};

Version ReadVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  Version v;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto rtlGetVersion =
      ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  // A missing entry point or a nonzero return leaves v at its defaults.
  if (rtlGetVersion && rtlGetVersion(&info) == 0) {
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.build = info.dwBuildNumber;
    v.platform = info.dwPlatformId;
    v.servicePackMajor = info.wServicePackMajor;
    v.servicePackMinor = info.wServicePackMinor;
    v.productType = info.wProductType;
  }
  return v;
}

bool ReadText(HKEY key, const char* name, std::string& out) {
  char buffer[256] = {};
  // One byte is held back and the buffer is zeroed, so a value stored without its terminator still
  // ends in NUL; longer values fail and count as absent.
  DWORD size = sizeof buffer - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return false;
  // Only string value types are accepted.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  out = buffer;
  return true;
}

bool ReadNumber(HKEY key, const char* name, DWORD& out) {
  DWORD size = sizeof out, type = 0;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&out), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

ProcessorArch Arch() {
  SYSTEM_INFO info{};
  // The native call reports the machine's own architecture, including for a 32-bit process running
  // on a 64-bit system.
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return ProcessorArch::X86;
    case PROCESSOR_ARCHITECTURE_AMD64: return ProcessorArch::X64;
    case PROCESSOR_ARCHITECTURE_IA64: return ProcessorArch::Ia64;
    case PROCESSOR_ARCHITECTURE_ALPHA: return ProcessorArch::Alpha;
    case PROCESSOR_ARCHITECTURE_MIPS: return ProcessorArch::Mips;
    case PROCESSOR_ARCHITECTURE_PPC: return ProcessorArch::Ppc;
    default: return ProcessorArch::Unknown;
  }
}

template <typename... Args>
std::string Text(const char* format, Args... args) {
  char buffer[256];
  // Output longer than 255 characters is cut off by snprintf, which still terminates the buffer.
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The fixed name of a pre-10 NT version, or nullptr.
const char* FixedName(const Version& v, bool server) {
  struct Entry {
    DWORD major, minor;
    const char* client;
    const char* server;
  };
  static const Entry kNames[] = {
      {6, 3, "Windows 8.1", "Win2012 R2"}, {6, 2, "Windows 8", "Win2012"}, {6, 1, "Windows 7", "Win2008 R2"},
      {6, 0, "Vista", "Win2008"},          {5, 2, "WinXP", "Win2003"},    {5, 1, "WinXP", "WinXP"},
      {5, 0, "Win2000", "Win2000"},        {4, 0, "NT 4.0", "NT 4.0"},    {3, 51, "NT 3.51", "NT 3.51"},
      {3, 10, "NT 3.1", "NT 3.1"},
  };
  for (const Entry& e : kNames) {
    // Matched on the exact major and minor pair; the server name is used when the caller passes
    // server=true.
    if (e.major == v.major && e.minor == v.minor) return server ? e.server : e.client;
  }
  return nullptr;
}

std::string WindowsName(const Version& v) {
  // Any product type other than workstation, such as server or domain controller, counts as a
  // server.
  bool server = v.productType != VER_NT_WORKSTATION;
  std::string displayVersion, releaseIdText, csd;
  DWORD revision = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    // Each value is optional; a missing one leaves its string empty or revision 0, which selects a
    // shorter format below.
    ReadText(key, "DisplayVersion", displayVersion);
    ReadText(key, "ReleaseId", releaseIdText);
    ReadText(key, "CSDVersion", csd);
    ReadNumber(key, "UBR", revision);
    RegCloseKey(key);
  }
  std::string name;
  if (v.major >= 10) {
    // ReleaseId is stored as text; strtoul gives 0 when it is missing or not a number.
    unsigned releaseId = static_cast<unsigned>(std::strtoul(releaseIdText.c_str(), nullptr, 10));
    // Servers are numbered from ReleaseId and clients from the build: e.g. server ReleaseId 1809
    // gives 2019, client build 22000 gives 11, client build 19045 gives 10.
    unsigned number = server ? (releaseId >= 1900 ? 2022u : releaseId >= 1803 ? 2019u : 2016u)
                             : (v.build >= 21996 ? 11u : 10u);
    // DisplayVersion takes precedence over ReleaseId: e.g. 22H2 with build 22621 and UBR 1000
    // gives "Windows 11 22H2, build 22621.1000 " followed by the CSDVersion text.
    if (!displayVersion.empty()) {
      name = Text("Windows %u %s, build %u.%u %s", number, displayVersion.c_str(), static_cast<unsigned>(v.build),
                  static_cast<unsigned>(revision), csd.c_str());
    } else if (releaseId != 0) {
      name = Text("Windows %u %u, build %u.%u %s", number, releaseId, static_cast<unsigned>(v.build),
                  static_cast<unsigned>(revision), csd.c_str());
    } else {
      name = Text("Windows %u build %u.%u %s", number, static_cast<unsigned>(v.build),
                  static_cast<unsigned>(revision), csd.c_str());
    }
  } else if (const char* fixed = FixedName(v, server)) {
    name = Text("%s build %d %s", fixed, static_cast<int>(v.build), csd.c_str());
  } else {
    // Unknown versions below 10 fall back to the bare numbers, e.g. 6.4 gives "Windows 6.04".
    name = Text("Windows %u.%02u", static_cast<unsigned>(v.major), static_cast<unsigned>(v.minor));
  }
  // The service-pack suffix is added only when a major service pack number is present.
  if (v.servicePackMajor != 0) name += Text(" (SP %d.%d)", v.servicePackMajor, v.servicePackMinor);
  return name;
}

bool NanoServer() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD value = 0;
  // Only a nonzero REG_DWORD named NanoServer sets the flag; a missing key or value means false.
  bool nano = ReadNumber(key, "NanoServer", value) && value != 0;
  RegCloseKey(key);
  return nano;
}

}  // namespace

OsFacts GatherOsFacts() {
  Version v = ReadVersion();
  OsFacts facts;
  facts.arch = Arch();
  facts.name = WindowsName(v);
  facts.majorVersion = v.major;
  facts.minorVersion = v.minor;
  facts.buildNumber = v.build;
  facts.ntBased = v.platform == VER_PLATFORM_WIN32_NT;
  facts.nanoServer = NanoServer();
  // True for major versions below 6, which also covers a failed version read, since that leaves
  // major at 0.
  facts.legacyFirewallProfiles = v.major < 6;
  return facts;
}

DomainRole QueryDomainRole() {
  // DsRoleGetPrimaryDomainInformation (netapi32), loaded when needed.
  enum { kStandaloneWorkstation, kMemberWorkstation, kStandaloneServer, kMemberServer, kBackup, kPrimary };
  // Mirrors the layout of the level-1 result; only role is read.
  struct BasicInfo {
    int role;
    ULONG flags;
    LPWSTR flatName, dnsName, forestName;
    GUID domainGuid;
  };
  using GetInfoFn = DWORD(WINAPI*)(LPCWSTR, int, PBYTE*);
  using FreeFn = void(WINAPI*)(PVOID);
  // The library is loaded for each call and released before returning; a missing DLL or entry
  // point gives Standalone.
  HMODULE netapi = LoadLibraryA("netapi32.dll");
  if (!netapi) return DomainRole::Standalone;
  auto getInfo = reinterpret_cast<GetInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(netapi, "DsRoleGetPrimaryDomainInformation")));
  auto freeInfo = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(netapi, "DsRoleFreeMemory")));
  DomainRole role = DomainRole::Standalone;
  BasicInfo* info = nullptr;
  // Level 1 asks for the basic information; the result is freed with the library's own function
  // before the library is unloaded.
  if (getInfo && freeInfo && getInfo(nullptr, 1, reinterpret_cast<PBYTE*>(&info)) == 0 && info) {
    switch (info->role) {
      case kPrimary: role = DomainRole::PrimaryController; break;
      case kBackup: role = DomainRole::BackupController; break;
      case kMemberWorkstation:
      case kMemberServer: role = DomainRole::Member; break;
      // Standalone workstations and servers, and any unlisted code, count as Standalone.
      default: role = DomainRole::Standalone; break;
    }
    freeInfo(info);
  }
  FreeLibrary(netapi);
  return role;
}

BootOptionsForm BootOptionsFormOfSystem() { return BootOptionsForm::WindowsStartOptions; }

std::string ReadBootOptions() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  std::string text;
  // A missing key or value gives an empty string.
  ReadText(key, "SystemStartOptions", text);
  RegCloseKey(key);
  return text;
}

}  // namespace os
