#pragma once
// -stats2: a time service's extended statistics (NDIS timestamping and packet counters).
#include <cstdint>

#include "commands/statistics_command.h"

namespace cw {

// The target and transport as for -stats; the time-out is the request's own 2000 ms.
uint32_t RunExtendedStatistics(const StatisticsSettings& settings);

}  // namespace cw
