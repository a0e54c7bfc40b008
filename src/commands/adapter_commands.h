#pragma once
// -adapters (the IPv4 adapter table) and -interfaces (every interface, IPv4 and IPv6), with the
// software time-stamping setting of each adapter.
#include <cstdint>

#include "commands/local_report.h"

namespace cw {

uint32_t ShowAdapters(const LocalReportSettings& settings);
uint32_t ShowInterfaces(const LocalReportSettings& settings);

}  // namespace cw
