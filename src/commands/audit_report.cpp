/*
 * Renders a parsed audit record as a coloured multi-line report. FormatAuditReply parses the raw
 * reply and either reports it as unrecognised or hands the record to FormatAuditRecord. That
 * function prints identity, counters, dates, the averaged sources, the times, the zone, leap and
 * vendor lines in a fixed order, using the ReplyContext for date and address text. ComponentsText
 * and AuditPlatformText turn the component word and the node flags into the short names shown.
 */
#include "commands/audit_report.h"

#include <cinttypes>

#include "common/time_stamp.h"
#include "common/duration_text.h"
#include "common/leap_indicator_text.h"
#include "common/print.h"
#include "common/text_compare.h"
#include "common/win_status.h"
#include "cw2/catalogue.h"
#include "cw2/machine_serial.h"
#include "os/console.h"
#include "ptp/vocabulary.h"

namespace cw {
namespace {

constexpr uint32_t kNodeNt = 1u << 5;
constexpr uint32_t kNodeCwLinux = 1u << 10;
constexpr uint32_t kNodeDetailedPlatform = 1u << 13;
constexpr uint32_t kNodeAlpha = 1u << 6;
constexpr uint32_t kNodeIa64 = 1u << 24;
constexpr uint32_t kNodeX64 = 1u << 25;
constexpr uint32_t kVendorPassword = 1u << 24;
constexpr uint32_t kVendorReadOnly = 1u << 25;
constexpr uint32_t kVendorCore = 1u << 30;
constexpr uint32_t kVendorNano = 1u << 31;
constexpr uint8_t kTimeFlagLeapValid = 1u << 2;
constexpr uint8_t kTimeFlagPreciseDelta = 1u << 6;
constexpr uint8_t kTimeFlagZoneOffset = 1u << 7;

struct ComponentBit {
  unsigned bit;
  const char* name;
};
// In the order the display lists them.
constexpr ComponentBit kComponents[] = {
    {0, "Server"},       {4, "Manager"},    {5, "Monitor"},   {6, "Update"},
    {7, "Audit"},        {9, "W32TimeAgent"}, {2, "ThinClient"}, {8, "Ultrathin"},
    {1, "Client"},       {10, "PTPMonitor"},
};

std::string Cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

// Every record date is Unix seconds, formatted by the context's UTC formatter.
std::string DateText(const ReplyContext& c, uint32_t seconds) { return c.formatUnixUtc(seconds); }

std::string DeltaText(const AuditRecord& a) {
  // The precise delta is used only when its flag is set and it is under one second (10^7 hns); for
  // example, -12,345 prints "-0.0012345 seconds". Otherwise the magnitude of the millisecond delta
  // is shown, without a sign.
  if ((a.timeFlags & kTimeFlagPreciseDelta) && Magnitude(a.preciseDelta) < 10000000) {
    return Format("%+1.7f seconds", static_cast<double>(a.preciseDelta) / 10000000.0);
  }
  return DurationMillisecondsText(Magnitude(a.lastDeltaMs));
}

// UTC comes from the file time when present, else from the Unix seconds. Local time exists only
// when its seconds differ from the current time, and it then borrows the file time's sub-second
// part: a remainder of 4,560,000 hns gives 456 ms.
void Times(const AuditRecord& a, SystemTime* utc, SystemTime* local, bool* hasLocal) {
  FileTimeToSystemTime(a.utcFileTime ? a.utcFileTime : FileTimeFromUnix(a.currentTime), *utc);
  *hasLocal = a.localSeconds != a.currentTime;
  if (*hasLocal) {
    FileTimeToSystemTime(FileTimeFromUnix(a.localSeconds), *local);
    if (a.utcFileTime) {
      local->milliseconds =
          static_cast<uint16_t>(a.utcFileTime % kHnsPerSecond / 10000);
    }
  }
}

void LeapLine(const AuditRecord& a, ColouredText& out) {
  // Bits 3-5 hold the indicator only when bit 2 marks it valid; otherwise 4 is passed.
  const unsigned leap = (a.timeFlags & kTimeFlagLeapValid) ? (a.timeFlags >> 3) & 7 : 4;
  const LeapIndicatorLook look = LeapIndicatorText(leap, a.lastSet != 0);
  out.Add("    Leap second:   ");
  out.Add(look.colour, look.text);
  out.Add("\n");
}

// Only two OUIs get an owner name; any other prints with an empty owner.
const char* OuiOwner(uint32_t oui) {
  if (oui == kSuiteOui) return "Ashgrove";
  if (oui == kParentOuiFirst) return "Brightmoor";
  return "";
}

}  // namespace

std::string ComponentsText(uint16_t components) {
  // Bit 15 marks the word as valid; without it the text is Unknown. Names follow the table's
  // display order, not bit order: 0x8003 gives "Server, Client".
  if (!(components & 0x8000)) return "Unknown";
  std::string out;
  for (const ComponentBit& c : kComponents) {
    if (!(components & (1u << c.bit))) continue;
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return Cut(std::move(out), 127);
}

std::string AuditPlatformText(const AuditRecord& a) {
  const uint32_t flags = a.nodeFlags;
  // Without the detailed-platform bit, the name comes from the flags alone. With it, a missing
  // platform block or zero flags shows the bare version with x64 or x32. A Linux node shows its
  // version. An NT node with a version and an edition gets the family name (or Win major.minor),
  // its architecture and a Nano or Core suffix. Anything else falls back to the flags name.
  if (!(flags & kNodeDetailedPlatform)) return Cut(PlatformName(flags), 63);
  if (a.platformPresent == 0 || flags == 0) {
    if (a.osMajor == 0) return "Unknown";
    return Cut(Format("Windows %u.%u x%d", a.osMajor, a.osMinor, (flags & kNodeX64) ? 64 : 32), 63);
  }
  if (flags & kNodeCwLinux) return Cut(Format("Linux %u.%u", a.osMajor, a.osMinor), 63);
  if ((flags & kNodeNt) && a.osMajor != 0 && a.osEdition != 0) {
    const char* name = OsFamilyName(a.osEdition);
    std::string text = name ? name : Format("Win %u.%u", a.osMajor, a.osMinor);
    text += (flags & kNodeAlpha) ? " Alpha" : (flags & kNodeIa64) ? " IA64"
            : (flags & kNodeX64)  ? " x64"
                                  : " x86";
    if (a.vendorWord & kVendorNano) {
      text += " NanoServer";
    } else if (a.vendorWord & kVendorCore) {
      text += " ServerCore";
    }
    return Cut(std::move(text), 63);
  }
  return Cut(PlatformName(flags), 63);
}

void FormatAuditRecord(const ReplyContext& c, const AuditRecord& a, ColouredText& out) {
  out.Add("\n    Machine name:  ");
  // Converted legacy records show the machine name alone; native records prefix it with the
  // category.
  out.Add(os::kColourHeading, a.converted ? a.machineName + "\n"
                                          : a.category + "/" + a.machineName + "\n");
  out.AddF(
      "    Serial number: %s\n    Version:       %s\n    Components:    %s\n"
      "    Platform:      %s\n    CW Role:       %s\n    Checks:        %u\n"
      "    Corrections:   %u\n    Errors:        %u\n",
      SerialText(a.serialNumber).c_str(), a.versionText.c_str(),
      ComponentsText(a.components).c_str(), AuditPlatformText(a).c_str(),
      MachineRoleName(a.role()), a.checks, a.corrections, a.errors);

  SystemTime utc, local;
  bool hasLocal = false;
  Times(a, &utc, &local, &hasLocal);
  // Zero unless both times are set and the current time is later, so a last-set time ahead of the
  // current time never shows a wrapped count.
  const uint32_t ago =
      a.currentTime && a.lastSet && a.currentTime > a.lastSet ? a.currentTime - a.lastSet : 0;

  out.AddF("    Install date:  %s\n", DateText(c, a.installDate).c_str());
  out.AddF("    Last start:    %s\n", DateText(c, a.lastStart).c_str());
  // A record that was never set has no date to show.
  out.AddF("    Last set:      %s\n", a.lastSet ? DateText(c, a.lastSet).c_str() : "Never");
  if (a.lastSet != 0) out.AddF("    How long ago:  %u second%s\n", ago, PluralS(uint64_t{ago}));
  out.AddF("    Last set from: %s\n", a.lastSetFrom.c_str());
  out.AddF("    Last protocol: %s\n", TimeProtocolShortName(a.lastProtocol, true));
  out.AddF("    Last delta:    %s\n", DeltaText(a).c_str());

  // Per-source lines appear only when the last set came from averaged time, compared without case.
  // Absent families are skipped, and a stratum is shown only for values 1-15.
  if (EqualsNoCase(a.lastSetFrom, "Averaged Time")) {
    for (size_t i = 0; i < a.sources.size(); ++i) {
      const AuditSource& s = a.sources[i];
      if (!s.present()) continue;
      const std::string stratum =
          s.stratum >= 1 && s.stratum <= 15 ? Format(" stratum %u", s.stratum) : std::string();
      out.AddF("      Source %u:    %s, %s%s, delta %+11.7f secs\n", static_cast<unsigned>(i + 1),
               c.addressText(s.address).c_str(), TimeProtocolShortName(s.protocol, false),
               stratum.c_str(), static_cast<double>(s.delta) / 10000000.0);
    }
  }

  out.AddF("    Unix time:     %s\n", DateText(c, a.currentTime).c_str());
  out.Add("    UTC:           " + FormatSystemTime(utc, "\n"));
  out.Add(hasLocal ? "    Local time:    " + FormatSystemTime(local, "\n")
                   : std::string("    Local time:    Not provided\n"));
  // The numeric offset is shown only when flagged; hours -5 and minutes 0 print "(UTC-05:00)".
  if (a.timeFlags & kTimeFlagZoneOffset) {
    out.AddF("    Timezone:      %s (UTC%+03d:%02u)\n", a.timeZoneName.c_str(), a.zoneHours,
             a.zoneMinutes);
  } else {
    out.AddF("    Timezone:      %s\n", a.timeZoneName.c_str());
  }
  LeapLine(a, out);
  out.AddF("    PTP state:     %s\n",
           a.ptpPortState ? PtpPortStateName(a.ptpPortState) : "Not provided");
  if (a.oui() != 0) {
    const uint32_t oui = a.oui();
    out.AddF("    Mfr OUI:       %02X.%02X.%02X %s\n", oui >> 16, (oui >> 8) & 0xFF, oui & 0xFF,
             OuiOwner(oui));
  }
  // Shown only for a non-zero value on a server role.
  if (a.effectiveStratum != 0 && IsServerRole(a.role())) {
    out.AddF("    Eff. stratum:  %u\n", a.effectiveStratum);
  }
  // Read-only and password lines appear only for nodes with the Linux flag.
  if (a.nodeFlags & kNodeCwLinux) {
    out.AddF("    Read-Only:     %s\n", (a.vendorWord & kVendorReadOnly) ? "Yes" : "No");
    out.AddF("    Pass Req'd:    %s\n", (a.vendorWord & kVendorPassword) ? "Yes" : "No");
  }
  out.Add("\n");
}

uint32_t FormatAuditReply(const ReplyContext& c, std::span<const uint8_t> reply,
                          ColouredText& out) {
  const auto record = ParseAuditReply(reply);
  // An unparsable reply still produces a line of text and returns kInvalidDataType.
  if (!record) {
    out.Add("\nResponse not recognized\n");
    return status::kInvalidDataType;
  }
  FormatAuditRecord(c, *record, out);
  return 0;
}

}  // namespace cw
