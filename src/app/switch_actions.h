#pragma once
// What a switch does to the record: the building blocks the command table's switch entries use.
#include <cstdint>
#include <string_view>

#include "app/check_settings.h"

namespace cw {

// One switch as the actions see it.
struct Switch {
  CheckSettings& settings;
  std::string_view name;   // without the leading '-' or '/'
  std::string_view value;  // after the first ':' or '=', whichever comes first
  bool hasValue;
  bool legacyFirewallProfiles;
};

// Returns 0, or 87 after printing why.
using SwitchAction = uint32_t (*)(Switch&);

// Prints "Argument ... not understood" and returns 87.
uint32_t NotUnderstood(const Switch& sw);
// A number value: a missing (or empty) value leaves the number as it is.
uint32_t NumberInto(Switch& sw, uint32_t& field, bool decimalOnly);
uint32_t ParameterText(Switch& sw);

// The switches that do more than set one flag.
uint32_t SingleCommand(Switch& sw);       // -cmd=name|number[:text]
uint32_t FirewallProfileAll(Switch& sw);  // -all
uint32_t SoftwareTimestamps(Switch& sw);  // -swTimestamps[:enable|:disable]
uint32_t Training(Switch& sw);            // -training...start / ...stop
uint32_t PrepareClone(Switch& sw);        // -prepclone, -cloneprep
uint32_t SortColumn(Switch& sw);          // -sortby, -sortcol (decimal)
uint32_t Rate(Switch& sw);                // -rate
uint32_t OutputPath(Switch& sw);          // -out
uint32_t Variance(Switch& sw);            // -variance[:ms]
uint32_t Wait(Switch& sw);                // -wait[=s]
uint32_t VersionLine(Switch& sw);         // --version
uint32_t JsonOutput(Switch& sw);          // -json

// Shorthands: a flag; a flag with the parameter text; a firewall profile, which takes the
// firewall flag's value (so it counts only after -firewall).
using Flag = bool CommandFlags::*;
template <Flag member>
uint32_t SetFlag(Switch& sw) {
  sw.settings.flags.*member = true;
  return 0;
}
template <Flag member>
uint32_t SetFlagWithText(Switch& sw) {
  sw.settings.flags.*member = true;
  return ParameterText(sw);
}
template <Flag member>
uint32_t SetProfile(Switch& sw) {
  sw.settings.flags.*member = sw.settings.flags.firewall;
  return 0;
}

}  // namespace cw
