#pragma once
// Facts about the operating system, gathered once at start for the banner and for the commands
// that depend on the Windows generation. Windows: GetVersionEx/RtlGetVersion, GetNativeSystemInfo,
// the "Software\Microsoft\Windows NT\CurrentVersion" values, the Nano Server key, the domain role
// from the local security policy. Linux: uname(2) and /etc/os-release (or /usr/lib/os-release).
#include <cstdint>
#include <string>

namespace os {

enum class ProcessorArch { X86, X64, Ia64, Alpha, Mips, Ppc, Unknown };

struct OsFacts {
  ProcessorArch arch = ProcessorArch::Unknown;
  // What follows the processor word in the OS description. Windows: the Windows name by the
  // Windows rules. Linux: the distribution's name, then ", kernel " and the kernel release.
  std::string name;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  bool ntBased = false;      // Windows NT family (false on Linux)
  bool nanoServer = false;   // Windows Nano Server: no console pause
  // Windows XP, Server 2003 and older have the "standard" firewall profile instead of
  // "public"/"private".
  bool legacyFirewallProfiles = false;
};
OsFacts GatherOsFacts();

// The machine's place in a Windows domain (local security policy and server information).
// Linux machines are outside any domain.
enum class DomainRole { Standalone, Member, BackupController, PrimaryController };
DomainRole QueryDomainRole();

// The boot options as the system keeps them, for the clock reports. Windows: SystemStartOptions
// under HKLM\SYSTEM\CurrentControlSet\Control. Linux: the kernel command line (/proc/cmdline
// under CHRONWELL_HOST_ROOT). Empty when it cannot be read.
enum class BootOptionsForm { KernelCommandLine, WindowsStartOptions };
BootOptionsForm BootOptionsFormOfSystem();
std::string ReadBootOptions();

}  // namespace os
