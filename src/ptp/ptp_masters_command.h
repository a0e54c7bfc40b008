#pragma once
// -ptpMasters: the PTP statistics summary, then every PTP master the service has heard
// announcing, re-aged against this machine's clock and sorted.
#include <cstdint>

#include "ptp/ptp_stats_command.h"

namespace cw {

struct PtpMastersSettings {
  PtpStatsSettings stats;  // target, -tcp and the reply time-out serve both requests
  bool noExpired = false;  // -noExpired
};

uint32_t ShowPtpMasters(const PtpMastersSettings& settings);

}  // namespace cw
