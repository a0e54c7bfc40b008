#pragma once
// The -cmd= handler: one CW2 message of the administrator's choice to one machine, or to every
// CW2 node of the segment by broadcast and multicast, and the display of what comes back.
#include <cstdint>

#include "app/check_settings.h"

namespace cw {

uint32_t RunSingleCommand(const CheckSettings& settings);

}  // namespace cw
