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
  std::string argument;  // the text after the switch's ':' or '=' (-ssta, the counter tests)
  bool noPrecise = false;  // -noprecise: the ordinary time of day even where the precise one exists
  bool hardPacing = false; // -hard: -sps paces by busy-waiting on the counter
  uint32_t rate = 0;       // -rate: the adjustment for -sps and -mstest; 0 is the start-up one
  std::string outputFile;  // -out: the report is also written there
  // The adjustment triple read at start-up and the status of that read: a test that needs the
  // increment refuses with the status when the read failed (the triple is then all zero).
  os::TimeAdjustment startup;
  uint32_t startupStatus = 0;
};

}  // namespace cw
