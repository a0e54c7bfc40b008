/*
 * Starts every settings record from field defaults plus the default command list.
 */
#include "app/check_settings.h"

#include "app/allowed_commands.h"

namespace cw {

CheckSettings DefaultCheckSettings() {
  CheckSettings s;
  s.allowedCommands = DefaultAllowedCommands();
  return s;
}

}  // namespace cw
