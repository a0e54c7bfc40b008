/*
 * Renders an aged, sorted master table as coloured text: one block per shown entry, with its
 * status, where it was received, version, authentication, clock quality, Announce details and, for
 * tables of the Sync version, Sync reception. Entries not in use are never printed. With
 * noExpired, masters whose Announces expired are also hidden unless they have been parent. The
 * view supplies what the table lacks: the local port state and current master for the status line,
 * and the time the table was aged against.
 */
#include "ptp/ptp_masters_report.h"

#include <algorithm>

#include "clock/system_clock.h"
#include "common/duration_text.h"
#include "common/leap_indicator_text.h"
#include "common/print.h"
#include "cw2/targets.h"
#include "os/console.h"
#include "ptp/ptp_stats_record.h"

namespace cw {
namespace {

constexpr uint64_t kFileTimeUnitsPerSecond = 10'000'000;

uint16_t RoleColour(TextRole role) {
  switch (role) {
    case TextRole::Warning: return os::kColourWarning;
    case TextRole::Good: return os::kColourGood;
    case TextRole::Normal: break;
  }
  return 0;
}

const char* ArrivalText(uint8_t arrival) {
  // Only the low two bits give the arrival kind; the has-been-parent bit 0x04 is ignored here.
  switch (arrival & 0x03) {
    case 1: return "ucast";
    case 2: return "bcast";
    case 3: return "mcast";
    default: return "unknown";
  }
}

bool SameIdentity(const PtpPortIdentity& a, const PtpPortIdentity& b) {
  return a.clockIdentity == b.clockIdentity && a.portNumber == b.portNumber;
}

void AddStatus(ColouredText& out, const PtpMasterEntry& m, const PtpMastersView& view) {
  // A rejection reason wins over any role. Current or Former Master is shown only while the local
  // port is a slave and the entry has been parent, matched on clock identity and port number.
  if (m.status != 0) {
    out.Add(os::kColourWarning, Format("%s\n", PtpRejectReasonName(m.status)));
  } else if (m.hasBeenParent() && view.localPortState == kPtpPortStateSlave) {
    if (SameIdentity(m.announce.sender, view.currentMaster)) {
      out.Add(os::kColourGood, "Current Master\n");
    } else {
      out.Add(os::kColourHeading, "Former Master\n");
    }
  } else {
    out.Add(os::kColourHeading,
            view.localPortState == kPtpPortStateCalibrating ? "Calibrating\n" : "Potential Master\n");
  }
}

void AddAuthentication(ColouredText& out, const PtpMasterEntry& m) {
  const PtpAnnounceCopy& a = m.announce;
  // With minor version 0, the authentication blocks are not shown at all.
  if (a.minorVersionPtp == 0) {
    out.Add("  Authentication:   None\n");
    return;
  }
  const auto line = [&out](const char* label, const PtpAuthBlock& b) {
    PrintAuthResult(out, label, b.result, b.spp, b.keyId);
  };
  line("Announce Auth:    ", a.auth);
  line("Sync Auth:        ", m.auth[kAuthSync]);
  // The Follow-Up line needs a two-step master, and the PFollow-Up line needs flag 0x80.
  if (a.twoStep()) line("Follow-Up Auth:   ", m.auth[kAuthFollowUp]);
  line("E2E Delay Auth:   ", m.auth[kAuthDelayResp]);
  line("P2P Delay Auth:   ", m.auth[kAuthPdelayResp]);
  if (a.hasPdelayFollowUpAuth()) line("PFollow-Up Auth:  ", m.auth[kAuthPdelayRespFollowUp]);
}

void AddQuality(ColouredText& out, const PtpAnnounceCopy& a) {
  out.AddF("  Domain:           %u\n", unsigned{a.domainNumber});
  out.AddF("  Clock class:      0x%02x (%s)\n", unsigned{a.clockClass}, PtpClockClassName(a.clockClass));
  out.AddF("  Clock accuracy:   0x%02x (%s)\n", unsigned{a.clockAccuracy},
           PtpClockAccuracyName(a.clockAccuracy));
  out.AddF("  Clock source:     0x%02x (%s)\n", unsigned{a.timeSource}, PtpTimeSourceName(a.timeSource));
  out.AddF("  OfsScaledLogVar:  0x%04x\n", unsigned{a.offsetScaledLogVariance});
  out.AddF("  Time traceable:   %s\n", a.timeTraceable() ? "Yes" : "No");
  out.AddF("  Freq traceable:   %s\n", a.frequencyTraceable() ? "Yes" : "No");
  out.AddF("  Priority          %u/%u\n", unsigned{a.priority1}, unsigned{a.priority2});
  out.AddF("  Steps removed:    %u\n", unsigned{a.stepsRemoved});
  out.Add("  Time scale:       ");
  if (a.ptpTimescale()) {
    out.Add(os::kColourGood, "PTP\n");
  } else {
    out.Add(os::kColourWarning, "ARBitrary\n");
  }
}

void AddAnnounce(ColouredText& out, const PtpMasterEntry& m) {
  const PtpAnnounceCopy& a = m.announce;
  const auto& gm = a.grandmasterIdentity;
  const std::string utcOffset = Format("%u seconds (%svalid)", unsigned{static_cast<uint16_t>(a.currentUtcOffset)},
                                       a.utcOffsetValid() ? "" : "in");
  const std::string grandmaster =
      Format("%02x%02x%02x-%02x%02x-%02x%02x%02x (%s)", gm[0], gm[1], gm[2], gm[3], gm[4], gm[5], gm[6], gm[7],
             gm == a.sender.clockIdentity ? "self" : "other");
  // leap61 gives 1, leap59 gives 2, and both give 3.
  const auto leap = static_cast<uint8_t>((a.leap61() ? 1 : 0) + (a.leap59() ? 2 : 0));
  out.AddF("  UTC Offset:       %s\n", utcOffset.c_str());
  out.AddF("  GrandMaster:      %s\n", grandmaster.c_str());
  out.AddF("  Leap status:      %s\n", LeapIndicatorName(leap));
  out.AddF("  Announce freq:    2^%d (%s)\n", a.logMessageInterval, PtpIntervalName(a.logMessageInterval));
  out.AddF("  First announce:   %s\n", CSystemClock::FormatFileTime(m.firstAnnounceTime).c_str());
  out.AddF("  Last announce:    %s\n", CSystemClock::FormatFileTime(m.lastAnnounceTime).c_str());
  out.AddF("  Time since last:  %s\n",
           DurationSecondsText(static_cast<uint64_t>(std::max(m.secondsSinceLastAnnounce, 0))).c_str());
  out.AddF("  Last seq number:  %u\n", unsigned{a.sequenceId});
  out.AddF("  Total announces:  %u\n", m.announcesReceived);
}

void AddSync(ColouredText& out, const PtpMasterEntry& m, uint64_t now) {
  const PtpAnnounceCopy& a = m.announce;
  const bool counted = m.syncsReceived > 0;
  std::string stamp = "Waiting";
  std::string since = "Waiting";
  // The stamp stays "Waiting" until a Sync is counted and the low 32 bits of its seconds are
  // non-zero. "Time since last" also stays "Waiting" when the Sync time is not before `now`.
  if (counted && (a.lastSync.seconds & 0xFFFFFFFFu) != 0) {
    const int64_t syncTime = PtpMasterSyncFileTime(m);
    if (syncTime < 0) {
      stamp = "Invalid Sync timestamp";
    } else {
      stamp = CSystemClock::FormatFileTime(static_cast<uint64_t>(syncTime));
      if (static_cast<uint64_t>(syncTime) < now) {
        since = DurationSecondsText((now - static_cast<uint64_t>(syncTime)) / kFileTimeUnitsPerSecond);
      }
    }
  }
  std::string followUps;
  if (a.twoStep()) {
    // Taken in 64 bits so that neither count can wrap. For example, 10 Syncs and 8 Follow_Ups
    // print "8 (2 missing)", and more Follow_Ups than Syncs prints "none missing".
    const int64_t missing = int64_t{m.syncsReceived} - m.followUpsReceived;
    followUps = missing <= 0
                    ? Format("  Sync follow-ups:  %u (none missing)\n", static_cast<uint32_t>(m.followUpsReceived))
                    : Format("  Sync follow-ups:  %u (%u missing)\n", static_cast<uint32_t>(m.followUpsReceived),
                             static_cast<uint32_t>(missing));
  }
  const char* type = !counted ? "Unknown" : a.twoStep() ? "Two-step" : "One-step";
  out.AddF("  Sync type:        %s\n  Sync frequency:   2^%d (%s)\n  Sync timestamp:   %s\n"
           "  Time since last:  %s\n  Sync packets:     %u\n%s  Last seq number:  %u\n",
           type, m.syncLogInterval, PtpIntervalName(m.syncLogInterval), stamp.c_str(), since.c_str(),
           static_cast<uint32_t>(m.syncsReceived), followUps.c_str(), unsigned{m.syncSequenceId});
}

bool Hidden(const PtpMasterEntry& m, bool noExpired) {
  if (!m.inUse()) return true;
  // Only expired masters that were never parent are hidden; every other rejection stays visible.
  return noExpired && m.status == kPtpMasterAnnounceExpired && !m.hasBeenParent();
}

}  // namespace

void PrintAuthResult(ColouredText& out, const char* label, uint8_t result, uint8_t spp, uint16_t keyId) {
  out.AddF("  %s", label);
  const PtpAuthResult name = PtpAuthResultName(result);
  out.Add(RoleColour(name.role), name.text);
  // SPP and KeyId are printed only when the key is non-zero.
  if (keyId != 0) out.AddF(", SPP %u, KeyId %u", unsigned{spp}, unsigned{keyId});
  out.Add("\n");
}

ColouredText PtpMastersReportText(const PtpMasterTable& table, const PtpMastersView& view) {
  ColouredText out;
  const bool anyInUse = std::any_of(table.entries.begin(), table.entries.end(),
                                    [](const PtpMasterEntry& m) { return m.inUse(); });
  // "None" is printed, but the loop still runs; it prints nothing, because every entry is hidden.
  if (!anyInUse) out.Add(os::kColourError, "  None\n");
  // After aging, `count` is the number of entries in use, and the sort puts those first, so this
  // walks exactly them. The clamp keeps an unaged count from reading past the array.
  const size_t count = std::min<size_t>(table.count, table.entries.size());
  for (size_t i = 0; i < count; ++i) {
    const PtpMasterEntry& m = table.entries[i];
    if (Hidden(m, view.noExpired)) continue;
    out.Add(os::kColourHeading,
            Format("%u of %u: %s (%s)\n  Master Status:    ", static_cast<unsigned>(i + 1), table.count,
                   PtpPortIdentityText(m.announce.sender).c_str(), AddressToText(m.sender, true, false).c_str()));
    AddStatus(out, m, view);
    out.AddF("  Received by:      %s %s on interface %u\n", AddressToText(m.local, false, false).c_str(),
             ArrivalText(m.arrival), m.interfaceIndex);
    out.AddF("  PTP version:      %u.%u\n", unsigned{m.announce.versionPtp}, unsigned{m.announce.minorVersionPtp});
    // The 4-bit major id goes above the 8-bit minor id: major 1 with minor 0x00 prints 0x100.
    out.AddF("  SdoId:            0x%03X\n", m.announce.majorSdoId * 256u + m.announce.minorSdoId);
    AddAuthentication(out, m);
    AddQuality(out, m.announce);
    AddAnnounce(out, m);
    if (table.version >= kPtpMasterTableSyncVersion) AddSync(out, m, view.now);
    out.Add("\n");
  }
  return out;
}

}  // namespace cw
