/*
 * Turns numeric machine facts into display names. Role numbers index a fixed list, and OS family
 * codes are looked up in a table. Platform flag words are named from a Windows generation table,
 * or, without the NT bit, by a fixed order of node kinds. PlatformDescription reads an audit
 * record's facts into a bounded text, using the family name when the extended version is present
 * and PlatformName otherwise.
 */
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/byte_io.h"
#include "cw2/catalogue.h"

namespace cw {

namespace {

const char* const kRoleNames[] = {"Master Server", "Slave Server", "Indp. Server",
                                  "Full Client",   "Thin Client",  "Ultra Thin",
                                  "Windows Time Agent", "NTP Node", "PTP Node"};

struct FamilyName {
  uint32_t code;
  const char* name;
};
constexpr FamilyName kFamilyNames[] = {
    {os_family::kWinXp, "WinXP"},       {os_family::kWin2003, "Win2003"},
    {os_family::kVista, "Vista"},       {os_family::kWin2008, "Win2008"},
    {os_family::kWin2008R2, "Win2008R2"}, {os_family::kWin7, "Win7"},
    {os_family::kWin8, "Win8"},         {os_family::kWin2012, "Win2012"},
    {os_family::kWin81, "Win8.1"},      {os_family::kWin2012R2, "Win2012R2"},
    {os_family::kWin10, "Win10"},       {os_family::kWin2016, "Win2016"},
    {os_family::kWin2019, "Win2019"},   {os_family::kWin2022, "Win2022"},
    {os_family::kWin11, "Win11"},
};

// The Windows generation bits of PlatformFlags in the order they are tried, with the name for
// each processor kind.
struct GenerationNames {
  uint32_t bit;
  const char* ia64;
  const char* x64;
  const char* x86;
};
constexpr GenerationNames kGenerations[] = {
    {platform::kWin2003, "Win2003 IA64", "Win2003 x64", "Win2003"},
    {platform::kWinXp, "WinXP IA64", "WinXP x64", "WinXP"},
    {platform::kVista, "Vista IA64", "Vista x64", "Vista"},
    {platform::kWin2008, "Win2008 IA64", "Win2008 x64", "Win2008"},
    {platform::kWin2008R2, "Win2008R2 IA64", "Win2008R2 x64", "Win2008R2"},
    {platform::kWin7, "Win7 IA64", "Win7 x64", "Windows7"},
    {platform::kWin2012, "Win2012 IA64", "Win2012 x64", "Win2012"},
    {platform::kWin8, "Win8 IA64", "Win8 x64", "Windows8"},
};

}  // namespace

const char* MachineRoleName(uint32_t role) {
  // Roles count from 1: role 1 gives "Master Server" and 9 gives "PTP Node"; 0 and anything above
  // 9 give "Unknown".
  if (role >= 1 && role <= std::size(kRoleNames)) return kRoleNames[role - 1];
  return "Unknown";
}

const char* OsFamilyName(uint32_t code) {
  // A code not in the table gives nullptr, and PlatformDescription then prints "Win major.minor"
  // instead.
  for (const auto& f : kFamilyNames)
    if (f.code == code) return f.name;
  return nullptr;
}

uint32_t OsFamilyForVersion10(bool serverEdition, uint32_t build, uint32_t releaseId) {
  // Client editions split by build: 21996 and later is Win11, e.g. build 19045 gives Win10.
  // Servers split by releaseId: 1900 and up Win2022, 1803 to 1899 Win2019, anything lower Win2016.
  if (!serverEdition) return build >= 21996 ? os_family::kWin11 : os_family::kWin10;
  if (releaseId >= 1900) return os_family::kWin2022;
  if (releaseId >= 1803) return os_family::kWin2019;
  return os_family::kWin2016;
}

const char* PlatformName(uint32_t flags) {
  // Without the NT bit the checks run in this order, so a word with both the PTP and Linux bits
  // names "PTP Node".
  if (!(flags & platform::kWindowsNt)) {
    if (flags & platform::kPtpNode) return "PTP Node";
    if (flags & platform::kCwLinux) return (flags & platform::kX64) ? "CWLinux x64" : "CWLinux x86";
    if (flags & platform::kLinux) return "Linux";
    if (flags & platform::kNtpNode) return "NTP Node";
    return "Unknown";
  }
  if (flags & platform::kAlpha) return "NT Alpha";
  // Table order settles overlaps: the first generation bit found wins, so a word with both the
  // Win2003 and WinXP bits names Win2003; IA64 outranks x64, and neither gives the x86 name.
  for (const auto& g : kGenerations) {
    if (!(flags & g.bit)) continue;
    if (flags & platform::kIa64) return g.ia64;
    if (flags & platform::kX64) return g.x64;
    return g.x86;
  }
  return (flags & platform::kX64) ? "NT-based x64" : "NT-based x86";
}

PlatformFacts PlatformFactsFromAuditRecord(std::span<const uint8_t> record) {
  ByteReader r(record);
  PlatformFacts f;
  f.platformFlags = r.u32(4);
  f.osFamilyCode = r.u32(596);
  f.osMajor = r.u8(601);
  f.osMinor = r.u8(602);
  f.serverKind = r.u32(616);
  return f;
}

void PlatformDescription(const PlatformFacts& facts, char (&out)[kPlatformDescriptionSize]) {
  const uint32_t flags = facts.platformFlags;
  const bool extended = flags & platform::kExtendedVersion;
  if (flags & platform::kCwLinux) {
    if (extended)
      std::snprintf(out, sizeof out, "Linux %u.%u", facts.osMajor, facts.osMinor);
    else
      std::snprintf(out, sizeof out, "%s", "CWLinux");
    return;
  }
  // The detailed form needs the NT bit, the extended-version bit, a non-zero major version and a
  // non-zero family code; failing any of these, the plain platform name is printed.
  if ((flags & platform::kWindowsNt) && extended && facts.osMajor && facts.osFamilyCode) {
    char name[32];
    if (const char* known = OsFamilyName(facts.osFamilyCode))
      std::snprintf(name, sizeof name, "%s", known);
    else
      std::snprintf(name, sizeof name, "Win %u.%u", facts.osMajor, facts.osMinor);
    // Example: the Win2019 family code with the x64 bit and the Core server-kind bit gives
    // "Win2019 x64 ServerCore"; the Nano bit outranks Core.
    const char* cpu = (flags & platform::kAlpha)  ? " Alpha"
                      : (flags & platform::kIa64) ? " IA64"
                      : (flags & platform::kX64)  ? " x64"
                                                  : " x86";
    const char* kind = (facts.serverKind & kServerKindNano)   ? " NanoServer"
                       : (facts.serverKind & kServerKindCore) ? " ServerCore"
                                                              : "";
    std::snprintf(out, sizeof out, "%s%s%s", name, cpu, kind);
    return;
  }
  std::snprintf(out, sizeof out, "%s", PlatformName(flags));
}

std::string PlatformDescription(const PlatformFacts& facts) {
  char out[kPlatformDescriptionSize];
  PlatformDescription(facts, out);
  // snprintf always terminates the buffer, so the string copy stops inside it.
  return out;
}

}  // namespace cw
