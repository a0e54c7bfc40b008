#pragma once
// The text of the PTP statistics report over a decoded record. Pure: the handler supplies the
// default domain from this machine's settings and the current time.
#include <cstdint>
#include <string>

#include "ptp/ptp_stats_record.h"

namespace cw {

struct PtpStatsHead {
  std::string text;
  // The port follows a master (calibrating or slave): the timing lines were shown and the
  // counters may follow. False when the report ends after the head.
  bool followsMaster = false;
};

// From "Enabled:" to the delay and delta lines; shorter when PTP is not enabled and running or
// the port has no master.
PtpStatsHead PtpStatsHeadText(const PtpStatsRecord& record, uint32_t defaultDomain);

// The counter header (no block) and one counter row. An age column is "-" for a time of 0, else
// the seconds from that time to `nowUnixSeconds`, held to the range of an int.
std::string PtpCounterHeaderText();
std::string PtpCounterRowText(uint32_t nowUnixSeconds, const char* label, const PtpCounterBlock& block);
// The header, the ten message-type rows, a blank line and the totals.
std::string PtpCounterTableText(const PtpStatsRecord& record, uint32_t nowUnixSeconds);

// "\rDelta ... seconds   Delay ... seconds" in the record's units.
std::string PtpMeasurementText(const PtpStatsRecord& record);

}  // namespace cw
