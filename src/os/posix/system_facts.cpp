/*
 * Gathers host facts from uname and the os-release file: the processor architecture from the
 * machine string, the kernel version numbers, and a display name that joins the distribution name
 * with the kernel release. On this platform the domain role and the boot-option form are fixed
 * answers. The boot options are the kernel command line, read through HostPath.
 */
#include "os/system_facts.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "os/os_release.h"
#include "os/files.h"
#include "os/posix/host_files.h"

namespace os {

namespace {

// Matches by prefix in table order, so "ppc64le" gives Ppc and "mips64" gives Mips; a machine
// string that matches no entry, such as "aarch64", gives Unknown.
ProcessorArch ArchFromMachine(const char* machine) {
  struct Entry {
    const char* prefix;
    ProcessorArch arch;
  };
  static const Entry kTable[] = {
      {"x86_64", ProcessorArch::X64}, {"amd64", ProcessorArch::X64}, {"i386", ProcessorArch::X86},
      {"i486", ProcessorArch::X86},   {"i586", ProcessorArch::X86},  {"i686", ProcessorArch::X86},
      {"ia64", ProcessorArch::Ia64},  {"alpha", ProcessorArch::Alpha}, {"mips", ProcessorArch::Mips},
      {"ppc", ProcessorArch::Ppc},    {"powerpc", ProcessorArch::Ppc},
  };
  for (const Entry& e : kTable) {
    if (std::strncmp(machine, e.prefix, std::strlen(e.prefix)) == 0) return e.arch;
  }
  return ProcessorArch::Unknown;
}

}  // namespace

OsFacts GatherOsFacts() {
  OsFacts facts;
  utsname uts{};
  std::string release = "unknown";
  if (uname(&uts) == 0) {
    facts.arch = ArchFromMachine(uts.machine);
    release = uts.release;
    unsigned major = 0, minor = 0;
    // A release of "6.1.0-13" gives major 6 and minor 1; "6-rc" parses only the major and leaves
    // minor at 0; a release with no leading number leaves both fields as they were.
    if (std::sscanf(uts.release, "%u.%u", &major, &minor) >= 1) {
      facts.majorVersion = major;
      facts.minorVersion = minor;
    }
  }
  std::string osRelease;
  // A non-zero status from the first path falls back to the second; if both fail, osRelease stays
  // empty and OsReleaseName gets empty text.
  if (ReadWholeFile("/etc/os-release", osRelease, 65536) != 0) {
    ReadWholeFile("/usr/lib/os-release", osRelease, 65536);
  }
  facts.name = OsReleaseName(osRelease) + ", kernel " + release;
  return facts;
}

DomainRole QueryDomainRole() { return DomainRole::Standalone; }

BootOptionsForm BootOptionsFormOfSystem() { return BootOptionsForm::KernelCommandLine; }

std::string ReadBootOptions() {
  std::string text;
  if (!posix::ReadCapped(posix::HostPath("proc/cmdline"), 4096, text)) return {};
  return text;
}

}  // namespace os
