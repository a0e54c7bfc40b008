/*
 * Turns a decoded PtpStatsRecord into the -ptpStats text. This covers the head, which also tells
 * the caller whether a master is followed, the counter table with the age of each block's last
 * activity, and the one-line live measurement. Delay and delta are scaled by the record's unit
 * flag, either nanoseconds or 100-ns units. Nothing here prints.
 */
#include "ptp/ptp_stats_report.h"

#include <cinttypes>
#include <climits>

#include "clock/system_clock.h"
#include "common/print.h"
#include "common/time_stamp.h"
#include "cw2/targets.h"

namespace cw {
namespace {

constexpr const char* kCounterLabels[kPtpCounterBlockCount] = {
    "Sync",      "Followup",   "Announce",  "Signaling",      "Management", "DelayReq",
    "DelayResp", "PDelayReq", "PDelayResp", "PDelayFollowup", "TOTALS"};

// Modes 1 and 2 both show "MPD", and any value above 3 shows "Yes".
const char* SmoothingText(uint8_t mode) {
  switch (mode) {
    case 0: return "No";
    case 1:
    case 2: return "MPD";
    case 3: return "Delta";
    default: return "Yes";
  }
}

// Seconds since the last activity: now 1000 and a file time of Unix second 990 give "      10". A
// time in the future gives a negative age, and ages beyond the int range are clamped to it.
std::string AgeText(uint32_t nowUnixSeconds, uint64_t fileTime) {
  if (fileTime == 0) return "-";
  int64_t age = int64_t{nowUnixSeconds} - UnixSecondsFromFileTime(fileTime);
  if (age > INT_MAX) age = INT_MAX;
  if (age < INT_MIN) age = INT_MIN;
  return Format("%8d", static_cast<int>(age));
}

}  // namespace

PtpStatsHead PtpStatsHeadText(const PtpStatsRecord& r, uint32_t defaultDomain) {
  PtpStatsHead head;
  std::string& t = head.text;
  t += Format("Enabled:            %s\n", r.enabled ? "Yes" : "No");
  t += Format("Running:            %s\n", r.running ? "Yes" : "No");
  t += Format("Current State:      %s\n", PtpPortStateName(r.portState));
  // A disabled or stopped service shows only these three lines, and followsMaster stays false.
  if (!r.enabled || !r.running) return head;

  t += Format("Port Identity:      %s\n", PtpPortIdentityText(r.own).c_str());
  t += Format("Default Domain:     %u\n", defaultDomain);
  t += Format("Dynamic Domain:     %sabled\n", r.dynamicDomain ? "En" : "Dis");
  t += Format("Current Domain:     %u\n", unsigned{r.currentDomain});
  // Only a calibrating or slave port has a master. In any other state the head shows when and why
  // the master was lost, each line only when its field is nonzero.
  if (r.portState != kPtpPortStateCalibrating && r.portState != kPtpPortStateSlave) {
    t += "Current Master:     None\n";
    if (r.lostMasterTime != 0) {
      t += Format("Lost Master:        %s\n",
                  CSystemClock::FormatUnixSeconds(r.lostMasterTime, false).c_str());
    }
    if (r.lostMasterReason != 0) {
      t += Format("Lost Master Reason: %s\n", PtpLostMasterReasonName(r.lostMasterReason));
    }
    return head;
  }

  head.followsMaster = true;
  t += Format("Current Master:     %s (%s)\n", PtpPortIdentityText(r.master).c_str(),
              AddressToText(r.masterAddress, true, true).c_str());
  t += Format("Sync Timeout:       %us\n", r.syncTimeout);
  t += Format("Announce Timeout:   %us\n", r.announceTimeout);
  t += Format("DelayReq Frequency: %us\n", r.delayRequestInterval);
  t += Format("PTP Profile:        %s\n", PtpDelayMechanismName(r.delayMechanism));
  t += Format("Smoothing Enabled:  %s\n", SmoothingText(r.smoothing));
  t += Format("PortDataSet Reply:  %s\n", PtpQueryStatusName(r.queryStatus));
  const double delay = static_cast<double>(r.delay);
  const double delta = static_cast<double>(r.delta);
  // A delay of 12345 in nanoseconds shows 0.000012345 seconds and 12.345 microseconds. In 100-ns
  // units the same value shows 0.0012345 seconds and 1234.5 microseconds.
  if (r.nanoseconds()) {
    t += Format("Current Delay:       %1.9f seconds (%9.3f microseconds)\n", delay / 1e9, delay / 1000);
    t += Format("Current Delta:      %+1.9f seconds (%+9.3f microseconds)\n", delta / 1e9, delta / 1000);
  } else {
    t += Format("Current Delay:       %1.7f seconds (%5.1f microseconds)\n", delay / 1e7, delay / 10);
    t += Format("Current Delta:      %+1.7f seconds (%+5.1f microseconds)\n", delta / 1e7, delta / 10);
  }
  return head;
}

std::string PtpCounterHeaderText() {
  return "\nStatistics: 'LastActv' = number of seconds ago for the last activity\n\n"
         "                BytesIn   PktsIn    LastActv     BytesOut  PktsOut   LastActv\n"
         "                --------- --------- ---------    --------- --------- ---------\n";
}

std::string PtpCounterRowText(uint32_t nowUnixSeconds, const char* label, const PtpCounterBlock& b) {
  return Format("%-15s %9" PRId64 " %9u %9s    %9" PRId64 " %9u %9s\n", label, b.bytesIn,
                b.packetsIn, AgeText(nowUnixSeconds, b.lastInFileTime).c_str(), b.bytesOut,
                b.packetsOut, AgeText(nowUnixSeconds, b.lastOutFileTime).c_str());
}

std::string PtpCounterTableText(const PtpStatsRecord& record, uint32_t nowUnixSeconds) {
  std::string text = PtpCounterHeaderText();
  for (size_t i = 0; i < kPtpCounterBlockCount; ++i) {
    // A blank line sets the TOTALS row, the last block, apart from the ten message types.
    if (i + 1 == kPtpCounterBlockCount) text += "\n";
    text += PtpCounterRowText(nowUnixSeconds, kCounterLabels[i], record.counters[i]);
  }
  return text;
}

std::string PtpMeasurementText(const PtpStatsRecord& r) {
  const double delay = static_cast<double>(r.delay);
  const double delta = static_cast<double>(r.delta);
  if (r.nanoseconds()) {
    // The leading carriage return and the lack of a newline let each live line overwrite the one
    // before it on the console.
    return Format("\rDelta %+1.9f seconds   Delay %+1.9f seconds", delta / 1e9, delay / 1e9);
  }
  return Format("\rDelta %+1.7f seconds   Delay %+1.7f seconds", delta / 1e7, delay / 1e7);
}

}  // namespace cw
