#pragma once
// What the clock tests take from the command line and the start-up: one struct for the family.
#include <cstdint>
#include <string>

#include "os/clock.h"

namespace cw {

struct ClockTestSettings {
  std::string target;    // empty: this machine
  bool yes = false;      // -yes: no confirmation prompt
  bool noPause = false;  // -nopause: one pass of a loop
  bool tcp = false;      // -tcp (-drift)
  uint32_t timeoutMs = 2000;  // CW2 receive time-out (-drift)
  std::string argument;  // the text after -ssta's ':' or '='
  // The adjustment triple read at start-up and the status of that read: a test that needs the
  // increment refuses with the status when the read failed (the triple is then all zero).
  os::TimeAdjustment startup;
  uint32_t startupStatus = 0;
};

}  // namespace cw
