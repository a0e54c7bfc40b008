#pragma once
// The statistics report: a statistics record turned into label-tab-value lines, then laid out
// in two columns. Pure functions; the handler supplies the clock and the name lookup.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "commands/statistics_record.h"

namespace cw {

struct StatsReportContext {
  std::string targetName;
  // The reverse lookup of the target's address; empty when it failed.
  std::string targetDnsName;
  // This machine's clock, seconds since 1970.
  uint64_t now = 0;
  // Seconds since 1970 as this machine's local date and time (no zone suffix).
  std::function<std::string(uint32_t)> formatLocalDate;
};

// The label-tab-value text, each line ended by "\r\n".
std::string FormatStats(const StatsRecord& record, const StatsReportContext& context);

// Each non-empty "\r\n"-separated piece on its own line ended by `lineEnd`; a piece with a tab
// becomes the part before the first tab padded with spaces to `column`, then the rest.
std::string AlignColumns(const std::string& text, size_t column, const std::string& lineEnd);

// The whole report body as printed after the "Stats on" line: laid out in two columns, with an
// empty line before the groups that start at "Sync in Progress:", "CW2-UDP:" and "UDP Bytes In:".
std::string StatsReportBody(const StatsRecord& record, const StatsReportContext& context);

// The rate text of a count: ", 1.50 per second", ", 3.00 per minute" or "" for 0.
std::string RateText(uint64_t count, uint64_t secondsSinceReset);
// The same for a signed count (a negative count gives a negative rate, never a wrapped one).
std::string SignedRateText(int64_t count, uint64_t secondsSinceReset);

}  // namespace cw
