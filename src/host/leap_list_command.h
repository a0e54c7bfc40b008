#pragma once
// -leapfile[:URL] [-yes]: keeps the installed copy of the leap-seconds list current, shows its
// dates and leap seconds, and with -yes stores the TAI-UTC offset for the time service's PTP
// source, reloading the service when it changed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace cw {

struct LeapListSettings {
  std::string sourceUrl;  // empty: the published list over verified HTTPS
  bool yes = false;
  uint32_t roleNumber = 0;  // the installed role; 0 = no time service here
  std::string installedPath;  // the installed copy
  std::chrono::milliseconds fetchBudget{120000};
  // The service reload (-reload); returns its status. Unset: 50 (not available).
  std::function<uint32_t()> reload;
};

uint32_t RunLeapListFetch(const LeapListSettings& settings);

}  // namespace cw
