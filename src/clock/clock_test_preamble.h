#pragma once
// The steps every clock test starts with: its title, the refusal of a remote target, the refusal
// while the time service runs, and the confirmation prompt.
#include <cstdint>
#include <string>

#include "common/local_only.h"

namespace cw {

struct ClockTestSettings;

inline constexpr char kConfirmClockChange[] =
    "This test will change the system time, either by changing the clock\n"
    "directly, or by changing the clock rate. The clock may thereafter be\n"
    "unstable or have the wrong time of day. You should REBOOT the machine\n"
    "after running this test.\n\n"
    "Okay to continue? Hit 'Y' for yes, any other key for no: ";

// The title in bright white (the text carries its own newlines), then normal colour.
void PrintTestTitle(const char* title);

// True while the time service publishes its counters (their active word is set).
bool TimeServiceActive();
// "CWCheck cannot run this test while Chronwell is running" and 1056 while it does, else 0.
uint32_t RefuseWhileServiceRuns();

// Asks unless `yes`; 0 to go on, 1223 for any key but 'Y'/'y' and at the end of input.
uint32_t ConfirmClockChange(bool yes);

// The preamble of a test that changes the clock, in order: remote target, time service,
// confirmation. 0 to go on, else the status to return.
uint32_t ClockChangePreamble(const ClockTestSettings& settings);

}  // namespace cw
