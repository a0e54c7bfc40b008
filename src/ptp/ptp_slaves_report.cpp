/*
 * Builds the telecom slaves report from a decoded PtpSlaveTable: a header of port state, the
 * telecom-master switch and the signing flags, then one numbered block for each subscriber with
 * the grants it still holds. Nothing here prints.
 */
#include "ptp/ptp_slaves_report.h"

#include "common/duration_text.h"
#include "common/print.h"
#include "cw2/targets.h"

namespace cw {
namespace {

// Any delay message type other than 9 or 3 is shown as "Unk".
const char* DelayKind(uint8_t messageType) {
  switch (messageType) {
    case 9: return "E2E";
    case 3: return "P2P";
    default: return "Unk";
  }
}

// Callers pad the labels with leading spaces so that the colons of the Announce, Sync and Delay
// lines fall in one column.
std::string Grant(const char* label, uint16_t seconds, int8_t logInterval) {
  return Format("%s: %u second%s remaining at 2^%d (%s)", label, unsigned{seconds},
                PluralS(uint64_t{seconds}), logInterval, PtpIntervalName(logInterval));
}

std::string SubscriberText(size_t number, const PtpSubscriber& s) {
  std::string t = Format("\n  %3u. %s (%s)\n", static_cast<unsigned>(number),
                         PtpPortIdentityText(s.identity).c_str(), AddressToText(s.address, true, false).c_str());
  // A grant with 0 seconds left is left out, so a subscriber may show only its identity line.
  if (s.announceSecondsLeft != 0) t += Grant("         Announce", s.announceSecondsLeft, s.announceLogInterval) + "\n";
  if (s.syncSecondsLeft != 0) t += Grant("             Sync", s.syncSecondsLeft, s.syncLogInterval) + "\n";
  if (s.delaySecondsLeft != 0) {
    t += Grant("            Delay", s.delaySecondsLeft, s.delayLogInterval) + " " + DelayKind(s.delayMessageType) +
         "\n";
  }
  return t;
}

}  // namespace

std::string PtpSlavesReportText(const PtpSlaveTable& table) {
  std::string t;
  if (table.portState == kPtpPortStateDisabled) {
    t += "Current portState:      Disabled\n";
  } else {
    t += Format("Current portState:      %s, domain %u\n", PtpPortStateName(table.portState),
                unsigned{table.domain});
  }
  t += Format("Telecom master enabled: %s\n", table.telecomMasterEnabled() ? "Yes" : "No");
  t += "Current subscribers:    ";
  // Subscribers are listed only when the port is master, telecom master is enabled and the table
  // holds entries. Otherwise the count reads "None" and the version and signing lines are skipped,
  // even when entries were decoded.
  if (table.portState != kPtpPortStateMaster || !table.telecomMasterEnabled() || table.subscribers.empty()) {
    return t + "None\n";
  }
  t += Format("%u\n", static_cast<unsigned>(table.subscribers.size()));
  t += Format("PTP version:            v2.%u\n", table.version21() ? 1u : 0u);
  t += Format("Announces:              %s\n", table.announcesSigned() ? "Signed" : "Unsigned");
  t += Format("Syncs/Followups:        %s\n", table.syncsSigned() ? "Signed" : "Unsigned");
  t += Format("E2E Delay Responses:    %s\n", table.delayRespsSigned() ? "Signed if request is signed" : "Unsigned");
  t += Format("P2P Delay Responses:    %s\n", table.pdelayRespsSigned() ? "Signed is request is signed" : "Unsigned");
  for (size_t i = 0; i < table.subscribers.size(); ++i) t += SubscriberText(i + 1, table.subscribers[i]);
  return t;
}

}  // namespace cw
