#pragma once
// -syslog: a bare syslog receiver on UDP port 514 that shows each message with its receive time
// and sender, coloured by its priority number, until a key.
#include <cstdint>
#include <string>

namespace cw {

struct SyslogSettings {
  std::string target;
  bool ipv4 = false;  // neither: both
  bool ipv6 = false;
  bool noPause = false;
};

uint32_t RunSyslogListener(const SyslogSettings& settings);

}  // namespace cw
