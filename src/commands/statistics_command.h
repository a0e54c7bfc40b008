#pragma once
// The statistics report handler: the default command, -stats, and -cmd=128.
#include <cstdint>

#include "app/check_settings.h"

namespace cw {

uint32_t RunStatisticsReport(const CheckSettings& settings);

}  // namespace cw
