#pragma once
// The command line: switches, their values and the target name, into the CheckSettings record.
#include <cstdint>
#include <string_view>

#include "app/check_settings.h"
#include "common/number_text.h"

namespace cw {

// Fills the record from argv[1..argc-1]. Returns 0, or 87 (invalid parameter) after printing the
// reason: an unknown switch, an unknown -cmd= name, or a value that is not a number where one is
// needed.
uint32_t ParseCommandLine(CheckSettings& settings, int argc, const char* const* argv);

// The switches that decide the form of the whole output, so they are read before the banner.
struct OutputChoice {
  bool versionLine = false;  // --version: the version line alone, nothing else
  bool json = false;         // -json: one JSON document in place of the report's text
};
OutputChoice ScanOutputChoice(int argc, const char* const* argv);

}  // namespace cw
