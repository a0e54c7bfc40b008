// The pure parts of the console facility, the same on both targets.
#include "os/console.h"

namespace os {

bool ColoursWanted(bool stdoutIsTerminal, const char* noColorValue) {
  return stdoutIsTerminal && noColorValue == nullptr;
}

const char* AnsiSequence(uint16_t value) {
  // Windows colour bits are blue 1, green 2, red 4, intensity 8; ANSI numbers red 1, green 2,
  // blue 4. Normal grey (7) is the terminal's own default, so it resets instead.
  static const char* const kSequences[16] = {
      "\033[30m", "\033[34m", "\033[32m", "\033[36m", "\033[31m", "\033[35m", "\033[33m", "\033[0m",
      "\033[90m", "\033[94m", "\033[92m", "\033[96m", "\033[91m", "\033[95m", "\033[93m", "\033[97m",
  };
  return value < 16 ? kSequences[value] : "";
}

}  // namespace os
