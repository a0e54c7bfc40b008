#pragma once
// -cpuid: the processor's CPUID leaves and what they say, with the hypervisor's identity.
#include <cstdint>

#include "commands/local_report.h"

namespace cw {

uint32_t ShowCpuid(const LocalReportSettings& settings);

}  // namespace cw
