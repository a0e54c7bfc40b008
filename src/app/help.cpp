/*
 * Prints the help lines from the command table, then one "-cmd=" line per allowed message type,
 * then the closing notes, and always returns 0.
 */
#include "app/command_handlers.h"
#include "app/command_table.h"


#include "common/print.h"
#include "cw2/catalogue.h"

namespace cw {

uint32_t ShowHelp(const CheckSettings& settings) {
  for (const char* line : HelpTextLines()) Print("%s\n", line);
  Print("\nSupported commands (see documentation for parameters and syntax):\n\n");
  for (uint32_t type : settings.allowedCommands) {
    // Types above 0xFF have no one-byte name and are left out.
    if (type <= 0xFF) Print(" -cmd=%s\n", MessageTypeName(static_cast<uint8_t>(type), true));
  }
  Print("\nItems marked * require administrative privileges. You may add -nopause to any\n"
        "command to prevent the \"Press any key to close...\" prompt.\n");
  return 0;
}

}  // namespace cw
