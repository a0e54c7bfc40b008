#pragma once
// -ptpSlaves: the telecom-profile slaves that hold a unicast lease from a time service.
#include <cstdint>
#include <string>

namespace cw {

struct PtpSlavesSettings {
  std::string targetName;  // empty: this machine's default target
};

// Always one UDP request with a 2-second wait: -tcp and the time-out setting do not apply.
uint32_t ShowPtpTelecomSlaves(const PtpSlavesSettings& settings);

}  // namespace cw
