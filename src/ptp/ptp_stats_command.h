#pragma once
// -ptpStats: the PTP state of a machine's time service, from its shared section when no target
// is named, else over CW2; on a slave port a live line of delta and delay follows.
#include <cstdint>
#include <string>

#include "ptp/ptp_stats_record.h"

namespace cw {

struct PtpStatsSettings {
  std::string targetName;  // empty: this machine, read from its shared section when published
  bool tcp = false;
  uint32_t timeoutMs = 2000;
  bool noPause = false;  // one measurement line, no wait
  bool once = false;     // -once: the summary, without counters and measurements
  // The installed component's key (HKEY_LOCAL_MACHINE), which holds the default PTP domain.
  std::string componentKeyPath;
};

// The report; `summaryOnly` ends it after the delay and delta lines. 0 or the status of the
// read that failed.
uint32_t ShowPtpStats(const PtpStatsSettings& settings, bool summaryOnly);

// What a report shown first leaves for the command that follows it: the target it named (this
// machine's default target when none was given) and the record it showed.
struct PtpStatsShown {
  std::string target;
  PtpStatsRecord record;
};
uint32_t ShowPtpStats(const PtpStatsSettings& settings, bool summaryOnly, PtpStatsShown& shown);

// -ptpStats: ShowPtpStats with -once as the summary switch.
uint32_t RunPtpStats(const PtpStatsSettings& settings);

// The PTP domain this machine's settings name ("Domain" under the component's PTP time-source
// key); 0 when not set.
uint32_t PtpDefaultDomain(const std::string& componentKeyPath);

}  // namespace cw
