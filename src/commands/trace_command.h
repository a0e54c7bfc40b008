#pragma once
// -traceNTP and -traceCW2: follow a machine's chain of time sources upward.
#include <cstdint>
#include <string>

#include "commands/source_trace.h"

namespace cw {

struct SourceTraceSettings {
  std::string target;          // empty: the local time service
  uint8_t protocol = kTraceCw2;  // kTraceCw2 or kTraceNtp
  uint8_t ntpVersion = 3;      // the installed "NTP Client Version"
};

// One exchange with a node over UDP (port 123 for NTP, 9909 for CW2) and its decoded reply.
uint32_t QueryHop(const std::string& name, uint8_t protocol, uint8_t ntpVersion, HopRecord& hop);

uint32_t RunSourceTrace(const SourceTraceSettings& settings);

}  // namespace cw
