#pragma once
// The precedence chain: the first rule whose condition holds chooses the one handler of the run;
// the rules after the administrator check run only for an administrator.
#include <cstdint>
#include <string>

#include "app/check_settings.h"
#include "app/command_handlers.h"

namespace cw {

struct DispatchRule {
  uint32_t order;  // position in the chain (the administrator check itself is 28)
  bool (*applies)(const CheckSettings&);
  CommandId command;
  bool needsAdministrator;
};

// The rule that decides for this record; the last rule applies to everything.
const DispatchRule& SelectDispatchRule(const CheckSettings& settings);

// The administrator check: 0, or 5, 740 or 1314 with the explanation for the user.
uint32_t CheckAdministratorRights(std::string& explanation);

using HandlerLookup = CommandHandler (*)(CommandId);
using AdministratorCheck = uint32_t (*)(std::string& explanation);

// Runs the chosen handler and returns its status. Only the administrator check writes `message`.
uint32_t DispatchCommand(const CheckSettings& settings, std::string& message,
                         HandlerLookup handlers = HandlerFor,
                         AdministratorCheck adminCheck = CheckAdministratorRights);

}  // namespace cw
