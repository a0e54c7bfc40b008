#pragma once
// The program from start to exit code: the two utility modes, then a normal run with its final
// error line.
#include <cstdint>
#include <string>
#include <string_view>

#include "os/elevation.h"

namespace cw {

int RunProgram(int argc, const char* const* argv);

// The red final line ("\nError %u: %s\n", or "\nError 0x%x: %s\n" for a status that is negative
// as a signed number) and, when there is one, the explanation after it (CRs removed).
void PrintErrorLine(uint32_t status, std::string explanation);

// Whether a run that ended with `status` starts itself again elevated: always for 740, and for
// 1314 when this is not already a relaunch and UAC would ask for consent.
bool ShouldRelaunch(uint32_t status, bool isRelaunch, const os::UacState& uac);

// Splits a process command line into the program path (up to the closing quote when it starts
// with one, else up to the first blank) and the parameters after the blanks and tabs that follow.
// False for an unquoted path with no blank after it, or a quote that is never closed.
bool SplitCommandLine(std::string_view commandLine, std::string& programPath, std::string& parameters);

}  // namespace cw
